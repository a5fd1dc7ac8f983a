// Memory for whole video frames. A 1080p RGBA frame is 8 MB: 2048 pages of
// 4 KiB, and on a virtual machine the first touch of each page is a costly
// fault. Buffers from here ask the kernel for transparent huge pages (2 MiB),
// where it offers them on request, so the same frame takes four faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velquin {

// A zeroed buffer of `bytes` bytes, backed by huge pages where the kernel
// grants them (an advice only: without them it is an ordinary buffer).
std::vector<uint8_t> frame_buffer(size_t bytes);

}  // namespace velquin
