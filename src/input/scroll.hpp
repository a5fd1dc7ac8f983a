// Scroll deltas collected while a recording runs. The listener thread
// "scroll-listener" (platform part: platform/linux/x11_input_scroll.cpp)
// appends each wheel step or smooth-scroll motion to a shared `ScrollQueue`
// (input_events/scroll.hpp) with the recording time of its arrival; the
// cursor tracker's thread takes them at every tick with
// `ScrollListener::drain` and stops the listener when it ends.
#pragma once

#include <memory>
#include <vector>

#include "input_events/scroll.hpp"

namespace velquin::input {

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
    void stop() {
        if (!impl_) return;
        impl_->stop();
        impl_.reset();
    }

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

}  // namespace velquin::input
