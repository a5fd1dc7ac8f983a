// Zoom evaluation: the stated windows as exact tables, ramps, keyframe paths,
// cursor following, the motion-blur window rule and the outer window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "render/compositor.hpp"
#include "render/zoom.hpp"
#include "../support/zoom_segment.hpp"

namespace velquin::render::zoom {
namespace {


ZoomWindow eval(const std::vector<ZoomSegment>& segs, double t, double a = 1.0,
                std::optional<Point> cursor = std::nullopt) {
    auto prepared = prepare_segments(segs);
    return eval_zoom_prepared(prepared, cursor, t, a);
}

void expect_window(const ZoomWindow& got, const ZoomWindow& want) {
    EXPECT_DOUBLE_EQ(got.x, want.x);
    EXPECT_DOUBLE_EQ(got.y, want.y);
    EXPECT_DOUBLE_EQ(got.w, want.w);
    EXPECT_DOUBLE_EQ(got.h, want.h);
}

TEST(ZoomEval, StatedWindows) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<ZoomSegment> segs;
        double t;
        double a;
        std::optional<Point> cursor;
        ZoomWindow want;
    };
    const std::vector<Case> cases = {
        {"no segments", {}, 500, 1.0, {}, {0, 0, 1, 1}},
        {"no segments, 16:9 output of a 4:3 source", {}, 500, (16.0 / 9.0) / (4.0 / 3.0), {},
         {0, 0.125, 1, 0.75}},
        {"no segments, tall output", {}, 500, 0.5, {}, {0.25, 0, 0.5, 1}},
        {"segment start is the base crop", {seg(1000, 3000, 2, 0.3, 0.3)}, 1000, 1.0, {},
         {0, 0, 1, 1}},
        {"segment end is outside it", {seg(1000, 3000, 2, 0.3, 0.3)}, 3000, 1.0, {}, {0, 0, 1, 1}},
        {"plateau centred on the target", {seg(1000, 3000, 2, 0.5, 0.5)}, 2000, 1.0, {},
         {0.25, 0.25, 0.5, 0.5}},
        {"target near the edge stays inside the frame", {seg(0, 4000, 2, 0.02, 0.5)}, 2000, 1.0,
         {}, {0, 0.25, 0.5, 0.5}},
        {"zoom 1 pans the base crop", {seg(0, 4000, 1, 0.9, 0.5)}, 2000, 0.5, {},
         {0.5, 0, 0.5, 1}},
        {"zoom below 1 acts as 1", {seg(0, 4000, 0.5, 0.9, 0.5)}, 2000, 0.5, {},
         {0.5, 0, 0.5, 1}},
        {"NaN zoom acts as 1", {seg(0, 4000, nan, 0.9, 0.5)}, 2000, 0.5, {}, {0.5, 0, 0.5, 1}},
        {"target outside the frame is clamped", {seg(0, 4000, 4, 1.7, -0.3)}, 2000, 1.0, {},
         {0.75, 0, 0.25, 0.25}},
        {"earlier segment wins the overlap",
         {seg(0, 4000, 2, 0.5, 0.5), seg(1000, 3000, 4, 0.2, 0.2)}, 2000, 1.0, {},
         {0.25, 0.25, 0.5, 0.5}},
        {"later segment after the earlier ends",
         {seg(0, 2000, 2, 0.5, 0.5), seg(1000, 5000, 4, 0.125, 0.125)}, 3000, 1.0, {},
         {0, 0, 0.25, 0.25}},
        {"follow without cursor uses its own target",
         {seg(0, 4000, 2, 0.25, 0.75, 300, ZoomMode::Follow)}, 2000, 1.0, {},
         {0, 0.5, 0.5, 0.5}},
        {"follow takes the cursor", {seg(0, 4000, 2, 0.25, 0.75, 300, ZoomMode::Follow)}, 2000,
         1.0, Point{0.5, 0.5}, {0.25, 0.25, 0.5, 0.5}},
        {"fixed ignores the cursor", {seg(0, 4000, 2, 0.25, 0.75)}, 2000, 1.0, Point{0.5, 0.5},
         {0, 0.5, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_window(eval(c.segs, c.t, c.a, c.cursor), c.want);
    }
}

TEST(ZoomEval, RampsOfTheSegment) {
    struct Case {
        double start, end, transition, t, m;
    };
    const Case cases[] = {
        {1000, 3000, 300, 1000, 0},        // start
        {1000, 3000, 300, 1150, 0.5},      // middle of the ease-in
        {1000, 3000, 300, 1075, 0.0625},   // a quarter: 4 * 0.25^3
        {1000, 3000, 300, 1225, 0.9375},   // three quarters
        {1000, 3000, 300, 1300, 1},        // plateau starts
        {1000, 3000, 300, 2700, 1},        // plateau ends
        {1000, 3000, 300, 2850, 0.5},      // middle of the ease-out
        {1000, 1400, 650, 1200, 1},        // 400 ms with 650: peak only at the midpoint
        {1000, 1400, 650, 1100, 0.5},
        {1000, 1400, 650, 1300, 0.5},
        {1000, 1400, 650, 1199, 1.0 - std::pow(2.0 - 2.0 * 0.995, 3) / 2.0},
        {1000, 3000, 0, 1000.5, 0.5},  // transition 0 lasts 1 ms
        {1000, 3000, 0, 1001, 1},
        {1000, 1001, 300, 1000.5, 0.5},  // a 1 ms segment still ramps over 1 ms
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(segment_ramp(c.start, c.end, c.transition, c.t), c.m)
            << c.start << ".." << c.end << " tr " << c.transition << " t " << c.t;
    }
    for (auto [u, e] : {std::pair{0.0, 0.0}, {0.25, 0.0625}, {0.5, 0.5}, {0.75, 0.9375}, {1.0, 1.0}}) {
        EXPECT_DOUBLE_EQ(ease_in_out_cubic(u), e) << u;
    }

    // The window shrinks with the ramp around the target: at m = 0.5 the
    // current zoom is 1.5 for a full zoom of 2.
    ZoomWindow half = eval({seg(1000, 3000, 2, 0.5, 0.5)}, 1150);
    EXPECT_DOUBLE_EQ(half.w, 1.0 / 1.5);
    EXPECT_DOUBLE_EQ(half.x, 0.5 - 0.5 / 1.5);
}

TEST(ZoomEval, KeyframePaths) {
    // Fixed segment [1000, 5000] centred at (0.2, 0.2) with keyframes given
    // out of order; the path starts with the segment's own point.
    auto s = seg(1000, 5000, 4, 0.2, 0.2, 0, ZoomMode::Fixed,
                 {{3000, 0.8, 0.8}, {2000, 0.5, 0.2}, {9000, 0.2, 0.8}});
    auto prepared = prepare_segments(std::vector{s});
    ASSERT_EQ(prepared.size(), 1u);
    const std::vector<PathPoint> want_path = {
        {1000, 0.2, 0.2}, {2000, 0.5, 0.2}, {3000, 0.8, 0.8}, {9000, 0.2, 0.8}};
    EXPECT_EQ(prepared[0].path, want_path);
    EXPECT_EQ(prepared[0].segment, s);

    // At full zoom (transition 0, so m = 1 after the first millisecond) the
    // window is centred on the target: x = target - 0.125 while inside.
    struct Case {
        double t;
        double gx, gy;
    };
    const Case cases[] = {
        {1500, 0.35, 0.2},    // halfway between the first two points, eased 0.5
        {2000, 0.5, 0.2},     // exactly on a point
        {2250, 0.5 + 0.0625 * 0.3, 0.2 + 0.0625 * 0.6},
        {3000, 0.8, 0.8},
        {4999, 0.8 - 0.6 * (4.0 * std::pow(1999.0 / 6000.0, 3)), 0.8},  // towards a point past the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        ZoomWindow w = eval_zoom_prepared(prepared, std::nullopt, c.t, 1.0);
        EXPECT_DOUBLE_EQ(w.w, 0.25);
        EXPECT_NEAR(w.x, c.gx - 0.125, 1e-15);
        EXPECT_NEAR(w.y, c.gy - 0.125, 1e-15);
    }
}

TEST(ZoomEval, KeyframeAtTheSegmentStartAndEqualTimes) {
    // The only keyframe at startMs: the path is [segment centre, keyframe];
    // at startMs the centre applies, after it the keyframe.
    auto s = seg(1000, 5000, 2, 0.3, 0.3, 0, ZoomMode::Fixed, {{1000, 0.7, 0.6}});
    auto prepared = prepare_segments(std::vector{s});
    EXPECT_EQ(prepared[0].path,
              (std::vector<PathPoint>{{1000, 0.3, 0.3}, {1000, 0.7, 0.6}}));
    ZoomWindow w = eval_zoom_prepared(prepared, std::nullopt, 1000.5, 1.0);
    // Half a millisecond in: m = 0.5 (zoom 1.5) and the target is already
    // the keyframe's; its place in the window is halfway between its place
    // in the frame (0.7, 0.6) and in the centred full-zoom window (0.5, 0.5).
    ZoomWindow later = eval_zoom_prepared(prepared, std::nullopt, 3000, 1.0);
    EXPECT_DOUBLE_EQ(later.x, 0.7 - 0.25);
    EXPECT_DOUBLE_EQ(later.y, 0.6 - 0.25);
    EXPECT_NEAR(w.x, 0.7 - 0.6 / 1.5, 1e-15);
    EXPECT_NEAR(w.y, 0.6 - 0.55 / 1.5, 1e-15);

    // Keyframes of equal time keep their order and divide by 1, not 0.
    auto eq = seg(0, 5000, 2, 0.5, 0.5, 0, ZoomMode::Fixed,
                  {{2000, 0.4, 0.4}, {2000, 0.6, 0.6}, {1000, 0.5, 0.5}});
    auto p2 = prepare_segments(std::vector{eq});
    EXPECT_EQ(p2[0].path, (std::vector<PathPoint>{
                              {0, 0.5, 0.5}, {1000, 0.5, 0.5}, {2000, 0.4, 0.4}, {2000, 0.6, 0.6}}));
    ZoomWindow at = eval_zoom_prepared(p2, std::nullopt, 2000, 1.0);
    EXPECT_DOUBLE_EQ(at.x, 0.6 - 0.25);

    // Follow segments and segments without keyframes have no path.
    auto follow = seg(0, 10, 2, 0.5, 0.5, 0, ZoomMode::Follow, {{5, 0.1, 0.1}});
    auto plain = seg(0, 10, 2, 0.5, 0.5);
    auto p3 = prepare_segments(std::vector{follow, plain});
    EXPECT_TRUE(p3[0].path.empty());
    EXPECT_TRUE(p3[1].path.empty());

    // Before the first point the first position holds.
    auto early = seg(1000, 5000, 2, 0.3, 0.3, 0, ZoomMode::Fixed, {{500, 0.7, 0.7}});
    auto p4 = prepare_segments(std::vector{early});
    EXPECT_EQ(p4[0].path.front().t, 500);
    ZoomWindow e = eval_zoom_prepared(p4, std::nullopt, 3000, 1.0);
    EXPECT_DOUBLE_EQ(e.x, 0.3 - 0.25);  // t is past the last point (1000): its position
}

TEST(ZoomEval, MotionBlurWindows) {
    auto prepared = prepare_segments(std::vector{seg(1000, 3000, 2, 0.5, 0.5, 600)});
    auto no_cursor = [](double) { return std::optional<Point>(); };

    // Still camera: no segment active, one window.
    FrameWindows still =
        frame_windows(prepared, no_cursor, 500, 1.0, MotionBlur::On, 1.0, 30, 1920.0);
    EXPECT_EQ(still.count, 1u);
    expect_window(still.layout(), {0, 0, 1, 1});

    // On the plateau with a still target: one window.
    FrameWindows plateau =
        frame_windows(prepared, no_cursor, 2000, 1.0, MotionBlur::On, 1.0, 30, 1920.0);
    EXPECT_EQ(plateau.count, 1u);

    // Zooming in: three windows a third of a frame (times the speed) apart.
    FrameWindows moving =
        frame_windows(prepared, no_cursor, 1300, 1.0, MotionBlur::On, 2.0, 30, 1920.0);
    ASSERT_EQ(moving.count, 3u);
    const double dt = 2.0 * (1000.0 / 30.0) / 3.0;
    expect_window(moving.windows[0], eval_zoom_prepared(prepared, std::nullopt, 1300 - dt, 1.0));
    expect_window(moving.windows[1], eval_zoom_prepared(prepared, std::nullopt, 1300, 1.0));
    expect_window(moving.windows[2], eval_zoom_prepared(prepared, std::nullopt, 1300 + dt, 1.0));
    expect_window(moving.layout(), moving.windows[1]);

    // Off: always one window.
    FrameWindows off =
        frame_windows(prepared, no_cursor, 1300, 1.0, MotionBlur::Off, 2.0, 30, 1920.0);
    EXPECT_EQ(off.count, 1u);

    // Following a cursor: it is asked at each of the three times; a cursor
    // moving less than a quarter pixel keeps one window.
    auto follow = prepare_segments(std::vector{seg(0, 10000, 2, 0.5, 0.5, 0, ZoomMode::Follow)});
    std::vector<double> asked;
    auto drifting = [&](double t) {
        asked.push_back(t);
        return std::optional<Point>(Point{0.5 + t * 1e-9, 0.5});
    };
    FrameWindows slow = frame_windows(follow, drifting, 5000, 1.0, MotionBlur::On, 1.0, 50, 1000.0);
    EXPECT_EQ(slow.count, 1u);
    EXPECT_EQ(asked, (std::vector<double>{5000, 5000 - 20.0 / 3.0, 5000 + 20.0 / 3.0}));
    auto fast = [](double t) { return std::optional<Point>(Point{0.5, 0.4 + (t - 5000.0) * 1e-4}); };
    EXPECT_EQ(frame_windows(follow, fast, 5000, 1.0, MotionBlur::On, 1.0, 50, 1000.0).count, 3u);
}

TEST(ZoomWindowOuter, CentredOnTheWindowAndKeptInside) {
    using compositor::zoom_window;
    // Same size as the base: unchanged even partly outside the frame.
    expect_window(zoom_window({-0.2, 0.5, 1, 1}, 1, 1), {-0.2, 0.5, 1, 1});
    expect_window(zoom_window({0.1, 0.3, 1, 0.75}, 1, 0.75), {0.1, 0.3, 1, 0.75});
    // A zoomed window: the base-sized window around its centre.
    expect_window(zoom_window({0.25, 0.25, 0.5, 0.5}, 1, 1), {0, 0, 1, 1});
    expect_window(zoom_window({0.5, 0.1, 0.25, 0.25}, 0.5, 0.5), {0.375, 0, 0.5, 0.5});
    expect_window(zoom_window({0.7, 0.7, 0.25, 0.25}, 0.5, 0.5), {0.5, 0.5, 0.5, 0.5});
}

}  // namespace
}  // namespace velquin::render::zoom
