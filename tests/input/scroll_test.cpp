// Scroll deltas: signs and scaling, the shared queue, and the listener on a
// private X server with wheel buttons from xdotool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "../support/xdo.hpp"
#include "input/scroll.hpp"

using namespace velquin;
using namespace velquin::testing;

TEST(ScrollDeltas, WheelButtonsAreSteps) {
    // Buttons 4 and 5 are vertical steps of −1 and +1, and buttons 6 and 7 are horizontal steps of
    // −1 and +1, returned as a (dx, dy) pair.
    struct Case {
        uint32_t button;
        double dx, dy;
    } cases[] = {{4, 0, -1}, {5, 0, 1}, {6, -1, 0}, {7, 1, 0}};
    for (const auto& c : cases) {
        auto d = input::wheel_button_delta(c.button);
        ASSERT_TRUE(d) << c.button;
        EXPECT_EQ(d->first, c.dx) << c.button;
        EXPECT_EQ(d->second, c.dy) << c.button;
    }
    // Every other button number tried (0 to 3, 8 and 9) gives no delta.
    for (uint32_t other : {0u, 1u, 2u, 3u, 8u, 9u}) EXPECT_FALSE(input::wheel_button_delta(other)) << other;
}

TEST(ScrollDeltas, SmoothScrollingIsAFractionOfANotch) {
    // The result is the first argument divided by the second: −4.5 / 15 = −0.3 and 30 / −15 = −2.
    // A zero or infinite divisor, or a NaN amount, gives no result.
    EXPECT_EQ(input::smooth_scroll_steps(15, 15), 1.0);
    EXPECT_EQ(input::smooth_scroll_steps(-4.5, 15), -0.3);
    EXPECT_EQ(input::smooth_scroll_steps(30, -15), -2.0);  // an inverted axis
    EXPECT_FALSE(input::smooth_scroll_steps(3, 0));
    EXPECT_FALSE(input::smooth_scroll_steps(3, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(input::smooth_scroll_steps(std::numeric_limits<double>::quiet_NaN(), 15));
}

TEST(ScrollQueue, RecordsOnlyWhileRunningAndDrainsOnce) {
    velquin::RecordingClock clock;
    input::ScrollQueue q;
    // Records made while the clock runs are kept unless both deltas are zero. The record made
    // while paused is dropped, so two of the four remain.
    q.record(clock, 0, 1);
    q.record(clock, 0, 0);  // nothing moved
    q.record(clock, -0.3, 1);
    clock.pause();
    q.record(clock, 0, 1);
    clock.resume();
    auto first = q.drain();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].dy, 1.0);
    EXPECT_EQ(first[1].dx, -0.3);
    EXPECT_LE(first[0].t_ms, first[1].t_ms);
    // Draining empties the queue, so a second drain returns nothing.
    EXPECT_TRUE(q.drain().empty());
}

TEST(ScrollListenerX11, WheelStepsArriveInOrder) {
    auto clock = std::make_shared<velquin::RecordingClock>();
    auto queue = std::make_shared<input::ScrollQueue>();
    input::ScrollListener listener = input::start_scroll_listener(queue, clock);
    ASSERT_TRUE(listener.running());
    // Each click runs xdotool against the private display. The pause gives the listener time to
    // collect the events before the drain.
    for (const char* b : {"5", "4", "6", "7", "5"}) xdo({"click", b});
    pause_ms(100);
    auto got = listener.drain();
    ASSERT_EQ(got.size(), 5u);
    const std::pair<double, double> want[] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].dx, want[i].first) << i;
        EXPECT_EQ(got[i].dy, want[i].second) << i;
        if (i > 0) {
            EXPECT_GE(got[i].t_ms, got[i - 1].t_ms);
        }
    }
    // Other buttons are no scroll.
    xdo({"click", "1"});
    xdo({"click", "3"});
    pause_ms(100);
    EXPECT_TRUE(listener.drain().empty());

    // While paused nothing is collected; afterwards scrolling counts again.
    clock->pause();
    // This click lands while the clock is paused, so only the later button-4 step, dy −1, is
    // expected.
    xdo({"click", "5"});
    pause_ms(100);
    clock->resume();
    xdo({"click", "4"});
    pause_ms(100);
    auto after = listener.drain();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].dy, -1.0);

    // After the stop nothing more arrives.
    listener.stop();
    EXPECT_FALSE(listener.running());
    xdo({"click", "5"});
    pause_ms(100);
    EXPECT_TRUE(listener.drain().empty());
}

TEST(ScrollListenerX11, NoDisplayNoListener) {
    // Pointing DISPLAY at a server that is not there leaves the listener not running. setenv
    // overwrites the variable for the rest of this test process.
    setenv("DISPLAY", ":9999", 1);
    auto queue = std::make_shared<input::ScrollQueue>();
    input::ScrollListener listener = input::start_scroll_listener(queue, std::make_shared<velquin::RecordingClock>());
    EXPECT_FALSE(listener.running());
    EXPECT_TRUE(listener.drain().empty());
}
