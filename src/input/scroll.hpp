// Scroll deltas collected while a recording runs. The listener thread
// "scroll-listener" (platform part: platform/linux/x11_input_scroll.cpp)
// appends each wheel step or smooth-scroll motion to a shared `ScrollQueue`
// with the recording time of its arrival; the cursor tracker's thread takes
// them at every tick with `ScrollListener::drain` and stops the listener when
// it ends.
//
// Deltas are in wheel steps: dy > 0 scrolls down, dx > 0 scrolls right; one
// notch of a wheel is 1, smooth scrolling gives fractions of a notch.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "clock.hpp"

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

// The running listener thread; stopping it wakes the thread and joins it.
class ScrollListenerImpl {
public:
    virtual ~ScrollListenerImpl() = default;
    virtual void stop() = 0;
};

class ScrollListener {
public:
    ScrollListener(std::shared_ptr<ScrollQueue> queue, std::unique_ptr<ScrollListenerImpl> impl)
        : queue_(std::move(queue)), impl_(std::move(impl)) {}
    ScrollListener(ScrollListener&&) = default;
    ScrollListener& operator=(ScrollListener&&) = delete;
    ~ScrollListener() { stop(); }

    // False when the listener could not start: the queue then stays empty.
    bool running() const { return impl_ != nullptr; }
    std::vector<ScrollDelta> drain() { return queue_->drain(); }
    // Stops and joins the listener thread; deltas still pending stay where
    // they are. Safe to call more than once.
    void stop();

private:
    std::shared_ptr<ScrollQueue> queue_;
    std::unique_ptr<ScrollListenerImpl> impl_;
};

struct InputLink;

// Starts the thread "scroll-listener" and waits until it reports that it
// listens or that it cannot (no X server, no XInput 2); in the second case the
// listener is not running.
ScrollListener start_scroll_listener(std::shared_ptr<ScrollQueue> queue,
                                     std::shared_ptr<const velquin::RecordingClock> clock);
// The same on the input track's link (see input/poller.hpp), whose events it
// then reads alone; not listening when the link is none.
ScrollListener start_scroll_listener(std::shared_ptr<ScrollQueue> queue,
                                     std::shared_ptr<const velquin::RecordingClock> clock,
                                     std::shared_ptr<InputLink> link);

// A wheel button press (4 up, 5 down, 6 left, 7 right) as (dx, dy); none for
// any other button.
std::optional<std::pair<double, double>> wheel_button_delta(uint32_t button);

// A smooth-scrolling valuator's motion in wheel steps: the valuator's delta
// divided by its increment (the distance of one notch); none when the
// increment is 0 or not finite.
std::optional<double> smooth_scroll_steps(double delta, double increment);

}  // namespace velquin::input
