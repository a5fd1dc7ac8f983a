// The thread "recorder-encode": feeds the ffmpeg encoder at a constant frame
// rate paced by the RecordingClock. It computes how many frames are due,
// takes the newest frames from the FrameMailbox, repeats the current frame
// for every due slot without a new frame (repeats first, the newest frames at
// the end of the interval), and at the stop writes up to the stop target,
// closes the encoder's input and waits for ffmpeg.
//
// Generic over the encoder so the pacing can be checked without a child
// process; the recorder uses encode::RawEncoder. An encoder needs
//   Status splice_frame(std::span<const uint8_t> frame);  // may keep reading
//                      // the frame's memory until the next frame is in
//   Status finish();   // closes its input and waits for the child
// and destroying it discards it (a running child is killed and reaped).
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/error.hpp"
#include "base/clock.hpp"
#include "base/thread.hpp"
#include "recorder/mailbox.hpp"

namespace velquin::recorder {

template <class Encoder>
struct EncodeFeedInputs {
    FrameBuffer current;  // the primed first frame, or the newest start-up backlog frame
    Encoder encoder;      // frame 0 is already written
    std::shared_ptr<RecordingClock> clock;
    std::shared_ptr<FrameMailbox> mailbox;
    std::shared_ptr<std::atomic<bool>> stop_flag;
    uint32_t fps = 30;  // 10..60
};

// The thread's body: the number of frames in the video, or the error that
// ended it (a failed write, or ffmpeg failing at the end).
template <class Encoder>
Result<uint64_t> run_encode_feed(EncodeFeedInputs<Encoder> in) {
    const uint32_t fps = in.fps == 0 ? 1 : in.fps;
    // Half a frame interval: the thread wakes at least twice per frame even
    // when nothing arrives, and at once on a publish or the stop.
    const auto period = std::chrono::nanoseconds(
        static_cast<int64_t>(std::llround(0.5e9 / static_cast<double>(fps))));
    FrameMailbox& mailbox = *in.mailbox;
    const RecordingClock& clock = *in.clock;
    std::optional<Encoder> encoder(std::move(in.encoder));
    FrameBuffer current = std::move(in.current);
    uint64_t written = 1;  // the primed first frame is frame 0

    // One due slot: a repeat while the burst still owes some, else its next
    // (oldest) frame becomes current. The frame it replaces goes back to the
    // capture only once the new one is in the pipe: until then ffmpeg may
    // still be reading the old frame's memory.
    auto write_one = [&](FrameBurst& burst) -> Status {
        std::optional<FrameBuffer> replaced;
        if (burst.shortfall > 0) {
            --burst.shortfall;
        } else {
            FrameBuffer next = std::move(burst.frames.front());
            burst.frames.pop_front();
            replaced = std::exchange(current, std::move(next));
        }
        Status st = encoder->splice_frame(std::span<const uint8_t>(current));
        if (replaced && st) mailbox.recycle_consumed(std::move(*replaced));
        return st;
    };

    for (;;) {
        uint64_t due = frames_due(clock.elapsed_secs(), fps);
        if (mailbox.wait_ready(due <= written, period)) break;
        due = frames_due(clock.elapsed_secs(), fps);
        FrameBurst burst = mailbox.take_burst(due > written ? due - written : 0);
        for (uint64_t slot = written; slot < due; ++slot) {
            Status st = write_one(burst);
            if (!st) {
                // The capture loop ends, the recording finishes as if stopped.
                in.stop_flag->store(true);
                burst.frames.clear();
                encoder.reset();
                return std::unexpected(std::move(st).error());
            }
        }
        written = std::max(written, due);
    }

    const uint64_t target = std::max<uint64_t>(mailbox.stop_target(), 1);
    FrameBurst burst = mailbox.take_burst(target > written ? target - written : 0);
    for (; written < target; ++written) {
        Status st = write_one(burst);
        if (!st) {
            burst.frames.clear();
            encoder.reset();
            return std::unexpected(std::move(st).error());
        }
    }
    VQ_CHECK(encoder->finish());
    return written;
}

// Owns the thread "recorder-encode"; joins it when dropped.
class EncodeThread {
public:
    template <class Encoder>
    static Result<EncodeThread> spawn(EncodeFeedInputs<Encoder> in) {
        EncodeThread t;
        t.result_ = std::make_unique<std::optional<Result<uint64_t>>>();
        auto* out = t.result_.get();
        // A panic leaves no result: join() answers "encoder thread panicked".
        auto started = Thread::start("recorder-encode", [out, in = std::move(in)]() mutable {
            out->emplace(run_encode_feed(std::move(in)));
        });
        if (!started) return std::unexpected(std::move(started.error()));
        t.thread_ = std::move(*started);
        return t;
    }

    // The frames written or the thread's error ("encoder thread panicked"
    // when it ended abnormally).
    Result<uint64_t> join() {
        if (thread_.joinable()) thread_.join();
        if (!result_ || !*result_) return fail("encoder thread panicked");
        return std::move(**result_);
    }

    EncodeThread(EncodeThread&&) noexcept = default;
    EncodeThread& operator=(EncodeThread&& other) noexcept {
        if (this != &other) {
            if (thread_.joinable()) thread_.join();
            thread_ = std::move(other.thread_);
            result_ = std::move(other.result_);
        }
        return *this;
    }
    ~EncodeThread() {
        if (thread_.joinable()) thread_.join();
    }

private:
    EncodeThread() = default;

    std::unique_ptr<std::optional<Result<uint64_t>>> result_;
    Thread thread_;
};

}  // namespace velquin::recorder
