// Coverage of the drawing primitives on small frames: the stated examples
// as exact pixel values, the alpha and clipping rules, and hostile geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "render/draw.hpp"

namespace velquin::render::draw {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A black frame whose alpha bytes hold 7, so drawn pixels (alpha 255) stand out.
struct Frame {
    size_t w, h;
    std::vector<uint8_t> px;
    Frame(size_t w_, size_t h_) : w(w_), h(h_), px(w_ * h_ * 4, 0) {
        for (size_t i = 3; i < px.size(); i += 4) px[i] = 7;
    }
    std::span<uint8_t> span() { return px; }
    uint8_t r(size_t x, size_t y) const { return px[(y * w + x) * 4]; }
    uint8_t a(size_t x, size_t y) const { return px[(y * w + x) * 4 + 3]; }
};

const Paint kWhite{{255, 255, 255}, 1.0};

// White over black at coverage c gives round(255 c), halves away from zero.
uint8_t level(double c) { return static_cast<uint8_t>(std::round(255.0 * c)); }

TEST(FillRoundRect, FractionalEdgesCoverThreeQuarters) {
    // Spans x = 10.25 .. 20.75: columns 10 and 20 at 0.75, 11..19 full, on
    // rows away from the top and bottom; for every radius of 0.5 or more.
    for (double radius : {0.5, 1.0, 3.0, 100.0}) {
        SCOPED_TRACE(radius);
        Frame f(32, 24);
        fill_round_rect(f.span(), f.w, f.h, 10.25, 2.0, 10.5, 20.0, radius, kWhite);
        EXPECT_EQ(f.r(9, 12), 0);
        EXPECT_EQ(f.a(9, 12), 7);
        EXPECT_EQ(f.r(10, 12), level(0.75));
        for (size_t x = 11; x <= 19; ++x) EXPECT_EQ(f.r(x, 12), 255) << x;
        EXPECT_EQ(f.r(20, 12), level(0.75));
        EXPECT_EQ(f.r(21, 12), 0);
        EXPECT_EQ(f.a(20, 12), 255);
    }
}

TEST(FillRoundRect, RadiusHalfOrMoreCoversTheInteriorOfAnAlignedRect) {
    Frame f(32, 24);
    fill_round_rect(f.span(), f.w, f.h, 4.0, 4.0, 20.0, 10.0, 0.5, kWhite);
    for (size_t y = 0; y < f.h; ++y) {
        for (size_t x = 0; x < f.w; ++x) {
            bool inside = x >= 4 && x < 24 && y >= 4 && y < 14;
            EXPECT_EQ(f.r(x, y), inside ? 255 : 0) << x << "," << y;
        }
    }
}

TEST(FillRoundRect, OversizedRadiusIsLimitedToTheSmallerHalfSide) {
    Frame pill(48, 24), limited(48, 24);
    fill_round_rect(pill.span(), pill.w, pill.h, 6.3, 4.6, 30.0, 12.0, 1000.0, kWhite);
    fill_round_rect(limited.span(), limited.w, limited.h, 6.3, 4.6, 30.0, 12.0, 6.0, kWhite);
    EXPECT_EQ(pill.px, limited.px);

    // A NaN radius takes the same limit.
    Frame nan_radius(48, 24);
    fill_round_rect(nan_radius.span(), nan_radius.w, nan_radius.h, 6.3, 4.6, 30.0, 12.0, kNaN,
                    kWhite);
    EXPECT_EQ(nan_radius.px, limited.px);

    // A square with the radius at its half side is the circle.
    Frame square(32, 32), circle(32, 32);
    fill_round_rect(square.span(), 32, 32, 5.7, 6.2, 20.0, 20.0, 50.0, kWhite);
    fill_circle(circle.span(), 32, 32, 15.7, 16.2, 10.0, kWhite);
    EXPECT_EQ(square.px, circle.px);
    EXPECT_EQ(square.r(15, 16), 255);
    EXPECT_EQ(square.r(5, 6), 0);
}

TEST(FillCircle, SmallRadiiPaintOnlyNearTheCentre) {
    struct Case {
        double cx, cy, r;
        std::vector<std::pair<std::pair<size_t, size_t>, double>> pixels;  // others untouched
    };
    const Case cases[] = {
        // Centre on a pixel centre: only that pixel, at 0.3 + 0.5.
        {10.5, 10.5, 0.3, {{{10, 10}, 0.8}}},
        // Centre on a pixel edge: two pixels at distance 0.5 get 0.3.
        {10.0, 10.5, 0.3, {{{9, 10}, 0.3}, {{10, 10}, 0.3}}},
        // Centre on a pixel corner: four at distance 0.707 get 0.093.
        {10.0, 10.0, 0.3,
         {{{9, 9}, 0.8 - std::sqrt(0.5)},
          {{10, 9}, 0.8 - std::sqrt(0.5)},
          {{9, 10}, 0.8 - std::sqrt(0.5)},
          {{10, 10}, 0.8 - std::sqrt(0.5)}}},
        // r = 0.5 has no fully covered core: the centre pixel gets exactly 1.
        {10.5, 10.5, 0.5, {{{10, 10}, 1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy << " r " << c.r);
        Frame f(20, 20);
        fill_circle(f.span(), f.w, f.h, c.cx, c.cy, c.r, kWhite);
        size_t painted = 0;
        for (size_t y = 0; y < f.h; ++y) {
            for (size_t x = 0; x < f.w; ++x) painted += f.a(x, y) == 255;
        }
        EXPECT_EQ(painted, c.pixels.size());
        for (const auto& [xy, cov] : c.pixels) {
            EXPECT_EQ(f.r(xy.first, xy.second), level(cov)) << xy.first << "," << xy.second;
            EXPECT_EQ(f.a(xy.first, xy.second), 255);
        }
    }
}

TEST(FillCircle, NonPositiveRadiusDrawsNothing) {
    for (double r : {0.0, -3.0, kNaN}) {
        Frame f(16, 16);
        const auto before = f.px;
        fill_circle(f.span(), f.w, f.h, 8.0, 8.0, r, kWhite);
        stroke_circle(f.span(), f.w, f.h, 8.0, 8.0, r, 2.0, kWhite);
        EXPECT_EQ(f.px, before) << r;
    }
    Frame f(16, 16);
    const auto before = f.px;
    stroke_circle(f.span(), f.w, f.h, 8.0, 8.0, 5.0, 0.0, kWhite);
    stroke_circle(f.span(), f.w, f.h, 8.0, 8.0, 5.0, -1.0, kWhite);
    EXPECT_EQ(f.px, before);
}

TEST(StrokeCircle, RingLeavesItsHoleAndCoversItsBand) {
    Frame f(40, 40);
    // Ring centre line r = 10, width 4: band 8..12 from the centre.
    stroke_circle(f.span(), f.w, f.h, 20.5, 20.5, 10.0, 4.0, kWhite);
    EXPECT_EQ(f.a(20, 20), 7);      // centre: hole
    EXPECT_EQ(f.r(20 + 5, 20), 0);  // distance 5: hole
    EXPECT_EQ(f.r(20 + 10, 20), 255);
    EXPECT_EQ(f.r(20 + 9, 20), 255);
    EXPECT_EQ(f.r(20 + 11, 20), 255);
    EXPECT_EQ(f.r(20, 20 - 12), level(0.5));  // on the outer edge line
    EXPECT_EQ(f.r(20 + 8, 20), level(0.5));   // on the inner edge line
    EXPECT_EQ(f.a(20 + 13, 20), 7);

    // A ring wider than its diameter has no hole.
    Frame g(40, 40);
    stroke_circle(g.span(), g.w, g.h, 20.5, 20.5, 2.0, 10.0, kWhite);
    EXPECT_EQ(g.r(20, 20), 255);
    EXPECT_EQ(g.r(20 + 6, 20), 255);
    EXPECT_EQ(g.r(20 + 7, 20), level(0.5));
}

TEST(StrokeLine, CoincidentEndsDrawTheDotOfHalfTheWidth) {
    for (double width : {1.0, 2.5, 6.0}) {
        Frame dot(32, 32), circle(32, 32);
        stroke_line(dot.span(), 32, 32, 15.3, 12.7, 15.3, 12.7, width, kWhite);
        fill_circle(circle.span(), 32, 32, 15.3, 12.7, width / 2.0, kWhite);
        EXPECT_EQ(dot.px, circle.px) << width;
    }
}

TEST(StrokeLine, CapsuleCoverageAlongAndAcrossTheSegment) {
    Frame f(32, 16);
    // Horizontal segment on the centre line of row 8, width 3: rows 7..9
    // full, rows 6 and 10 at 0 (distance 1.5 from a half width of 1.5 gives
    // 0.5) and the caps round off past the ends.
    stroke_line(f.span(), f.w, f.h, 5.5, 8.5, 25.5, 8.5, 3.0, kWhite);
    for (size_t x = 5; x <= 25; ++x) {
        EXPECT_EQ(f.r(x, 8), 255) << x;
        EXPECT_EQ(f.r(x, 7), 255) << x;
        EXPECT_EQ(f.r(x, 9), 255) << x;
        EXPECT_EQ(f.r(x, 6), level(0.0)) << x;
    }
    EXPECT_EQ(f.r(27, 8), level(0.0));  // cap: distance 2 > 1.5 + 0.5
    EXPECT_EQ(f.r(26, 8), 255);         // cap: distance 1
    EXPECT_EQ(f.r(4, 8), 255);

    // Width 0 still paints the pixels the segment passes through at half
    // weight: 127.5 rounds away from zero to 128.
    Frame z(32, 16);
    stroke_line(z.span(), z.w, z.h, 5.5, 8.5, 25.5, 8.5, 0.0, kWhite);
    EXPECT_EQ(z.r(10, 8), 128);
    EXPECT_EQ(z.a(10, 7), 7);
}

TEST(FillPolygon, SampleCountsAndTheEvenOddRule) {
    // Two points draw nothing.
    {
        Frame f(16, 16);
        const auto before = f.px;
        const Point line[] = {{1, 1}, {14, 14}};
        fill_polygon(f.span(), f.w, f.h, line, kWhite);
        EXPECT_EQ(f.px, before);
    }
    // An aligned square covers whole pixels; half-pixel edges get 8 of 16.
    {
        Frame f(16, 16);
        const Point sq[] = {{2, 2}, {10, 2}, {10, 8}, {2, 8}};
        fill_polygon(f.span(), f.w, f.h, sq, kWhite);
        EXPECT_EQ(f.r(2, 2), 255);
        EXPECT_EQ(f.r(9, 7), 255);
        EXPECT_EQ(f.a(10, 7), 7);
        EXPECT_EQ(f.a(1, 2), 7);
        Frame g(16, 16);
        const Point half[] = {{2.5, 2}, {10, 2}, {10, 8.5}, {2.5, 8.5}};
        fill_polygon(g.span(), g.w, g.h, half, kWhite);
        EXPECT_EQ(g.r(2, 4), level(0.5));
        EXPECT_EQ(g.r(5, 8), level(0.5));
        EXPECT_EQ(g.r(2, 8), level(0.25));
        EXPECT_EQ(g.r(5, 5), 255);
    }
    // A pentagram's centre has two crossings on each side: even, empty.
    {
        Frame f(40, 40);
        std::vector<Point> star;
        for (int i = 0; i < 5; ++i) {
            double ang = -M_PI / 2.0 + i * 4.0 * M_PI / 5.0;
            star.push_back({20.0 + 18.0 * std::cos(ang), 20.0 + 18.0 * std::sin(ang)});
        }
        fill_polygon(f.span(), f.w, f.h, star, kWhite);
        EXPECT_EQ(f.a(20, 20), 7);
        EXPECT_EQ(f.r(20, 8), 255);  // the top point
        EXPECT_EQ(f.r(20, 12), 255);
    }
    // A bow tie: both wings filled, their crossing point thin.
    {
        Frame f(40, 20);
        const Point bow[] = {{2, 2}, {38, 18}, {38, 2}, {2, 18}};
        fill_polygon(f.span(), f.w, f.h, bow, kWhite);
        EXPECT_EQ(f.r(5, 10), 255);
        EXPECT_EQ(f.r(35, 10), 255);
        EXPECT_EQ(f.a(20, 4), 7);
        EXPECT_EQ(f.a(20, 16), 7);
    }
}

TEST(Paint, AlphaScalesTheWeightAndIsClampedPerPixel) {
    // Rect edge column at coverage 0.75 (see above).
    auto draw = [](double alpha) {
        Frame f(32, 24);
        fill_round_rect(f.span(), f.w, f.h, 10.25, 2.0, 10.5, 20.0, 1.0,
                        Paint{{200, 100, 50}, alpha});
        return f;
    };
    Frame zero = draw(0.0);
    EXPECT_EQ(zero.px, Frame(32, 24).px);
    Frame neg = draw(-1.0);
    EXPECT_EQ(neg.px, Frame(32, 24).px);

    Frame two = draw(2.0);
    EXPECT_EQ(two.r(10, 12), 200);  // 0.75 * 2 capped at 1
    EXPECT_EQ(two.px[(12 * 32 + 10) * 4 + 1], 100);

    Frame half = draw(0.5);
    EXPECT_EQ(half.r(15, 12), 100);                  // 200 * 0.5
    EXPECT_EQ(half.px[(12 * 32 + 15) * 4 + 2], 25);  // 50 * 0.5
    EXPECT_EQ(half.r(10, 12), 75);                   // 200 * 0.375
    EXPECT_EQ(half.px[(12 * 32 + 10) * 4 + 2], 19);  // 18.75
    EXPECT_EQ(half.a(10, 12), 255);

    // The destination's colour is blended towards the paint, not replaced.
    Frame grey(8, 8);
    for (size_t i = 0; i < grey.px.size(); i += 4) grey.px[i] = 100;
    fill_circle(grey.span(), 8, 8, 4.0, 4.0, 3.0, Paint{{255, 0, 0}, 0.5});
    EXPECT_EQ(grey.r(4, 4), 178);  // 100 + 155 * 0.5 = 177.5
}

TEST(Clipping, ShapesBeyondTheFrameAndShortBuffersNeverWriteOutside) {
    const size_t w = 24, h = 16;
    const size_t full = w * h * 4;
    for (size_t len : {full, full - 5, size_t{3 * w * 4 + 2}, size_t{0}}) {
        SCOPED_TRACE(len);
        std::vector<uint8_t> mem(full + 64, 0xAB);
        std::span<uint8_t> frame(mem.data(), len);
        const Paint p{{1, 2, 3}, 1.0};
        fill_round_rect(frame, w, h, -50.0, -50.0, 200.0, 200.0, 4.0, p);
        fill_circle(frame, w, h, 20.0, 14.0, 30.0, p);
        stroke_circle(frame, w, h, -3.0, -3.0, 10.0, 5.0, p);
        stroke_line(frame, w, h, -100.0, 5.0, 100.0, 50.0, 7.0, p);
        const Point tri[] = {{-10, -10}, {60, 4}, {4, 60}};
        fill_polygon(frame, w, h, tri, p);
        // Every whole pixel inside the sequence was painted (alpha 255);
        // everything from the first incomplete pixel on is untouched.
        size_t whole = len / 4 * 4;
        for (size_t i = 0; i < whole; i += 4) {
            ASSERT_EQ(mem[i + 3], 255) << i;
        }
        for (size_t i = whole; i < mem.size(); ++i) {
            ASSERT_EQ(mem[i], 0xAB) << i;
        }
    }
}

TEST(Clipping, ShapesEntirelyOutsideOrWithHostileGeometryDrawNothing) {
    Frame f(16, 16);
    const auto before = f.px;
    auto s = f.span();
    fill_round_rect(s, 16, 16, -30.0, 2.0, 10.0, 10.0, 2.0, kWhite);
    fill_round_rect(s, 16, 16, 17.0, 2.0, 10.0, 10.0, 2.0, kWhite);
    fill_round_rect(s, 16, 16, kNaN, 2.0, 10.0, 10.0, 2.0, kWhite);
    fill_round_rect(s, 16, 16, 2.0, 2.0, kNaN, 10.0, 2.0, kWhite);
    fill_round_rect(s, 16, 16, 2.0, 2.0, -10.0, 10.0, 2.0, kWhite);
    fill_round_rect(s, 16, 16, kInf, 2.0, 10.0, 10.0, 2.0, kWhite);
    fill_round_rect(s, 16, 16, -kInf, 2.0, 10.0, 10.0, 2.0, kWhite);
    fill_circle(s, 16, 16, 40.0, 40.0, 5.0, kWhite);
    fill_circle(s, 16, 16, kNaN, 8.0, 5.0, kWhite);
    fill_circle(s, 16, 16, kInf, 8.0, 5.0, kWhite);
    stroke_circle(s, 16, 16, 8.0, kNaN, 5.0, 1.0, kWhite);
    stroke_circle(s, 16, 16, 8.0, 8.0, 5.0, kNaN, kWhite);
    stroke_line(s, 16, 16, kNaN, 3.0, 10.0, 3.0, 2.0, kWhite);
    stroke_line(s, 16, 16, 3.0, 3.0, 10.0, 3.0, kNaN, kWhite);
    stroke_line(s, 16, 16, -kInf, 3.0, kInf, 3.0, 2.0, kWhite);
    const Point nans[] = {{kNaN, kNaN}, {kNaN, 1}, {3, kNaN}};
    fill_polygon(s, 16, 16, nans, kWhite);
    const Point far[] = {{100, 100}, {120, 100}, {110, 130}};
    fill_polygon(s, 16, 16, far, kWhite);
    fill_circle(s, 16, 16, 8.0, 8.0, 5.0, Paint{{255, 255, 255}, kNaN});
    EXPECT_EQ(f.px, before);
    // Zero-sized frames are fine too.
    fill_round_rect({}, 0, 0, 0.0, 0.0, 10.0, 10.0, 1.0, kWhite);
    fill_polygon({}, 0, 0, far, kWhite);
}

}  // namespace
}  // namespace velquin::render::draw
