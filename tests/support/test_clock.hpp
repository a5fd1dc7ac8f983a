// A recording clock for tests: elapsed steady time since creation, standing
// still while paused.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "input/clock.hpp"

namespace velquin::testing {

// The elapsed time is now minus the start minus the total time spent paused. While paused, "now"
// is frozen at the moment of the pause, so the reading stands still.
class TestClock final : public input::Clock {
public:
    std::chrono::nanoseconds elapsed() const override {
        std::lock_guard lock(mutex_);
        auto now = paused_at_ ? *paused_at_ : Steady::now();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_ - paused_total_);
    }
    bool is_paused() const override {
        std::lock_guard lock(mutex_);
        return paused_at_.has_value();
    }
    void pause() {
        std::lock_guard lock(mutex_);
        // A second pause is ignored, which keeps the first pause's start.
        if (!paused_at_) paused_at_ = Steady::now();
    }
    void resume() {
        std::lock_guard lock(mutex_);
        // Only a pause that really happened adds its length. A resume without a pause changes
        // nothing.
        if (paused_at_) paused_total_ += Steady::now() - *paused_at_;
        paused_at_.reset();
    }

private:
    using Steady = std::chrono::steady_clock;
    // The mutex is mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    Steady::time_point start_ = Steady::now();
    Steady::duration paused_total_{};
    std::optional<Steady::time_point> paused_at_;
};

}  // namespace velquin::testing
