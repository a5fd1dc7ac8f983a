// Text in the carried typeface: the font's metrics, the 32-bit layout rule of
// measure_text, sub-pixel placement, clipping at the frame's edges and sizes
// that must draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "frames.hpp"
#include "render/glyph_raster.hpp"
#include "render/text.hpp"

namespace velquin::render::draw {
namespace {

using test::carried_face;
using test::Image;

TEST(CarriedFont, IsInterWithTheExpectedMetricsAndNoLegacyKerning) {
    const Typeface& f = carried_face();
    EXPECT_EQ(f.units_per_em(), 2048);
    EXPECT_EQ(f.ascender(), 1984);
    EXPECT_EQ(f.descender(), -494);
    const uint32_t a = f.glyph(U'A'), v = f.glyph(U'V');
    EXPECT_NE(a, 0u);
    EXPECT_NE(v, 0u);
    EXPECT_EQ(f.kerning(a, v), 0);
    EXPECT_EQ(f.kerning(f.glyph(U'T'), f.glyph(U'o')), 0);
    EXPECT_EQ(f.glyph(U'\u4E00'), 0u);  // no CJK in the font
    EXPECT_FALSE(f.outline(f.glyph(U' ')).has_value());
    auto h = f.outline(f.glyph(U'H'));
    ASSERT_TRUE(h.has_value());
    EXPECT_GT(h->x_max, h->x_min);
    EXPECT_EQ(h->y_min, 0.0);  // sits on the baseline
}

TEST(CarriedFont, IsTheAssetFileBuiltIntoTheProgram) {
    std::ifstream in(std::string(VELQUIN_SOURCE_DIR) + "/assets/InterVariable.ttf", std::ios::binary);
    ASSERT_TRUE(in);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto carried = carried_font_bytes();
    ASSERT_EQ(carried.size(), file.size());
    EXPECT_TRUE(std::equal(carried.begin(), carried.end(), file.begin()));
}

TEST(Typeface, BytesThatAreNoFontGiveAnError) {
    const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
    auto r = Typeface::parse(junk);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(err_str(r.error()).find("reading font"), std::string::npos);
    EXPECT_FALSE(Typeface::parse({}).has_value());
}

// The layout rule written out: 32-bit floats, advance of the first glyph, then
// kerning and advance of each further one.
float layout_width(const Typeface& f, std::u32string_view text, float px) {
    const float s = px / static_cast<float>(f.ascender() - f.descender());
    uint32_t prev = f.glyph(text[0]);
    float w = static_cast<float>(f.advance(prev)) * s;
    for (size_t i = 1; i < text.size(); ++i) {
        uint32_t g = f.glyph(text[i]);
        w += static_cast<float>(f.kerning(prev, g)) * s + static_cast<float>(f.advance(g)) * s;
        prev = g;
    }
    return w;
}

TEST(MeasureText, FollowsTheThirtyTwoBitLayoutRule) {
    const Typeface& f = carried_face();
    EXPECT_EQ(measure_text(f, "", 24.0f), 0.0);
    const float s = 24.0f / 2478.0f;
    EXPECT_EQ(measure_text(f, "A", 24.0f),
              static_cast<double>(static_cast<float>(f.advance(f.glyph(U'A'))) * s));
    // No kerning: "AV" is the sum of the two advances.
    const double a = measure_text(f, "A", 24.0f), v = measure_text(f, "V", 24.0f);
    EXPECT_EQ(measure_text(f, "AV", 24.0f), static_cast<double>(static_cast<float>(a) + static_cast<float>(v)));
    struct Case {
        const char* utf8;
        std::u32string_view scalars;
        float px;
    };
    const Case cases[] = {
        {"Hello, world", U"Hello, world", 41.04f},
        {"\xE2\x8C\x98\xE2\x87\xA7K", U"\u2318\u21E7K", 29.7f},
        {"two\nlines", U"two\nlines", 17.3f},  // a line feed is one more glyph
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", U"caf\u00E9 \U0001F600", 12.0f},
        {"bad\xFF" "byte", U"bad\uFFFDbyte", 20.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(measure_text(f, c.utf8, c.px), static_cast<double>(layout_width(f, c.scalars, c.px)))
            << c.utf8;
    }
}

Image text_frame(double x, double y, float px, double alpha, const char* text = "Hxg",
                 size_t w = 80, size_t h = 40) {
    Image img = test::solid(w, h, 20, 30, 40);
    draw_text(img.rgba, w, h, carried_face(), text, x, y, px, Paint{{255, 255, 255}, alpha});
    return img;
}

TEST(DrawText, WholePixelShiftsMoveThePixelsAndHalfPixelsChangeTheEdges) {
    const Image a = text_frame(10.0, 28.0, 24.0f, 1.0);
    const Image b = text_frame(11.0, 28.0, 24.0f, 1.0);
    const Image c = text_frame(10.5, 28.0, 24.0f, 1.0);
    ASSERT_GT(test::count_changed(a, test::solid(80, 40, 20, 30, 40)), 50u);
    for (size_t y = 0; y < 40; ++y) {
        for (size_t x = 0; x + 1 < 80; ++x) {
            ASSERT_EQ(0, std::memcmp(test::px(a, x, y), test::px(b, x + 1, y), 4)) << x << "," << y;
        }
    }
    EXPECT_GT(test::count_changed(a, c), 10u);
    EXPECT_GT(test::count_changed(b, c), 10u);
}

TEST(DrawText, OpacityScalesTheWeightOfFullyCoveredPixels) {
    const Image full = text_frame(10.0, 30.0, 30.0f, 1.0, "H");
    const Image half = text_frame(10.0, 30.0, 30.0f, 0.5, "H");
    size_t checked = 0;
    for (size_t y = 0; y < 40; ++y) {
        for (size_t x = 0; x < 80; ++x) {
            const uint8_t* f = test::px(full, x, y);
            if (f[0] != 255 || f[1] != 255 || f[2] != 255) continue;
            // The stems are whole pixels wide: covered exactly, weight 0.5.
            const uint8_t* h = test::px(half, x, y);
            EXPECT_EQ(h[0], 138);  // 20 + 235 * 0.5 = 137.5, rounded away from zero
            EXPECT_EQ(h[1], 143);
            EXPECT_EQ(h[2], 148);
            EXPECT_EQ(h[3], 255);
            ++checked;
        }
    }
    EXPECT_GT(checked, 20u);
}

TEST(DrawText, LineFeedIsAGlyphOnTheSameBaseline) {
    const Image img = text_frame(4.0, 24.0, 20.0f, 1.0, "ab\ncd");
    const Image bg = test::solid(80, 40, 20, 30, 40);
    size_t below = 0;
    for (size_t y = 24 + 6; y < 40; ++y) {
        for (size_t x = 0; x < 80; ++x) {
            if (std::memcmp(test::px(img, x, y), test::px(bg, x, y), 4) != 0) ++below;
        }
    }
    EXPECT_EQ(below, 0u);
}

// A glyph cut by the frame's edge shows the same pixels as where the frame
// holds it whole: the coverage grid is cut to the frame without changing what
// is visible.
TEST(DrawText, TextCutByTheFrameEdgesShowsTheSamePixels) {
    const size_t W = 60, H = 30, M = 50;  // M: margin of the big frame
    const float size = 36.0f;
    struct Case {
        double x, y;
        int tolerance;  // left cuts sum the area left of the frame in a different order
    };
    const Case cases[] = {{38.0, 22.3, 0}, {5.25, 12.0, 0}, {-9.6, 26.0, 1}, {-20.0, 40.0, 1}};
    for (const Case& c : cases) {
        Image small = test::solid(W, H, 90, 60, 30);
        Image big = test::solid(W + 2 * M, H + 2 * M, 90, 60, 30);
        draw_text(small.rgba, W, H, carried_face(), "Wig", c.x, c.y, size, Paint{{250, 240, 200}, 0.9});
        draw_text(big.rgba, big.width, big.height, carried_face(), "Wig", c.x + M, c.y + M, size,
                  Paint{{250, 240, 200}, 0.9});
        for (size_t y = 0; y < H; ++y) {
            for (size_t x = 0; x < W; ++x) {
                for (int ch = 0; ch < 4; ++ch) {
                    ASSERT_NEAR(test::px(small, x, y)[ch], test::px(big, x + M, y + M)[ch], c.tolerance)
                        << "x=" << x << " y=" << y << " case " << c.x << "," << c.y;
                }
            }
        }
    }
}

TEST(DrawText, SizesAndOriginsOutOfRangeDrawNothing) {
    const Image bg = test::solid(64, 48, 1, 2, 3);
    const float inf = std::numeric_limits<float>::infinity();
    const float sizes[] = {0.0f, -12.0f, std::nanf(""), inf, -inf, 1e9f, 3e38f};
    for (float s : sizes) {
        Image img = bg;
        draw_text(img.rgba, 64, 48, carried_face(), "Huge text", 1.0, 40.0, s, Paint{{255, 255, 255}, 1.0});
        EXPECT_EQ(test::count_changed(img, bg), 0u) << s;
    }
    const double origins[][2] = {{std::nan(""), 20.0}, {10.0, INFINITY}, {1e300, 20.0}, {1e12, 20.0}};
    for (auto& o : origins) {
        Image img = bg;
        draw_text(img.rgba, 64, 48, carried_face(), "Far", o[0], o[1], 20.0f, Paint{{255, 255, 255}, 1.0});
        EXPECT_EQ(test::count_changed(img, bg), 0u) << o[0] << "," << o[1];
    }
}

TEST(DrawText, GiantTextWorksOnlyOnThePixelsOfTheFrame) {
    // At the largest size drawn a glyph is tens of thousands of pixels high;
    // the work and memory follow the 64 x 48 frame. (A coverage grid the
    // glyph's size would need gigabytes: the allocation fails the test, or
    // the filling outlasts the test's time limit.)
    Image img = test::solid(64, 48, 0, 0, 0);
    const Typeface& f = carried_face();
    const double s = static_cast<double>(kMaxTextPx / 2478.0f);
    const double x_min = f.outline(f.glyph(U'H'))->x_min;
    // The left stem starts 100 pixels left of the frame; the baseline lies
    // 20000 pixels below it.
    draw_text(img.rgba, 64, 48, f, "H", -x_min * s - 100.0, 20000.0, kMaxTextPx, Paint{{255, 255, 255}, 1.0});
    // The left stem of the H covers the whole frame.
    for (size_t y = 0; y < 48; ++y) {
        for (size_t x = 0; x < 64; ++x) ASSERT_EQ(test::px(img, x, y)[0], 255) << x << "," << y;
    }
}

TEST(DrawText, ShortBuffersAreNeverWrittenPast) {
    Image img = test::solid(40, 20, 0, 0, 0);
    const size_t len = 40 * 10 * 4 + 7;  // ten rows and a bit
    std::vector<uint8_t> guard(img.rgba.begin() + len, img.rgba.end());
    draw_text(std::span<uint8_t>(img.rgba.data(), len), 40, 20, carried_face(), "Clip", 0.0, 18.0, 24.0f,
              Paint{{255, 255, 255}, 1.0});
    EXPECT_TRUE(std::equal(guard.begin(), guard.end(), img.rgba.begin() + len));
}

// The accumulation itself: a closed square has coverage 1 inside, the
// fraction of the pixel it covers on its edges, 0 outside; overlapping
// contours add up beyond 1.
TEST(CoverageGrid, SquaresGiveTheirAreaPerPixel) {
    CoverageGrid g(8, 6);
    auto square = [&](float x0, float y0, float x1, float y1) {
        g.line({x0, y0}, {x1, y0});
        g.line({x1, y0}, {x1, y1});
        g.line({x1, y1}, {x0, y1});
        g.line({x0, y1}, {x0, y0});
    };
    square(1.5f, 1.0f, 5.25f, 4.0f);
    square(4.0f, 2.0f, 6.0f, 3.0f);
    std::vector<float> cov(8 * 6);
    g.for_each([&](size_t i, size_t j, float c) { cov[j * 8 + i] = c; });
    auto at = [&](size_t i, size_t j) { return cov[j * 8 + i]; };
    EXPECT_NEAR(at(0, 2), 0.0f, 1e-6f);
    EXPECT_NEAR(at(1, 1), 0.5f, 1e-6f);
    EXPECT_NEAR(at(2, 1), 1.0f, 1e-6f);
    EXPECT_NEAR(at(5, 1), 0.25f, 1e-6f);
    EXPECT_NEAR(at(4, 2), 2.0f, 1e-6f);   // both squares
    EXPECT_NEAR(at(5, 2), 1.25f, 1e-6f);  // a quarter of one, all of the other
    EXPECT_NEAR(at(6, 2), 0.0f, 1e-6f);
    EXPECT_NEAR(at(3, 4), 0.0f, 1e-6f);
    EXPECT_NEAR(at(7, 5), 0.0f, 1e-6f);
}

TEST(CoverageGrid, EdgesFarOutsideTheGridStillCount) {
    // A triangle reaching a million pixels left of a small grid, its long
    // edge crossing every row: the area left of the grid lands in its first
    // column and the cost follows the grid.
    CoverageGrid g(4, 4);
    g.line({-1e6f, 0.0f}, {3.0f, 0.0f});
    g.line({3.0f, 0.0f}, {3.0f, 4.0f});
    g.line({3.0f, 4.0f}, {-1e6f, 0.0f});
    std::vector<float> cov(16);
    g.for_each([&](size_t i, size_t j, float c) { cov[j * 4 + i] = c; });
    for (size_t j = 0; j < 4; ++j) {
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(cov[j * 4 + i], 1.0f, 2e-3f) << i << "," << j;
        EXPECT_NEAR(cov[j * 4 + 3], 0.0f, 2e-3f) << j;
    }
}

}  // namespace
}  // namespace velquin::render::draw
