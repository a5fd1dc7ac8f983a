// The recording's time base as the input threads read it: elapsed recording
// time with pauses taken out, and whether a pause is in progress. Both reads
// are cheap and never block, so the poller and the listener call them on
// every tick and every event.
#pragma once

#include <chrono>
#include <cstdint>

namespace velquin::input {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::nanoseconds elapsed() const = 0;
    virtual bool is_paused() const = 0;
};

// Elapsed recording time in whole milliseconds, truncated.
inline uint64_t elapsed_ms(const Clock& clock) {
    auto ns = clock.elapsed().count();
    return ns <= 0 ? 0 : static_cast<uint64_t>(ns) / 1'000'000;
}

}  // namespace velquin::input
