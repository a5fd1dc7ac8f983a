// A clock source the test moves by hand, for RecordingClock.
#pragma once

#include <atomic>
#include <cstdint>
#include <time.h>

namespace velquin::test {

inline std::atomic<int64_t> g_fake_now_ns{1'000'000'000};

inline timespec fake_now() {
    const int64_t ns = g_fake_now_ns.load();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

inline void set_fake_secs(double s) {
    g_fake_now_ns.store(1'000'000'000 + static_cast<int64_t>(s * 1e9));
}
inline void advance_fake(double s) { g_fake_now_ns.fetch_add(static_cast<int64_t>(s * 1e9)); }

}  // namespace velquin::test
