#include "base/frame_memory.hpp"

#include <sys/mman.h>

namespace velquin {

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

}  // namespace

std::vector<uint8_t> frame_buffer(size_t bytes) {
    std::vector<uint8_t> buf;
    // Reserved but untouched: the advice must come before the first write.
    buf.reserve(bytes);
    const auto begin = reinterpret_cast<uintptr_t>(buf.data());
    const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    if (bytes != 0 && first < last)
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    buf.resize(bytes);
    return buf;
}

}  // namespace velquin
