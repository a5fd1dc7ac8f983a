// The film grade: off at intensity 0, the intensity blend, the tone tables,
// the grain's timing and cell size, the vignette's coordinates and the alpha
// channel.
#include <gtest/gtest.h>

#include <cmath>

#include "frames.hpp"
#include "render/effects/film.hpp"
#include "render/numeric.hpp"

namespace velquin::render::film {
namespace {

using test::Image;

TEST(FilmGrade, IntensityZeroOrBelowIsNoGradeAndAboveHundredActsAsHundred) {
    for (double i : {0.0, -5.0, std::nan("")}) EXPECT_FALSE(FilmGrade::resolve(0, i).has_value()) << i;
    auto full = FilmGrade::resolve(3, 100.0);
    auto over = FilmGrade::resolve(3, 250.0);
    ASSERT_TRUE(full && over);
    EXPECT_EQ(over->intensity, 1.0);
    EXPECT_EQ(over->tables, full->tables);
    // An index past the six presets reads as classic.
    EXPECT_EQ(FilmGrade::resolve(9, 40.0)->tables, FilmGrade::resolve(0, 40.0)->tables);
}

TEST(FilmGrade, ClassicLiftsBlackToTheBlackPoint) {
    auto g = FilmGrade::resolve(0, 100.0);
    ASSERT_TRUE(g);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(g->tables[c][0] * 255.0, 0.02 * 255.0, 1e-9);
    for (const auto& t : g->tables) {
        for (double v : t) {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
    }
}

// The output byte of a channel at full intensity: input o (0..1) moved to c.
uint8_t full_blend(double o, double c) { return to_channel(clamp_f(o + (c - o) * 1.0, 0.0, 1.0) * 255.0); }

// The grade of one pixel with grain and vignette off, written out.
std::array<double, 3> graded_without_texture(const FilmGrade& g, const uint8_t* p) {
    std::array<double, 3> c{g.tables[0][p[0]], g.tables[1][p[1]], g.tables[2][p[2]]};
    const double L = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    for (int k = 0; k < 3; ++k) {
        c[k] = L + (c[k] - L) * g.look.saturation;
        c[k] += g.shadow_offset[k] * (1.0 - L) + g.highlight_offset[k] * L;
    }
    return c;
}

TEST(FilmGrade, HalfIntensityLiesHalfwayAndNoirIsGreyWithABlueShadow) {
    for (uint8_t preset = 0; preset < 6; ++preset) {
        auto half = FilmGrade::resolve(preset, 50.0);
        ASSERT_TRUE(half);
        FilmGrade g = *half;
        g.look.grain = 0.0;
        g.look.vignette = 0.0;
        Image img = test::patterned(16, 8);
        const Image before = img;
        g.apply_to(img.rgba, 16, 8, 0.0);
        for (size_t i = 0; i < 16 * 8; ++i) {
            const uint8_t* o = &before.rgba[i * 4];
            const auto full = graded_without_texture(g, o);
            for (int k = 0; k < 3; ++k) {
                const double expect = clamp_f(o[k] / 255.0 + (full[k] - o[k] / 255.0) * 0.5, 0.0, 1.0) * 255.0;
                EXPECT_EQ(img.rgba[i * 4 + k], to_channel(expect)) << int(preset) << " px " << i;
            }
            EXPECT_EQ(img.rgba[i * 4 + 3], o[3]);
        }
    }
    auto noir = FilmGrade::resolve(2, 100.0);
    ASSERT_TRUE(noir);
    EXPECT_EQ(noir->highlight_offset, (std::array<double, 3>{0.0, 0.0, 0.0}));
    // A mid grey: equal tone values, then a little more blue than red and green.
    const uint8_t grey[3] = {128, 128, 128};
    const auto c = graded_without_texture(*noir, grey);
    EXPECT_EQ(c[0], c[1]);
    EXPECT_GT(c[2], c[0]);
}

TEST(FilmGrade, GrainStaysWithinOneTwentyFourthOfASecondAndThenChanges) {
    auto g = FilmGrade::resolve(1, 100.0);
    ASSERT_TRUE(g);
    auto graded = [&](double t) {
        Image img = test::solid(64, 36, 120, 128, 136);
        g->apply_to(img.rgba, 64, 36, t);
        return img;
    };
    const Image a = graded(1.0 / 24.0 * 10.0 + 0.001);
    const Image b = graded(1.0 / 24.0 * 10.0 + 0.04);
    const Image c = graded(1.0 / 24.0 * 11.0 + 0.001);
    EXPECT_EQ(a.rgba, b.rgba);
    EXPECT_GT(test::count_changed(a, c), 64u * 36u / 4u);
    // Times that are not numbers use phase 0.
    EXPECT_EQ(graded(std::nan("")).rgba, graded(0.0).rgba);
}

TEST(FilmGrade, GrainCellsFollowTheFrameHeight) {
    // Cell columns: floor(x * 1080 / height).
    auto g = FilmGrade::resolve(0, 100.0);
    ASSERT_TRUE(g);
    FilmGrade only_grain = *g;
    only_grain.look.vignette = 0.0;
    struct Case {
        size_t height;
        size_t width;
    };
    for (Case c : {Case{2160, 6}, Case{1080, 4}, Case{720, 5}}) {
        Image img = test::solid(c.width, c.height, 128, 128, 128);
        only_grain.apply_to(img.rgba, c.width, c.height, 0.5);
        const uint8_t grey[3] = {128, 128, 128};
        const auto base = graded_without_texture(only_grain, grey);
        const double L = 0.299 * g->tables[0][128] + 0.587 * g->tables[1][128] + 0.114 * g->tables[2][128];
        for (size_t y : {size_t{0}, size_t{1}, c.height / 2 + 1, c.height - 1}) {
            for (size_t x = 0; x < c.width; ++x) {
                const uint32_t cx = static_cast<uint32_t>(x * 1080 / c.height);
                const uint32_t cy = static_cast<uint32_t>(y * 1080 / c.height);
                const double h = grain_hash(cx, cy, 12);
                const double n = 4.0 * L * (1.0 - L) * only_grain.look.grain * (2.0 * h - 1.0);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_EQ(test::px(img, x, y)[k], full_blend(128 / 255.0, base[k] + n))
                        << c.height << " x=" << x << " y=" << y;
                }
            }
        }
        if (c.height == 2160) {
            // Cells of 2 x 2 pixels.
            EXPECT_EQ(0, std::memcmp(test::px(img, 0, 0), test::px(img, 1, 1), 4));
            EXPECT_EQ(0, std::memcmp(test::px(img, 2, 2), test::px(img, 3, 3), 4));
        }
    }
}

TEST(FilmGrade, GrainVanishesAtBlackAndIsStrongestInTheMiddleTones) {
    // Noir maps black to luminance 0 exactly: no grain there, while a mid
    // grey frame gets a pattern.
    auto g = FilmGrade::resolve(2, 100.0);
    ASSERT_TRUE(g);
    FilmGrade no_vignette = *g;
    no_vignette.look.vignette = 0.0;
    ASSERT_EQ(g->tables[0][0] + g->tables[1][0] + g->tables[2][0], 0.0);
    Image black = test::solid(32, 16, 0, 0, 0);
    no_vignette.apply_to(black.rgba, 32, 16, 0.3);
    Image grey = test::solid(32, 16, 110, 110, 110);
    no_vignette.apply_to(grey.rgba, 32, 16, 0.3);
    size_t varied = 0;
    for (size_t i = 1; i < 32 * 16; ++i) {
        ASSERT_EQ(0, std::memcmp(&black.rgba[0], &black.rgba[i * 4], 4));
        if (std::memcmp(&grey.rgba[0], &grey.rgba[i * 4], 3) != 0) ++varied;
    }
    EXPECT_GT(varied, 100u);
}

TEST(FilmGrade, VignetteLeavesTheCentreAndDarkensTheCorners) {
    auto g = FilmGrade::resolve(4, 100.0);
    ASSERT_TRUE(g);
    FilmGrade v = *g;
    v.look.grain = 0.0;
    Image img = test::solid(41, 21, 200, 200, 200);
    v.apply_to(img.rgba, 41, 21, 0.0);
    const uint8_t grey[3] = {200, 200, 200};
    const auto base = graded_without_texture(v, grey);
    const double o = 200 / 255.0;
    EXPECT_EQ(test::px(img, 20, 10)[0], full_blend(o, base[0]));
    const double corner = base[0] * (1.0 - v.look.vignette);
    EXPECT_EQ(test::px(img, 0, 0)[0], full_blend(o, corner));
    EXPECT_EQ(test::px(img, 40, 20)[0], full_blend(o, corner));
    // A frame one pixel wide uses -0.5 as every pixel's horizontal coordinate.
    Image narrow = test::solid(1, 21, 200, 200, 200);
    v.apply_to(narrow.rgba, 1, 21, 0.0);
    const double d = 0.25 + 0.25;  // top row: (-0.5)^2 + (-0.5)^2
    const double f = clamp_f((d - 0.12) / 0.38, 0.0, 1.0);
    EXPECT_EQ(test::px(narrow, 0, 0)[0], full_blend(o, base[0] * (1.0 - v.look.vignette * (f * f * (3.0 - 2.0 * f)))));
    const double dm = 0.25;  // middle row
    const double fm = clamp_f((dm - 0.12) / 0.38, 0.0, 1.0);
    EXPECT_EQ(test::px(narrow, 0, 10)[0], full_blend(o, base[0] * (1.0 - v.look.vignette * (fm * fm * (3.0 - 2.0 * fm)))));
}

TEST(FilmGrade, ShortBuffersAreGradedOnlyForTheirWholeRows) {
    auto g = FilmGrade::resolve(0, 100.0);
    ASSERT_TRUE(g);
    Image img = test::patterned(10, 10);
    const Image before = img;
    g->apply_to(std::span<uint8_t>(img.rgba.data(), 10 * 4 * 3 + 5), 10, 10, 0.0);
    EXPECT_NE(0, std::memcmp(img.rgba.data(), before.rgba.data(), 10 * 4 * 3));
    EXPECT_TRUE(std::equal(img.rgba.begin() + 10 * 4 * 3, img.rgba.end(), before.rgba.begin() + 10 * 4 * 3));
}

// Every form of the row loop (the widest the processor runs, the one for any
// x86-64, and one pixel at a time) gives the same bytes: all presets, widths
// that leave a partial group of four, heights above and below 1080 (grain
// cells of one and of several pixels) and times across grain phases.
TEST(FilmGrade, EveryRowLoopGivesTheSameBytes) {
    struct Case {
        size_t width;
        size_t height;
        double t;
    };
    const Case cases[] = {{1, 5, 0.0}, {3, 7, 0.2}, {13, 9, 1.3}, {64, 36, 2.05}, {37, 1200, 0.7},
                          {7, 2161, 4.0}};
    struct Reset {
        ~Reset() { set_grade_kernel(GradeKernel::Auto); }
    } reset;
    for (uint8_t preset = 0; preset < 6; ++preset) {
        for (double intensity : {35.0, 100.0}) {
            const auto g = FilmGrade::resolve(preset, intensity);
            ASSERT_TRUE(g);
            for (const Case& c : cases) {
                const Image src = test::patterned(c.width, c.height);
                std::vector<std::vector<uint8_t>> results;
                for (GradeKernel k : {GradeKernel::Scalar, GradeKernel::Portable, GradeKernel::Auto}) {
                    set_grade_kernel(k);
                    Image img = src;
                    g->apply_to(img.rgba, c.width, c.height, c.t);
                    results.push_back(img.rgba);
                }
                ASSERT_NE(results[0], src.rgba);
                EXPECT_EQ(results[1], results[0]) << int(preset) << " " << c.width << "x" << c.height;
                EXPECT_EQ(results[2], results[0]) << int(preset) << " " << c.width << "x" << c.height;
            }
        }
    }
}

}  // namespace
}  // namespace velquin::render::film
