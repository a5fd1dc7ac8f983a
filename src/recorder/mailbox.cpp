/*
 * Implements `FrameMailbox` under a single mutex. `publish` and `take_burst` trim the queue from
 * the front and count each frame they remove as dropped. Removed buffers go to `retire_locked`,
 * which pools them up to `queue_limit` or moves them into a local vector that is destroyed after
 * the lock is released. `take_pool_buffer` and `recycle_consumed` move buffers out of and into the
 * pool. `signal_stop` and `publish` wake the consumer blocked in `wait_ready`.
 */
#include "recorder/mailbox.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace velquin::recorder {

// A 1920×1080 BGRA frame (8,294,400 bytes) fits 8 times into 64 MiB, capped to 4. A 7680×4320
// frame fits 0 times, raised to 1. A size of zero is treated as 1 byte.
size_t queue_limit(size_t frame_bytes) {
    const size_t per = std::max<size_t>(1, frame_bytes);
    return std::min<size_t>(4, std::max<size_t>(1, size_t{64} * 1024 * 1024 / per));
}

FrameMailbox::FrameMailbox(Recycle recycle) : recycle_(recycle == Recycle::On) {}

void FrameMailbox::retire_locked(FrameBuffer&& buffer, std::vector<FrameBuffer>& freed) {
    // The pool is capped by the same limit as the queue, measured on the returned buffer's size;
    // with recycling off, every buffer is freed.
    if (recycle_ && pool_.size() < queue_limit(buffer.size()))
        pool_.push_back(std::move(buffer));
    else
        freed.push_back(std::move(buffer));
}

void FrameMailbox::publish(FrameBuffer frame) {
    std::vector<FrameBuffer> freed;  // superseded buffers not kept, freed after the lock
    {
        std::lock_guard lock(mutex_);
        const size_t limit = queue_limit(frame.size());
        // Making room before the push keeps the queue at or under the limit afterwards.
        while (queue_.size() >= limit) {
            FrameBuffer old = std::move(queue_.front());
            queue_.pop_front();
            ++dropped_count_;
            retire_locked(std::move(old), freed);
        }
        queue_.push_back(std::move(frame));
    }
    ready_.notify_one();
}

void FrameMailbox::signal_stop(uint64_t target) {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        stop_target_ = target;
    }
    ready_.notify_one();
}

uint64_t FrameMailbox::dropped() {
    std::lock_guard lock(mutex_);
    return dropped_count_;
}

FrameBuffer FrameMailbox::take_pool_buffer() {
    std::lock_guard lock(mutex_);
    if (pool_.empty()) return {};
    FrameBuffer b = std::move(pool_.back());
    pool_.pop_back();
    return b;
}

FrameBurst FrameMailbox::take_burst(uint64_t n) {
    FrameBurst burst;
    // A request for zero frames leaves the queue untouched, so waiting frames stay for a later
    // burst.
    if (n == 0) return burst;
    std::vector<FrameBuffer> freed;  // superseded buffers not kept: freed after the lock
    {
        std::lock_guard lock(mutex_);
        while (queue_.size() > n) {
            FrameBuffer old = std::move(queue_.front());
            queue_.pop_front();
            ++dropped_count_;
            retire_locked(std::move(old), freed);
        }
        // The swap hands over the newest n frames at most and leaves the queue empty. Asking for 3
        // with 1 queued gives one frame and a shortfall of 2.
        burst.frames.swap(queue_);
    }
    const uint64_t taken = burst.frames.size();
    burst.shortfall = n > taken ? n - taken : 0;
    return burst;
}

void FrameMailbox::recycle_consumed(FrameBuffer buffer) {
    // `freed` is declared before the lock guard, so its buffers are destroyed only after the mutex
    // is released.
    std::vector<FrameBuffer> freed;
    std::lock_guard lock(mutex_);
    retire_locked(std::move(buffer), freed);
}

bool FrameMailbox::wait_ready(bool wait_first, std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    // A single wait without a predicate: a timeout or a spurious wake simply returns, and the
    // caller re-checks and loops.
    if (wait_first && !stopped_) ready_.wait_for(lock, timeout);
    return stopped_;
}

uint64_t FrameMailbox::stop_target() {
    std::lock_guard lock(mutex_);
    return stop_target_;
}

size_t FrameMailbox::queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

size_t FrameMailbox::pooled() {
    std::lock_guard lock(mutex_);
    return pool_.size();
}

void crop_into(FrameBuffer& dest, std::span<const uint8_t> source, uint32_t source_width,
               const CropRect& rect) {
    // `clear` keeps the capacity, so a pooled buffer is refilled without reallocating.
    dest.clear();
    dest.reserve(size_t{rect.width} * 4 * rect.height);
    for (uint64_t r = rect.y; r < uint64_t{rect.y} + rect.height; ++r) {
        // Offsets are in bytes, computed in 64 bits. Width 100, rect x 10, y 5, width 20: row 5
        // copies bytes 2040 to 2120, 80 bytes.
        const uint64_t begin = (r * source_width + rect.x) * 4;
        const uint64_t end = (r * source_width + rect.x + rect.width) * 4;
        if (end > source.size()) {
            // The rectangle lies inside the first frame and only frames of
            // that size are cropped; reaching here is a bug, not bad input.
            std::fprintf(stderr, "crop_into: row %llu reaches past the source frame\n",
                         static_cast<unsigned long long>(r));
            std::abort();
        }
        dest.insert(dest.end(), source.begin() + static_cast<ptrdiff_t>(begin),
                    source.begin() + static_cast<ptrdiff_t>(end));
    }
}

FrameBuffer crop_frame(std::span<const uint8_t> source, uint32_t source_width,
                       const CropRect& rect) {
    FrameBuffer out;
    crop_into(out, source, source_width, rect);
    return out;
}

}  // namespace velquin::recorder
