// The capture stream as the recorder sees it: start it, take frames as they
// come (or the newest of those that queued up), stop it. Used by one thread
// at a time, the recorder thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.hpp"

namespace velquin::capture {

// Tightly packed BGRA: rows top to bottom, each exactly width * 4 bytes.
// Width and height are at least 1. The recorder times frames by its own
// clock, so the frame carries no time stamp.
struct CapturedFrame {
    std::vector<uint8_t> data;
    uint32_t width = 0;
    uint32_t height = 0;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Starts the stream; a running stream is left as it is.
    virtual Status start() = 0;
    // The next frame within about 100 ms; none when no usable frame came (an
    // idle frame ends the wait at once with none).
    virtual Result<std::optional<CapturedFrame>> next_frame() = 0;
    // The newest usable frame among those already queued, the older ones
    // discarded; never waits.
    virtual Result<std::optional<CapturedFrame>> take_latest_frame() = 0;
    // Hands back the buffer of a frame that is no longer needed; a later
    // frame may be copied into it, which spares mapping fresh memory for
    // every frame. A capture may also just let it go.
    virtual void give_back(std::vector<uint8_t> buffer) { (void)buffer; }
    // How many more buffers give_back would keep now.
    virtual size_t spares_wanted() const { return 0; }
    // Stops the stream; a stopped one is left as it is. Never fails.
    virtual void stop() = 0;
    // True when the stream's source rectangle already limits frames to the
    // recorded region, so the recorder must not crop again.
    virtual bool crops_at_source() const = 0;
};

}  // namespace velquin::capture
