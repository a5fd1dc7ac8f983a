/*
 * Turns wheel-button presses and smooth-scroll valuator motion into wheel-step deltas, and queues
 * them from the listener thread. The tracker takes the queued deltas by swapping out the whole
 * list under the same mutex that record uses to append.
 */
#include "input_events/scroll.hpp"

#include <cmath>

namespace velquin::input {

void ScrollQueue::record(const velquin::RecordingClock& clock, double dx, double dy) {
    if (clock.is_paused()) return;
    if (dx == 0.0 && dy == 0.0) return;
    std::lock_guard lock(mutex_);
    pending_.push_back({elapsed_ms(clock), dx, dy});
}

std::vector<ScrollDelta> ScrollQueue::drain() {
    std::vector<ScrollDelta> taken;
    std::lock_guard lock(mutex_);
    taken.swap(pending_);
    return taken;
}

std::optional<std::pair<double, double>> wheel_button_delta(uint32_t button) {
    switch (button) {
        case 4: return std::pair{0.0, -1.0};
        case 5: return std::pair{0.0, 1.0};
        case 6: return std::pair{-1.0, 0.0};
        case 7: return std::pair{1.0, 0.0};
        default: return std::nullopt;
    }
}

std::optional<double> smooth_scroll_steps(double delta, double increment) {
    // Checking delta as well keeps a NaN or infinite motion from becoming a step count. For
    // example, delta 30 with increment 15 gives 2 steps, and -7.5 gives -0.5.
    if (increment == 0.0 || !std::isfinite(increment) || !std::isfinite(delta)) return std::nullopt;
    return delta / increment;
}

}  // namespace velquin::input
