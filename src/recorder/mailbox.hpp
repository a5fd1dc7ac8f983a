// FrameMailbox: the small bounded queue between the capture loop of the
// thread "recorder" (the only producer) and the thread "recorder-encode" (the
// only consumer). A full queue drops its oldest frame, so the capture loop
// never waits for the encoder. It also keeps spare frame buffers for the
// software crop and carries the stop signal with the frame count the video
// must reach.
//
// The lock only moves buffers between the queue, the pool and the callers;
// nobody copies pixels or writes to ffmpeg while holding it.
#pragma once

#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace velquin::recorder {

// Tightly packed BGRA rows of the recording's output size.
using FrameBuffer = std::vector<uint8_t>;

// The software crop in pixels of the captured frame.
struct CropRect {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// How many frames of n bytes may wait: 64 MiB at most, never more than 4,
// never fewer than 1.
size_t queue_limit(size_t frame_bytes);

struct FrameBurst {
    std::deque<FrameBuffer> frames;  // at most the requested number, oldest first
    uint64_t shortfall = 0;          // how many of the requested frames were missing
};

enum class Recycle { Off, On };

class FrameMailbox {
public:
    // `Recycle::On` keeps spent buffers for reuse (the recorder's software
    // crop, or the capture stream's copy of a frame).
    explicit FrameMailbox(Recycle recycle);

    // Producer: queues a frame, superseding the oldest ones beyond the limit.
    // Never blocks except for the lock.
    void publish(FrameBuffer frame);
    // Producer, once, after the capture loop ended.
    void signal_stop(uint64_t target);
    // Superseded frames so far.
    uint64_t dropped();
    // Producer: a spare buffer from the pool (the last one), or an empty one.
    FrameBuffer take_pool_buffer();

    // Consumer: the newest n frames (older ones are superseded), oldest first.
    FrameBurst take_burst(uint64_t n);
    // Consumer: hands back a buffer that has been written.
    void recycle_consumed(FrameBuffer buffer);

    // Consumer: when `wait_first` is true and the mailbox is not stopped,
    // waits once on the ready signal for at most `timeout` (a publish, a stop
    // or the timeout ends it). Answers whether the mailbox is stopped.
    bool wait_ready(bool wait_first, std::chrono::nanoseconds timeout);
    // Consumer: the stop target (valid once stopped).
    uint64_t stop_target();

    // Tests look inside.
    size_t queued();
    size_t pooled();

private:
    // Keeps a removed buffer in the pool, or moves it to `freed` so that the
    // caller frees it after the lock. Lock held.
    void retire_locked(FrameBuffer&& buffer, std::vector<FrameBuffer>& freed);

    std::mutex mutex_;
    std::condition_variable ready_;
    // Guarded by mutex_.
    std::deque<FrameBuffer> queue_;
    std::vector<FrameBuffer> pool_;
    uint64_t stop_target_ = 0;
    uint64_t dropped_count_ = 0;
    const bool recycle_;
    bool stopped_ = false;
};

// Fills `dest` with the rectangle of `source` (BGRA rows `source_width`
// pixels wide), keeping dest's storage. Precondition: the rectangle lies
// inside the source; a row past the source's end aborts the program.
void crop_into(FrameBuffer& dest, std::span<const uint8_t> source, uint32_t source_width,
               const CropRect& rect);
// The same into a new buffer.
FrameBuffer crop_frame(std::span<const uint8_t> source, uint32_t source_width,
                       const CropRect& rect);

}  // namespace velquin::recorder
