// The cursor: interpolation and smoothing of the track, the point mapping,
// the click pulse, the idle fade and the worked sizes of ripples and cursor.
#include <gtest/gtest.h>

#include <cmath>

#include "frames.hpp"
#include "render/effects/cursor_render.hpp"

namespace velquin::render::cursor_render {
namespace {

using test::Image;

// A 1920 x 1080 source shown at one output pixel per source pixel.
ContentMapping one_to_one() {
    ContentMapping m;
    m.window = {0.0, 0.0, 1.0, 1.0};
    m.rect = {0.0, 0.0, 1920.0, 1080.0};
    m.transform = camera_operator::CardTransform{{960.0, 540.0}, {960.0, 540.0}, 1.0, 1.0, 0.0};
    return m;
}

TEST(SmoothWeights, AreTheGaussianOfSeventeenSteps) {
    const SmoothWeights& w = smooth_weights();
    EXPECT_EQ(w.w[8], 1.0);
    EXPECT_NEAR(w.w[0], 0.135335, 1e-6);
    EXPECT_EQ(w.w[0], w.w[16]);
    EXPECT_NEAR(w.sum, 9.694373, 1e-6);
}

TEST(RawCursor, InterpolatesBetweenSamplesAndHoldsAtTheEnds) {
    const std::vector<CursorSample> s = {{100, 0.1, 0.2}, {200, 0.3, 0.6}, {200, 0.5, 0.5}, {400, 0.9, 0.1}};
    EXPECT_FALSE(raw_cursor_at({}, 5.0).has_value());
    EXPECT_EQ(*raw_cursor_at(s, 0.0), (Point{0.1, 0.2}));
    EXPECT_EQ(*raw_cursor_at(s, 100.0), (Point{0.1, 0.2}));
    EXPECT_EQ(*raw_cursor_at(s, 1e9), (Point{0.9, 0.1}));
    auto mid = *raw_cursor_at(s, 150.0);
    EXPECT_DOUBLE_EQ(mid.x, 0.2);
    EXPECT_DOUBLE_EQ(mid.y, 0.4);
    auto late = *raw_cursor_at(s, 300.0);
    EXPECT_DOUBLE_EQ(late.x, 0.7);
    // Equal neighbouring times never divide by zero.
    const std::vector<CursorSample> same = {{50, 0.0, 0.0}, {60, 0.2, 0.2}, {60, 0.4, 0.4}, {60, 0.6, 0.6}, {70, 1.0, 1.0}};
    for (double t : {59.0, 60.0, 60.5, 61.0}) {
        auto p = raw_cursor_at(same, t);
        ASSERT_TRUE(p);
        EXPECT_TRUE(std::isfinite(p->x) && std::isfinite(p->y)) << t;
    }
}

TEST(SmoothCursor, WindowFollowsTheSmoothingAndEasesIntoTheEnds) {
    const std::vector<CursorSample> one = {{500, 0.25, 0.75}};
    for (double sm : {0.0, 0.5, 1.0}) {
        EXPECT_DOUBLE_EQ(smooth_cursor_at(one, 123.0, sm)->x, 0.25);
        EXPECT_DOUBLE_EQ(smooth_cursor_at(one, 123.0, sm)->y, 0.75);
    }
    EXPECT_FALSE(smooth_cursor_at({}, 0.0, 0.5).has_value());

    // A step from 0 to 1 at 1000 ms.
    const std::vector<CursorSample> step = {{0, 0.0, 0.0}, {999, 0.0, 0.0}, {1000, 1.0, 1.0}, {5000, 1.0, 1.0}};
    // Below 1/320 the raw position.
    EXPECT_EQ(*smooth_cursor_at(step, 999.5, 0.003), *raw_cursor_at(step, 999.5));
    EXPECT_EQ(*smooth_cursor_at(step, 999.5, std::nan("")), *raw_cursor_at(step, 999.5));
    // smoothing 0.5: +-160 ms in steps of 20 ms; far from the step the result
    // is the plateau, at the step about one half.
    EXPECT_EQ(smooth_cursor_at(step, 700.0, 0.5)->x, 0.0);
    EXPECT_NEAR(smooth_cursor_at(step, 1000.0, 0.5)->x, 0.5, 0.06);
    EXPECT_EQ(smooth_cursor_at(step, 1161.0, 0.5)->x, 1.0);
    EXPECT_LT(smooth_cursor_at(step, 1150.0, 0.5)->x, 1.0);
    // Above 1 acts as 1 (+-320 ms).
    EXPECT_EQ(*smooth_cursor_at(step, 1250.0, 7.0), *smooth_cursor_at(step, 1250.0, 1.0));
    EXPECT_LT(smooth_cursor_at(step, 1250.0, 1.0)->x, 1.0);
    // The weighted sum written out for one instant.
    const SmoothWeights& w = smooth_weights();
    double sx = 0.0;
    for (int i = -8; i <= 8; ++i) sx += w.w[i + 8] * raw_cursor_at(step, 1010.0 + i * 20.0)->x;
    EXPECT_EQ(smooth_cursor_at(step, 1010.0, 0.5)->x, sx / w.sum);
}

TEST(ContentMapping, DrawsAFifthBeyondTheWindowButNothingBeyondWhileTilted) {
    ContentMapping m;
    m.window = {0.25, 0.25, 0.5, 0.5};
    m.rect = {100.0, 50.0, 400.0, 300.0};
    auto p = m.map({0.5, 0.5});
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (Point{300.0, 200.0}));
    // 10 % of the window outside: u = -0.1.
    EXPECT_TRUE(m.map({0.2, 0.5}).has_value());
    EXPECT_TRUE(m.map({0.25 - 0.5 * 0.2, 0.5}).has_value());
    EXPECT_FALSE(m.map({0.25 - 0.5 * 0.21, 0.5}).has_value());
    EXPECT_FALSE(m.map({std::nan(""), 0.5}).has_value());
    m.warp = cinematic::CineWarp{{300.0, 200.0}, 0.0, 1.0, 320.0, 1.0};
    EXPECT_FALSE(m.map({0.2, 0.5}).has_value());
    EXPECT_TRUE(m.map({0.25, 0.75}).has_value());
    // Warp then transform: a half turn about the pivot with scale 2.
    m.warp = cinematic::CineWarp{{300.0, 200.0}, std::sin(0.3), std::cos(0.3), 320.0, 0.9};
    m.transform = camera_operator::CardTransform{{300.0, 200.0}, {310.0, 190.0}, 2.0, -1.0, 0.0};
    const Point warped = m.warp->map({500.0, 350.0});
    const Point q = *m.map({0.75, 0.75});
    EXPECT_DOUBLE_EQ(q.x, 310.0 - 2.0 * (warped.x - 300.0));
    EXPECT_DOUBLE_EQ(q.y, 190.0 - 2.0 * (warped.y - 200.0));
}

TEST(PressScale, PulsesForThreeHundredFiftyMilliseconds) {
    const std::vector<ClickEvent> one = {test::click(1000, 0.5, 0.5)};
    EXPECT_EQ(press_scale_at(one, 999.0), 1.0);
    EXPECT_EQ(press_scale_at(one, 1000.0), 1.0);
    EXPECT_NEAR(press_scale_at(one, 1087.5), 1.241, 1e-3);
    EXPECT_NEAR(press_scale_at(one, 1175.0), 1.0, 1e-12);
    EXPECT_NEAR(press_scale_at(one, 1262.5), 0.931, 1e-3);
    EXPECT_EQ(press_scale_at(one, 1350.0), 1.0);
    double hi = 0.0, lo = 2.0, t_hi = 0.0, t_lo = 0.0;
    for (double t = 1000.0; t < 1350.0; t += 0.5) {
        const double v = press_scale_at(one, t);
        if (v > hi) hi = v, t_hi = t;
        if (v < lo) lo = v, t_lo = t;
    }
    EXPECT_NEAR(hi, 1.26, 0.005);
    EXPECT_NEAR(t_hi, 1066.0, 2.0);
    EXPECT_NEAR(lo, 0.925, 0.005);
    EXPECT_NEAR(t_lo, 1241.0, 2.0);
    // Many overlapping clicks in the dip never go below 0.6.
    std::vector<ClickEvent> many(20, test::click(1000, 0.5, 0.5));
    EXPECT_EQ(press_scale_at(many, 1241.0), 0.6);
}

TEST(IdleAlpha, FadesTwoSecondsAfterTheLastActivity) {
    const std::vector<CursorSample> s = {{0, 0.1, 0.1}, {500, 0.2, 0.2}, {1000, 0.3, 0.3},
                                         {2000, 0.3, 0.3}, {4000, 0.3, 0.3}};
    EXPECT_EQ(idle_alpha_at({}, {}, 5000.0), 1.0);
    EXPECT_EQ(idle_alpha_at(s, {}, 0.0), 1.0);
    EXPECT_EQ(idle_alpha_at(s, {}, 3000.0), 1.0);
    EXPECT_DOUBLE_EQ(idle_alpha_at(s, {}, 3300.0), 0.5);
    EXPECT_EQ(idle_alpha_at(s, {}, 3600.0), 0.0);
    EXPECT_EQ(idle_alpha_at(s, {}, 9000.0), 0.0);
    // A click, or the end of a drag, at or before t restarts the count.
    const std::vector<ClickEvent> click = {test::click(3000, 0.3, 0.3)};
    EXPECT_EQ(idle_alpha_at(s, click, 3600.0), 1.0);
    EXPECT_DOUBLE_EQ(idle_alpha_at(s, click, 5300.0), 0.5);
    ClickEvent drag{1500, 0.3, 0.3, ClickButton::Left, true, 2500, 0.31, 0.31};
    EXPECT_DOUBLE_EQ(idle_alpha_at(s, std::vector<ClickEvent>{drag}, 4800.0), 0.5);
    EXPECT_EQ(idle_alpha_at(s, std::vector<ClickEvent>{drag}, 2400.0), 1.0);
    // Never moving: counted from the first sample.
    const std::vector<CursorSample> still = {{100, 0.5, 0.5}, {900, 0.5, 0.5}};
    EXPECT_DOUBLE_EQ(idle_alpha_at(still, {}, 2400.0), 0.5);
}

TEST(CursorSizes, WorkedSizesOfRippleAndCursor) {
    const ContentMapping m = one_to_one();
    EXPECT_DOUBLE_EQ(magnification(m, 1080.0), 1.0);
    EXPECT_NEAR(cursor_size(m, 1920.0, 1080.0, 1.0), 45.36, 1e-9);
    EXPECT_NEAR(std::max(0.045 * cursor_size(m, 1920.0, 1080.0, 1.0), 1.0), 2.04, 0.005);
    // The ripple at its press instant is a disc of 0.2 R = 11.88 pixels; at
    // u = 0.5 its radius is 0.9 R = 53.46 with a ring 5.94 pixels wide.
    Image img = test::solid(1920, 1080, 0, 0, 0);
    const std::vector<ClickEvent> clicks = {test::click(1000, 0.5, 0.5)};
    draw_ripples(img.rgba, 1920, 1080, m, clicks, 1920.0, 1080.0, 1250.0);
    auto lit = [&](double dx) { return test::px(img, static_cast<size_t>(960.0 + dx), 540)[0]; };
    // Ring band 53.46 +- 2.97: fully covered, opacity 0.5 * 0.5 over the disc.
    EXPECT_GT(lit(53.0), lit(40.0));
    EXPECT_GT(lit(55.0), 0);
    EXPECT_EQ(lit(53.46 + 2.97 + 1.0), 0);
    EXPECT_GT(lit(40.0), 0);  // the disc
    Image first = test::solid(1920, 1080, 0, 0, 0);
    draw_ripples(first.rgba, 1920, 1080, m, clicks, 1920.0, 1080.0, 1000.0);
    EXPECT_GT(test::px(first, 960 + 11, 540)[0], 0);
    EXPECT_EQ(test::px(first, 960 + 11 + 4, 540)[0], 0);
    // Exactly 500 ms old: no ripple.
    Image gone = test::solid(1920, 1080, 0, 0, 0);
    draw_ripples(gone.rgba, 1920, 1080, m, clicks, 1920.0, 1080.0, 1500.0);
    EXPECT_EQ(test::count_changed(gone, test::solid(1920, 1080, 0, 0, 0)), 0u);
}

TEST(DrawCursor, NothingWhenTransparentUnmappedOrTooSmall) {
    const ContentMapping m = one_to_one();
    const Image bg = test::solid(64, 64, 9, 9, 9);
    struct Case {
        Point pos;
        double size;
        double opacity;
        bool drawn;
    };
    // On a 64 x 64 source a size factor of 1 gives 2.688 pixels: too small.
    const Case cases[] = {{{0.5, 0.5}, 2.0, 1.0, true},   {{0.5, 0.5}, 1.0, 1.0, false},
                          {{0.5, 0.5}, 2.0, 0.0, false},  {{0.5, 0.5}, 2.0, -1.0, false},
                          {{1.3, 0.5}, 2.0, 1.0, false},  {{0.5, 0.5}, std::nan(""), 1.0, false}};
    ContentMapping small = m;
    small.rect = {0.0, 0.0, 64.0, 64.0};
    for (const Case& c : cases) {
        for (CursorTheme theme : {CursorTheme::Arrow, CursorTheme::ArrowLight, CursorTheme::Dot, CursorTheme::Ring}) {
            Image img = bg;
            draw_cursor(img.rgba, 64, 64, small, theme, 64.0, 64.0, c.pos, c.size, c.opacity);
            EXPECT_EQ(test::count_changed(img, bg) > 0, c.drawn) << int(theme) << " " << c.size;
        }
    }
}

}  // namespace
}  // namespace velquin::render::cursor_render
