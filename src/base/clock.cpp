#include "clock.hpp"

#include <cmath>
#include <limits>

namespace velquin {

namespace {

// x86's PAUSE: tells the core we are spinning on a word another core writes.
inline void spin_hint() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

inline uint64_t sat_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

timespec RecordingClock::monotonic_raw() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return ts;
}

RecordingClock::RecordingClock(TimeSource source)
    : source_(source), started_at_(source()) {}

uint64_t RecordingClock::now_ns() const {
    const timespec now = source_();
    // Instants before the start count as the start itself.
    if (now.tv_sec < started_at_.tv_sec ||
        (now.tv_sec == started_at_.tv_sec && now.tv_nsec < started_at_.tv_nsec))
        return 0;
    int64_t secs = now.tv_sec - started_at_.tv_sec;
    int64_t nanos = now.tv_nsec - started_at_.tv_nsec;
    if (nanos < 0) {
        secs -= 1;
        nanos += 1'000'000'000;
    }
    return static_cast<uint64_t>(secs) * 1'000'000'000u + static_cast<uint64_t>(nanos);
}

void RecordingClock::pause() {
    std::lock_guard lock(writer_lock_);
    if (pause_started_ns_.load(std::memory_order_relaxed) != kRunning) return;
    const uint64_t now = now_ns();
    seq_.fetch_add(1, std::memory_order_relaxed);
    pause_started_ns_.store(now, std::memory_order_release);
    seq_.fetch_add(1, std::memory_order_release);
}

void RecordingClock::resume() {
    std::lock_guard lock(writer_lock_);
    const uint64_t started = pause_started_ns_.load(std::memory_order_relaxed);
    if (started == kRunning) return;
    const uint64_t length = sat_sub(now_ns(), started);
    const uint64_t total = paused_total_ns_.load(std::memory_order_relaxed) + length;
    seq_.fetch_add(1, std::memory_order_relaxed);
    paused_total_ns_.store(total, std::memory_order_release);
    pause_started_ns_.store(kRunning, std::memory_order_release);
    seq_.fetch_add(1, std::memory_order_release);
}

void RecordingClock::rebase() {
    std::lock_guard lock(writer_lock_);
    const uint64_t now = now_ns();
    const bool paused = pause_started_ns_.load(std::memory_order_relaxed) != kRunning;
    seq_.fetch_add(1, std::memory_order_relaxed);
    base_ns_.store(now, std::memory_order_release);
    paused_total_ns_.store(0, std::memory_order_release);
    if (paused) pause_started_ns_.store(now, std::memory_order_release);
    seq_.fetch_add(1, std::memory_order_release);
}

// Why this is enough: the field stores are release, so the first (odd)
// increment cannot sink below them and a reader that sees any new field value
// also sees the odd counter on its second read; the field loads are acquire,
// so the second counter read cannot rise above them. The final increment is
// release and the first counter read acquire, so an even counter that matches
// on both reads means the fields came from one consistent state.
std::chrono::nanoseconds RecordingClock::elapsed() const {
    for (;;) {
        const uint32_t s = seq_.load(std::memory_order_acquire);
        if (s & 1u) {
            spin_hint();
            continue;
        }
        const uint64_t paused_total = paused_total_ns_.load(std::memory_order_acquire);
        const uint64_t pause_started = pause_started_ns_.load(std::memory_order_acquire);
        const uint64_t base = base_ns_.load(std::memory_order_acquire);
        const uint64_t now = now_ns();
        if (seq_.load(std::memory_order_relaxed) != s) {
            spin_hint();
            continue;
        }
        uint64_t paused = paused_total;
        if (pause_started != kRunning) paused += sat_sub(now, pause_started);
        const uint64_t ns = sat_sub(sat_sub(now, base), paused);
        // int64 nanoseconds last 292 years; clamp rather than wrap.
        constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        return std::chrono::nanoseconds(static_cast<int64_t>(ns > kMax ? kMax : ns));
    }
}

double RecordingClock::elapsed_secs() const { return to_secs_f64(elapsed()); }

double to_secs_f64(std::chrono::nanoseconds d) {
    const int64_t ns = d.count() < 0 ? 0 : d.count();
    return static_cast<double>(ns / 1'000'000'000) +
           static_cast<double>(ns % 1'000'000'000) / 1e9;
}

uint64_t frames_due(double secs, uint32_t rate) {
    const double v = std::trunc(secs * static_cast<double>(rate));
    if (!(v > 0)) return 0;  // negative, zero or NaN
    if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

}  // namespace velquin
