// RecordingClock: the time base of one recording, the time since the
// recording's zero point with every pause taken out.
//
// Read very often from threads that must not block (the audio input threads,
// "recorder-encode", the cursor poller), so reading takes no lock: `elapsed`
// follows a sequence counter and retries when a writer was busy. The rare
// writers (`rebase` on "recorder", `pause`/`resume` on the command layer's
// threads) serialise on a small mutex that readers never touch.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <time.h>

namespace velquin {

class RecordingClock {
public:
    // Where "now" comes from; the recorder always uses the raw monotonic
    // clock, which neither jumps nor slews. Tests pass their own.
    using TimeSource = timespec (*)();
    static timespec monotonic_raw();

    static constexpr uint64_t kRunning = ~uint64_t{0};

    // Started now, running, nothing paused, zero point at creation.
    explicit RecordingClock(TimeSource source = &monotonic_raw);

    RecordingClock(const RecordingClock&) = delete;
    RecordingClock& operator=(const RecordingClock&) = delete;

    // The zero point becomes now and the pause total is cleared; a pause in
    // progress restarts at the new zero point.
    void rebase();
    // Starts a pause; nothing when already paused.
    void pause();
    // Ends a pause; nothing when running.
    void resume();

    // Recording time without pauses. Lock-free; never decreases; stands still
    // during a pause.
    std::chrono::nanoseconds elapsed() const;
    // The same as seconds: whole seconds plus nanoseconds / 1e9.
    double elapsed_secs() const;

    // One plain read of the pause word, outside the sequence protocol: what
    // the audio callbacks' pause gate and the command layer look at.
    bool is_paused() const {
        return pause_started_ns_.load(std::memory_order_acquire) != kRunning;
    }

private:
    uint64_t now_ns() const;

    const TimeSource source_;
    const timespec started_at_;
    // The three fields are atomics only so that a reader racing a writer is
    // well defined; a reader that saw `seq_` change throws its reads away.
    // Stores are release and loads acquire (free on x86), which orders them
    // against the counter without stand-alone fences.
    std::atomic<uint64_t> base_ns_{0};
    std::atomic<uint64_t> pause_started_ns_{kRunning};
    std::atomic<uint64_t> paused_total_ns_{0};
    std::atomic<uint32_t> seq_{0};
    std::mutex writer_lock_;
};

// Whole seconds as a double plus the nanosecond remainder / 1e9.
double to_secs_f64(std::chrono::nanoseconds d);

// trunc(seconds × rate) as an unsigned count, saturating: negative or NaN
// gives 0, too large gives the largest value. The frame-due formula of the
// encoder feed and the stop target of the recorder.
uint64_t frames_due(double secs, uint32_t rate);

}  // namespace velquin
