// The capture stream over the capture engine: starts and stops the engine's
// stream and turns its samples into tightly packed BGRA frames. A recording
// gets its stream from a `CaptureSource`, which builds the engine for it.
#pragma once

#include <memory>
#include <optional>

#include "../vornax/capturer.hpp"
#include "../vornax/frame.hpp"
#include "screen_capture.hpp"
#include "targets.hpp"

namespace velquin::capture::vornax_backend {

// An engine frame as the recorder takes it: none for an idle frame or a
// layout other than Bgra; row gaps closed in place; "short frame: ..." when
// the data cannot hold width * height pixels.
Result<std::optional<CapturedFrame>> captured_frame(vornax::frame::Frame frame);

class VornaxCapture final : public ScreenCapture {
public:
    // Wraps a stream fresh from the engine's build step; not running.
    VornaxCapture(vornax::capturer::Options options, vornax::capturer::engine::StreamEnded stream_ended,
                  std::unique_ptr<vornax::ws::Stream> stream, vornax::Receiver<vornax::SamplePair> samples,
                  bool crops_at_source);
    VornaxCapture(const VornaxCapture&) = delete;
    VornaxCapture& operator=(const VornaxCapture&) = delete;

    Status start() override;
    Result<std::optional<CapturedFrame>> next_frame() override;
    Result<std::optional<CapturedFrame>> take_latest_frame() override;
    void stop() override;
    // Keeps up to two handed-back buffers for the next frames' copies.
    void give_back(std::vector<uint8_t> buffer) override;
    size_t spares_wanted() const override { return kSpareBuffers - spare_.size(); }
    bool crops_at_source() const override { return crops_at_source_; }

    bool running() const { return running_; }

private:
    bool ended() const { return stream_ended_->load(); }

    vornax::capturer::Options options_;
    vornax::capturer::engine::StreamEnded stream_ended_;
    std::unique_ptr<vornax::ws::Stream> stream_;
    vornax::Receiver<vornax::SamplePair> samples_;
    bool running_ = false;
    bool crops_at_source_ = false;
    static constexpr size_t kSpareBuffers = 2;
    std::vector<uint8_t> take_spare();

    std::vector<std::vector<uint8_t>> spare_;  // buffers handed back, reused newest first
};

// What a recording asks of its capture stream.
struct StreamRequest {
    TargetKind kind = TargetKind::Display;
    uint32_t target_id = 0;
    // Displays only: the part of the display the stream itself crops to, in
    // points from the display's top-left corner; none for the whole target.
    std::optional<vornax::Rect> source_crop;
    uint32_t fps = 30;
    bool show_cursor = true;
};

// A stream ready to start, and where its frames lie on the screen: the
// target's bounds, for a display narrowed to the part the stream crops to;
// none when the window system gives the target no bounds.
struct OpenedStream {
    std::unique_ptr<ScreenCapture> capture;
    std::optional<TargetBounds> frame_area;
    // The size in pixels of every frame the stream delivers, fixed when the
    // stream is built, so a recording can set up its encoder before the
    // first frame arrives.
    uint32_t frame_width = 0;
    uint32_t frame_height = 0;
};

// One recording's source of frames: its own connection to the window system
// and one look at the displays and windows, read when opened, which the
// whole set-up reads; the stream then takes the connection.
class CaptureSource {
public:
    // Fails with "screen capture needs an X11 display, and DISPLAY is not
    // set" when no X11 display is named, else with the window system's words.
    static Result<CaptureSource> open();

    // A display's bounds as the look saw them; none for an unknown id.
    std::optional<vornax::Rect> display_bounds(uint32_t display_id) const;

    // The stream of the requested target, not started; meant to be called
    // once. Fails with "capture target no longer exists (id N)" when the look
    // found no such target, and with "building screen capturer" and the
    // engine's reason when the engine refuses.
    Result<OpenedStream> open_stream(const StreamRequest& request);

private:
    explicit CaptureSource(vornax::ws::Session session) : session_(std::move(session)) {}
    vornax::ws::Session session_;
};

}  // namespace velquin::capture::vornax_backend
