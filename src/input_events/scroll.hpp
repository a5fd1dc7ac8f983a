// Scroll deltas as the input track records them, and the queue between the
// listener thread "scroll-listener" that appends them and the cursor tracker
// that drains them (input/scroll.hpp starts and stops the listener).
//
// Deltas are in wheel steps: dy > 0 scrolls down, dx > 0 scrolls right; one
// notch of a wheel is 1, smooth scrolling gives fractions of a notch.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "input_events/clock.hpp"

namespace velquin::input {

struct ScrollDelta {
    uint64_t t_ms = 0;
    double dx = 0.0;
    double dy = 0.0;
    bool operator==(const ScrollDelta&) const = default;
};

// The pending deltas, shared by the listener thread and the tracker. The lock
// is held only to append one delta or to swap the whole list out.
class ScrollQueue {
public:
    // Appends (now, dx, dy) unless the clock is paused or both deltas are 0;
    // the time is read under the lock so that the list stays in time order.
    void record(const velquin::RecordingClock& clock, double dx, double dy);
    // Everything pending, in arrival order; the queue is left empty.
    std::vector<ScrollDelta> drain();

private:
    std::mutex mutex_;
    std::vector<ScrollDelta> pending_;
};

// A wheel button press (4 up, 5 down, 6 left, 7 right) as (dx, dy); none for
// any other button.
std::optional<std::pair<double, double>> wheel_button_delta(uint32_t button);

// A smooth-scrolling valuator's motion in wheel steps: the valuator's delta
// divided by its increment (the distance of one notch); none when the
// increment is 0 or not finite.
std::optional<double> smooth_scroll_steps(double delta, double increment);

}  // namespace velquin::input
