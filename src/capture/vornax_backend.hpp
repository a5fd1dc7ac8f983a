// The capture stream over the capture engine: starts and stops the engine's
// stream and turns its samples into tightly packed BGRA frames.
#pragma once

#include <memory>
#include <optional>

#include "../vornax/capturer.hpp"
#include "../vornax/frame.hpp"
#include "screen_capture.hpp"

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
};

}  // namespace velquin::capture::vornax_backend
