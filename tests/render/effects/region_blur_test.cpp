// Privacy blur: block sizes, cells anchored at the region, clipping to the
// shown content, the time span and the boxes under tilt and rotation.
#include <gtest/gtest.h>

#include <cmath>

#include "frames.hpp"
#include "render/effects/region_blur.hpp"

namespace velquin::render::effects::region_blur {
namespace {

using camera_operator::CardTransform;
using test::Image;

// Output 1:1 with the source: window (0,0,1,1) on rect (0,0,W,H).
const CardTransform kIdentity{{0.0, 0.0}, {0.0, 0.0}, 1.0, 1.0, 0.0};

// The pixels of `img` that differ from `before`, as a bounding box.
struct Changed {
    size_t x0 = SIZE_MAX, y0 = SIZE_MAX, x1 = 0, y1 = 0, count = 0;
};
Changed changed(const Image& img, const Image& before) {
    Changed c;
    for (size_t y = 0; y < img.height; ++y) {
        for (size_t x = 0; x < img.width; ++x) {
            if (std::memcmp(test::px(img, x, y), test::px(before, x, y), 4) == 0) continue;
            c.x0 = std::min(c.x0, x);
            c.y0 = std::min(c.y0, y);
            c.x1 = std::max(c.x1, x + 1);
            c.y1 = std::max(c.y1, y + 1);
            ++c.count;
        }
    }
    return c;
}

TEST(RegionBlur, BlockSizeIsTwoPercentOfTheShorterSideAtLeastEight) {
    EXPECT_EQ(block_size(1920, 1080), 22);
    EXPECT_EQ(block_size(320, 240), 8);
    EXPECT_EQ(block_size(1000, 1000), 20);
    EXPECT_EQ(block_size(1250, 1250), 25);  // 24.99...: rounded, not floored
}

TEST(RegionBlur, CellsAreAnchoredAtTheRegionAndTakeTheRoundedMean) {
    // 1100 x 1100 frame: block 22. Region 30 x 25 pixels at (101, 203).
    const size_t W = 1100, H = 1100;
    Image img = test::patterned(W, H);
    const Image before = img;
    const BlurRegion r{"b", 0, 1000, 101.0 / W, 203.0 / H, 30.0 / W, 25.0 / H};
    draw_blur_regions(img.rgba, W, H, {0.0, 0.0, double(W), double(H)}, {0.0, 0.0, 1.0, 1.0}, 10.0,
                      std::nullopt, kIdentity, std::span(&r, 1));
    const Changed c = changed(img, before);
    EXPECT_GE(c.x0, 101u);
    EXPECT_LE(c.x1, 131u);
    EXPECT_GE(c.y0, 203u);
    EXPECT_LE(c.y1, 228u);
    // Cells: columns [101,123) and [123,131), rows [203,225) and [225,228).
    struct Cell {
        size_t x0, x1, y0, y1;
    };
    for (Cell cell : {Cell{101, 123, 203, 225}, Cell{123, 131, 203, 225}, Cell{101, 123, 225, 228},
                      Cell{123, 131, 225, 228}}) {
        for (int ch = 0; ch < 3; ++ch) {
            uint64_t sum = 0, n = 0;
            for (size_t y = cell.y0; y < cell.y1; ++y) {
                for (size_t x = cell.x0; x < cell.x1; ++x, ++n) sum += test::px(before, x, y)[ch];
            }
            const uint8_t mean = static_cast<uint8_t>((sum + n / 2) / n);
            for (size_t y = cell.y0; y < cell.y1; ++y) {
                for (size_t x = cell.x0; x < cell.x1; ++x) {
                    ASSERT_EQ(test::px(img, x, y)[ch], mean) << x << "," << y;
                    ASSERT_EQ(test::px(img, x, y)[3], test::px(before, x, y)[3]);
                }
            }
        }
    }
}

TEST(RegionBlur, OnlyActiveRegionsAndOnlyWhereTheZoomedContentShowsThem) {
    const size_t W = 320, H = 240;
    const Image before = test::patterned(W, H);
    // Zoom 2 on the middle: window (0.25, 0.25, 0.5, 0.5) fills rect (20, 10, 280, 210).
    const zoom::ZoomWindow window{0.25, 0.25, 0.5, 0.5};
    const Rect rect{20.0, 10.0, 280.0, 210.0};
    struct Case {
        BlurRegion region;
        double t;
        size_t x0, y0, x1, y1;  // expected changed box, all 0 for none
    };
    const Case cases[] = {
        {{"outside", 0, 100, 0.0, 0.0, 0.2, 0.2}, 50.0, 0, 0, 0, 0},
        {{"early", 100, 200, 0.3, 0.3, 0.1, 0.1}, 99.0, 0, 0, 0, 0},
        {{"ended", 100, 200, 0.3, 0.3, 0.1, 0.1}, 200.0, 0, 0, 0, 0},
        // From 0.125 to 0.375: only 0.25..0.375 shows, 20..90 by 10..62.5.
        {{"partly", 100, 200, 0.125, 0.125, 0.25, 0.25}, 100.0, 20, 10, 90, 63},
    };
    for (const Case& c : cases) {
        Image img = before;
        draw_blur_regions(img.rgba, W, H, rect, window, c.t, std::nullopt,
                          CardTransform{{160.0, 115.0}, {160.0, 115.0}, 1.0, 1.0, 0.0},
                          std::span(&c.region, 1));
        const Changed ch = changed(img, before);
        if (c.x1 == 0) {
            EXPECT_EQ(ch.count, 0u) << c.region.id;
            continue;
        }
        // Pixelation can leave a pixel equal to its cell mean, so the changed
        // box lies within the expected box and nearly fills it.
        EXPECT_GE(ch.x0, c.x0) << c.region.id;
        EXPECT_GE(ch.y0, c.y0);
        EXPECT_LE(ch.x1, c.x1);
        EXPECT_LE(ch.y1, c.y1);
        EXPECT_LE(ch.x0, c.x0 + 2);
        EXPECT_GE(ch.x1 + 2, c.x1);
    }
    // An empty window draws nothing.
    Image img = before;
    const BlurRegion all{"all", 0, 100, 0.0, 0.0, 1.0, 1.0};
    draw_blur_regions(img.rgba, W, H, rect, {0.0, 0.0, 0.0, 1.0}, 10.0, std::nullopt, kIdentity,
                      std::span(&all, 1));
    EXPECT_EQ(changed(img, before).count, 0u);
}

TEST(RegionBlur, RotationPixelatesTheBoxAroundTheTurnedRegion) {
    const size_t W = 400, H = 300;
    const Image before = test::patterned(W, H);
    const BlurRegion r{"r", 0, 100, 0.4, 0.4, 0.2, 0.2};  // 160..240 x 120..180
    Image img = before;
    const double a = 0.3;
    const CardTransform turn{{200.0, 150.0}, {200.0, 150.0}, 1.0, std::cos(a), std::sin(a)};
    draw_blur_regions(img.rgba, W, H, {0.0, 0.0, 400.0, 300.0}, {0.0, 0.0, 1.0, 1.0}, 5.0, std::nullopt,
                      turn, std::span(&r, 1));
    const Changed c = changed(img, before);
    // Half extents of the turned 80 x 60 box: 40 cos + 30 sin and 40 sin + 30 cos.
    const double hx = 40.0 * std::cos(a) + 30.0 * std::sin(a);
    const double hy = 40.0 * std::sin(a) + 30.0 * std::cos(a);
    EXPECT_EQ(c.x0, static_cast<size_t>(std::floor(200.0 - hx)));
    EXPECT_EQ(c.y0, static_cast<size_t>(std::floor(150.0 - hy)));
    EXPECT_GT(c.x1 - c.x0, 82u);
    EXPECT_LE(c.x1, static_cast<size_t>(std::ceil(200.0 + hx)));
}

TEST(RegionBlur, TiltUsesTheBoundingBoxOfTheWarpedRectangle) {
    const size_t W = 400, H = 300;
    const Image before = test::patterned(W, H);
    const BlurRegion r{"r", 0, 100, 0.6, 0.2, 0.3, 0.6};  // 240..360 x 60..240
    const cinematic::CineWarp warp{{200.0, 150.0}, std::sin(0.4), std::cos(0.4), 320.0, 1.0 - std::sin(0.4) / 1.6};
    Image img = before;
    draw_blur_regions(img.rgba, W, H, {0.0, 0.0, 400.0, 300.0}, {0.0, 0.0, 1.0, 1.0}, 5.0, warp,
                      CardTransform{{200.0, 150.0}, {200.0, 150.0}, 1.0, 1.0, 0.0}, std::span(&r, 1));
    const Changed c = changed(img, before);
    // The box's rows come from the taller of the two warped edges, its
    // columns from the warped edge columns.
    const Point tl = warp.map({240.0, 60.0}), br = warp.map({360.0, 240.0});
    const double kmax = std::max(warp.shrink * warp.depth / ((240.0 - 200.0) * warp.sin + warp.depth),
                                 warp.shrink * warp.depth / ((360.0 - 200.0) * warp.sin + warp.depth));
    EXPECT_EQ(c.x0, static_cast<size_t>(std::floor(tl.x)));
    EXPECT_LE(c.x1, static_cast<size_t>(std::ceil(br.x)));
    EXPECT_EQ(c.y0, static_cast<size_t>(std::floor(150.0 + (60.0 - 150.0) * kmax)));
    EXPECT_LE(c.y1, static_cast<size_t>(std::ceil(150.0 + (240.0 - 150.0) * kmax)));
}

}  // namespace
}  // namespace velquin::render::effects::region_blur
