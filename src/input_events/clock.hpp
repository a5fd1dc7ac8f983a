// The recording clock as the input threads read it: every cursor sample,
// click, key, scroll and window sample carries the elapsed recording time in
// whole milliseconds.
#pragma once

#include <cstdint>

#include "base/clock.hpp"

namespace velquin::input {

// Elapsed recording time in whole milliseconds, truncated.
inline uint64_t elapsed_ms(const velquin::RecordingClock& clock) {
    auto ns = clock.elapsed().count();
    return ns <= 0 ? 0 : static_cast<uint64_t>(ns) / 1'000'000;
}

}  // namespace velquin::input
