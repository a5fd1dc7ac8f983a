/*
 * Body of the decoder thread. For each output frame it finds the recording instant it shows,
 * advances the screen reader there and takes a recycled buffer pair from the render loop. It fills
 * the screen frame and, when the camera clip has begun, the camera frame, then sends them on. The
 * instant of the following frame is computed one step ahead so the screen reader can tell whether
 * this frame shows up again.
 */
#include "export/decode_thread.hpp"

#include <algorithm>
#include <limits>

namespace velquin::exporter {

Status decode_frames(DecodeInput in) {
    const double fps = static_cast<double>(in.fps);
    // The recording instant of output frame n (NaN past the last).
    const auto source_of = [&](uint64_t n) {
        // Frame n lies at n·1000/fps ms of output, e.g. frame 3 at 30 fps is at 100 ms; the map
        // turns that into recording time.
        return n < in.total_frames ? in.map.source_at(static_cast<double>(n) * 1000.0 / fps)
                                   : std::numeric_limits<double>::quiet_NaN();
    };
    double next_ms = source_of(0);
    for (uint64_t n = 0; n < in.total_frames; ++n) {
        if (in.cancel->load()) return {};
        const double out_ms = static_cast<double>(n) * 1000.0 / fps;
        const double src_ms = next_ms;
        next_ms = source_of(n + 1);

        // A false answer from the reader ends the thread without an error.
        if (!VQ_TRY(in.screen.advance_to(src_ms))) return {};
        std::optional<FrameBufs> bufs = in.free_bufs.recv();
        if (!bufs) return {};
        // The instant the next frame shows tells whether this frame may go
        // without a copy.
        VQ_CHECK(in.screen.take_frame(bufs->screen, next_ms));

        bool has_camera = false;
        if (in.camera) {
            // Camera time is recording time minus the clip's offset; before the clip starts, the
            // frame goes without a camera picture.
            const double c = src_ms - static_cast<double>(in.camera->offset_ms);
            if (c >= 0.0 && VQ_TRY(in.camera->reader.advance_to(c))) {
                const auto& cam = in.camera->reader.frame();
                std::copy(cam.begin(), cam.end(), bufs->camera.begin());
                has_camera = true;
            }
        }
        Decoded d{std::move(bufs->screen), std::move(bufs->camera), out_ms, src_ms, has_camera};
        // A send that hands the item back means the render loop has gone, so decoding stops.
        if (!in.decoded.send(std::move(d))) return {};
    }
    if (in.cancel->load()) return {};
    VQ_CHECK(in.screen.finish().context("finishing decode"));
    if (in.camera) (void)in.camera->reader.finish();
    return {};
}

}  // namespace velquin::exporter
