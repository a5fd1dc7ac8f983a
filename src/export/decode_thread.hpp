// The thread "export-decoder": for every output frame, in order, works out
// the recording instant it shows, advances the screen reader (and the camera
// reader) to it and sends the frames, in one of three recycled buffer pairs,
// to the render loop: a screen frame the next output frame does not show
// again changes places with the pair's buffer instead of being copied.
// Frames are chosen, not interpolated.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "encode/decoder.hpp"
#include "base/error.hpp"
#include "base/channel.hpp"
#include "render/timemap.hpp"

namespace velquin::exporter {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
using chan::channel;
using chan::Receiver;
using chan::Sender;

// One pair of recycled buffers: a screen frame and a camera frame (empty
// without camera).
struct FrameBufs {
    std::vector<uint8_t> screen;
    std::vector<uint8_t> camera;
};

// The frames of one output frame.
struct Decoded {
    std::vector<uint8_t> screen;
    std::vector<uint8_t> camera;  // holds this frame's picture only when has_camera
    double out_ms = 0.0;
    double src_ms = 0.0;
    bool has_camera = false;
};

struct CameraSource {
    encode::SourceReader reader;
    int64_t offset_ms = 0;  // recording time of the clip's first frame
    uint32_t width = 0;     // decode size
    uint32_t height = 0;
};

struct DecodeInput {
    encode::SourceReader screen;
    std::optional<CameraSource> camera;
    render::timemap::TimeMap map;
    uint32_t fps = 30;
    uint64_t total_frames = 0;
    CancelFlag cancel;
    Receiver<FrameBufs> free_bufs;
    Sender<Decoded> decoded;
};

// The thread's body. Success also when it stopped early (cancel, no screen
// frame at all, the render loop gone); an error for a failed read or, after
// the last frame, a screen decoder that ended with a failure ("finishing
// decode").
Status decode_frames(DecodeInput in);

}  // namespace velquin::exporter
