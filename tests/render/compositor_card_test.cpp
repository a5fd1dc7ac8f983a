// The card's drop shadow, chrome and coverage mask: the stated numbers of the
// shadow, its three ways of being drawn agreeing with each other, the bar
// and its decorations, and the mask against the coverage rule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/compositor.hpp"

namespace velquin::render::compositor {
namespace {

std::vector<uint8_t> grey(size_t w, size_t h, uint8_t v = 200) {
    std::vector<uint8_t> f(w * h * 4, v);
    for (size_t i = 0; i < w * h; ++i) f[i * 4 + 3] = 255;
    return f;
}

CardLayout plain_card(double x, double y, double w, double h, double radius, double chrome = 0.0) {
    return {x, y, w, h + chrome, x, y + chrome, w, h, radius, chrome};
}

TEST(ShadowMask, FullShadowOnA1080Frame) {
    // b = 0.05 * 1080 = 54, o = 0.3 * b = 16.2.
    const CardLayout card = plain_card(200.5, 100.0, 1000.0, 600.0, 0.0);
    const auto sm = bake_shadow_mask(1920, 1080, card, 100.0);
    ASSERT_TRUE(sm.has_value());
    EXPECT_EQ(sm->x0, 146u);            // floor(200.5 - 54)
    EXPECT_EQ(sm->y0, 62u);             // floor(100 + 16.2 - 54)
    EXPECT_EQ(sm->cols, 1255u - 146u);  // ceil(200.5 + 1000 + 54) = 1255
    EXPECT_EQ(sm->rows, 771u - 62u);    // ceil(100 + 16.2 + 600 + 54) = 771
    auto at = [&](size_t x, size_t y) { return sm->mask[(y - sm->y0) * sm->cols + (x - sm->x0)]; };
    EXPECT_DOUBLE_EQ(at(600, 400), 0.6);  // under the card
    // Left of the card at 27 pixels (half the blur): 0.6 * 0.5^2.
    EXPECT_NEAR(at(173, 400), 0.15, 1e-12);
    EXPECT_EQ(at(146, 400), 0.0);  // 54 pixels out
    EXPECT_GT(at(147, 400), 0.0);
    // Above the card the shifted rectangle starts 16.2 rows lower.
    const double d = 116.2 - 99.5;
    EXPECT_NEAR(at(600, 99), 0.6 * (1 - d / 54) * (1 - d / 54), 1e-12);
    // The values never exceed 0.6.
    for (double a : sm->mask) ASSERT_LE(a, 0.6);
}

TEST(ShadowMask, OffAndLimitedStrength) {
    const CardLayout card = plain_card(20, 20, 60, 40, 5);
    EXPECT_FALSE(bake_shadow_mask(100, 80, card, 0.0).has_value());
    EXPECT_FALSE(bake_shadow_mask(100, 80, card, -10.0).has_value());
    const auto full = bake_shadow_mask(100, 80, card, 100.0);
    const auto over = bake_shadow_mask(100, 80, card, 150.0);
    ASSERT_TRUE(full && over);
    EXPECT_EQ(full->mask, over->mask);
    // The drawing functions leave a frame untouched without a shadow.
    auto frame = grey(100, 80);
    const auto before = frame;
    apply_shadow_zoomed(frame, 100, 80, card, SkipInterior::No, card.content_w, 0.0);
    apply_shadow_transformed(frame, 100, 80, card, {{50, 50}, {50, 50}, 1.0, 1.0, 0.0},
                             card.content_w, -5.0);
    EXPECT_EQ(frame, before);
}

TEST(ShadowMask, ClippedToTheFrameOrAbsentOutsideIt) {
    const auto edge = bake_shadow_mask(64, 48, plain_card(0, 0, 64, 48, 0), 80.0);
    ASSERT_TRUE(edge.has_value());
    EXPECT_EQ(edge->x0, 0u);
    EXPECT_EQ(edge->y0, 0u);
    EXPECT_EQ(edge->cols, 64u);
    EXPECT_EQ(edge->rows, 48u);
    EXPECT_FALSE(bake_shadow_mask(64, 48, plain_card(-500, 10, 100, 20, 0), 80.0).has_value());
    EXPECT_FALSE(bake_shadow_mask(64, 48, plain_card(10, 300, 20, 20, 0), 80.0).has_value());
}

TEST(ShadowMask, ApplyDarkensAsTheZoomedShadowDoes) {
    const CardLayout card = plain_card(30.3, 20.6, 100.2, 60.1, 7.5);
    auto baked = grey(160, 120, 180);
    bake_shadow_mask(160, 120, card, 70.0)->apply(baked, 160);
    auto direct = grey(160, 120, 180);
    apply_shadow_zoomed(direct, 160, 120, card, SkipInterior::No, card.content_w, 70.0);
    EXPECT_EQ(baked, direct);
}

TEST(ShadowZoomed, SkipsOnlyTheCoveredInteriorAndGrowsWithTheZoom) {
    const CardLayout card = plain_card(40.5, 30.5, 80, 50, 6);
    auto skipped = grey(200, 140);
    auto full = grey(200, 140);
    apply_shadow_zoomed(skipped, 200, 140, card, SkipInterior::Yes, card.content_w, 60.0);
    apply_shadow_zoomed(full, 200, 140, card, SkipInterior::No, card.content_w, 60.0);
    // K = 7: columns ceil(47.5)=48 .. floor(113.5)=113, rows 38 .. floor(73.5)=73.
    for (size_t y = 0; y < 140; ++y) {
        for (size_t x = 0; x < 200; ++x) {
            const bool inside = x >= 48 && x < 113 && y >= 38 && y < 73;
            const uint8_t s = skipped[(y * 200 + x) * 4];
            const uint8_t f = full[(y * 200 + x) * 4];
            if (inside) {
                ASSERT_EQ(s, 200) << x << "," << y;
            } else {
                ASSERT_EQ(s, f) << x << "," << y;
            }
        }
    }
    // A magnified card (content twice the base width) casts a wider blur.
    auto wide = grey(200, 140);
    apply_shadow_zoomed(wide, 200, 140, card, SkipInterior::No, card.content_w / 2.0, 60.0);
    EXPECT_LT(wide[(80 * 200 + 36) * 4], full[(80 * 200 + 36) * 4]);
}

TEST(ShadowZoomed, RadiusBelowHalfAPixelKeepsTheInteriorShadow) {
    const CardLayout card = plain_card(20, 20, 60, 40, 0.3);
    auto skipped = grey(100, 80);
    auto full = grey(100, 80);
    apply_shadow_zoomed(skipped, 100, 80, card, SkipInterior::Yes, card.content_w, 60.0);
    apply_shadow_zoomed(full, 100, 80, card, SkipInterior::No, card.content_w, 60.0);
    EXPECT_EQ(skipped, full);
    // And every card-mask pixel is an edge pixel of coverage at most 0.8.
    const CardMask mask = build_card_mask(card, 100, 80);
    ASSERT_FALSE(mask.rows.empty());
    for (const CardRow& row : mask.rows) {
        EXPECT_EQ(row.start, row.end);
        EXPECT_EQ(row.edges.size(), 60u);
        for (const auto& [x, c] : row.edges) {
            EXPECT_GT(c, 0.0);
            EXPECT_LE(c, 0.8 + 1e-12);
        }
    }
}

TEST(ShadowTransformed, IdentityTransformMatchesTheZoomedShadow) {
    const CardLayout card = plain_card(33.3, 21.7, 90.4, 55.2, 8.0, 4.0);
    const CardTransform identity{{70, 60}, {70, 60}, 1.0, 1.0, 0.0};
    auto moved = grey(180, 130, 150);
    auto flat = grey(180, 130, 150);
    apply_shadow_transformed(moved, 180, 130, card, identity, card.content_w, 80.0);
    apply_shadow_zoomed(flat, 180, 130, card, SkipInterior::No, card.content_w, 80.0);
    for (size_t i = 0; i < moved.size(); ++i) ASSERT_NEAR(moved[i], flat[i], 1) << i;
}

TEST(ShadowTransformed, RotatesAndScalesWithTheCard) {
    // A card rotated by 90 degrees about its own centre throws its shadow
    // sideways: the offset o now points left.
    const CardLayout card = plain_card(60, 40, 80, 80, 0.0);
    const CardTransform quarter{{100, 80}, {100, 80}, 1.0, 0.0, 1.0};
    auto f = grey(200, 160);
    apply_shadow_transformed(f, 200, 160, card, quarter, card.content_w, 100.0);
    // b = 0.05 * 160 = 8, o = 2.4: 60 - 2.4 - 4 is darker than 140 + 2.4 + 4
    // on the row through the centre.
    EXPECT_LT(f[(80 * 200 + 54) * 4], f[(80 * 200 + 146) * 4]);
    // Scale 2 about the centre spreads the shadow over a larger area.
    const CardTransform doubled{{100, 80}, {100, 80}, 2.0, 1.0, 0.0};
    auto g = grey(200, 160);
    apply_shadow_transformed(g, 200, 160, card, doubled, card.content_w, 100.0);
    EXPECT_LT(g[(80 * 200 + 25) * 4], 200);
    EXPECT_EQ(f[(80 * 200 + 25) * 4], 200);
}

const uint8_t* pixel(const std::vector<uint8_t>& f, size_t w, size_t x, size_t y) {
    return &f[(y * w + x) * 4];
}

TEST(Chrome, MacosAndBrowser) {
    const CardLayout card = plain_card(10, 10, 200, 100, 8, 20);
    auto none = grey(240, 140);
    const auto before = none;
    bake_chrome(none, 240, 140, card, FrameStyle::None);
    EXPECT_EQ(none, before);

    auto mac = grey(240, 140);
    bake_chrome(mac, 240, 140, card, FrameStyle::Macos);
    // The bar, the three lights at x + 0.55, 1.1, 1.65 bar heights.
    EXPECT_EQ(pixel(mac, 240, 150, 15)[0], 38);
    EXPECT_EQ(pixel(mac, 240, 150, 15)[2], 46);
    EXPECT_EQ(pixel(mac, 240, 21, 20)[0], 255);
    EXPECT_EQ(pixel(mac, 240, 21, 20)[1], 95);
    EXPECT_EQ(pixel(mac, 240, 32, 20)[1], 188);
    EXPECT_EQ(pixel(mac, 240, 43, 20)[1], 200);
    // No pill in the macos look; the top corner is rounded (background).
    EXPECT_EQ(pixel(mac, 240, 150, 20)[0], 38);
    EXPECT_EQ(pixel(mac, 240, 10, 10)[0], 200);
    // Below the bar nothing changed.
    EXPECT_EQ(pixel(mac, 240, 150, 31)[0], 200);

    auto browser = grey(240, 140);
    bake_chrome(browser, 240, 140, card, FrameStyle::Browser);
    // The pill from x + 2.4 * 20 = 58 to 210 - 12 = 198, rows 15 .. 25.
    EXPECT_EQ(pixel(browser, 240, 150, 20)[0], 58);
    EXPECT_EQ(pixel(browser, 240, 150, 20)[2], 68);
    EXPECT_EQ(pixel(browser, 240, 150, 12)[0], 38);
}

TEST(Chrome, SquareCornersAndASoftLowerEdge) {
    const CardLayout card = plain_card(10, 10, 100, 50, 0.0, 10.4);
    auto f = grey(130, 80);
    bake_chrome(f, 130, 80, card, FrameStyle::Macos);
    EXPECT_EQ(pixel(f, 130, 10, 10)[0], 38);   // square corner
    EXPECT_EQ(pixel(f, 130, 109, 12)[0], 38);  // hard right side
    EXPECT_EQ(pixel(f, 130, 110, 12)[0], 200);
    // Row 20 holds 0.4 of the bar: 200 + (38 - 200) * 0.4 = 135.2.
    EXPECT_EQ(pixel(f, 130, 80, 20)[0], 135);
    // The mask of a square card has no edges.
    for (const CardRow& row : build_card_mask(card, 130, 80).rows) EXPECT_TRUE(row.edges.empty());
}

TEST(Chrome, NarrowBrowserCardHasNoPill) {
    // w - 3 * chrome_h <= 0.5 * chrome_h: 68 - 60 = 8 <= 10.
    const CardLayout card = plain_card(0, 0, 68, 30, 0.0, 20);
    auto f = grey(80, 60);
    bake_chrome(f, 80, 60, card, FrameStyle::Browser);
    for (size_t i = 0; i < 80 * 60; ++i) ASSERT_FALSE(f[i * 4] == 58 && f[i * 4 + 2] == 68);
    EXPECT_EQ(pixel(f, 80, 11, 10)[0], 255);  // the first light is there
}

TEST(CardMask, RowsFollowTheCoverageRule) {
    for (double radius : {0.0, 0.3, 0.7, 6.5, 30.0}) {
        for (double chrome : {0.0, 4.3}) {
            SCOPED_TRACE(testing::Message() << "radius " << radius << " chrome " << chrome);
            const CardLayout card = plain_card(5.25, 3.6, 70.5, 40.2, radius, chrome);
            const CardMask mask = build_card_mask(card, 90, 60);
            EXPECT_EQ(mask.y0, static_cast<size_t>(std::floor(card.content_y)));
            ASSERT_EQ(mask.rows.size(),
                      static_cast<size_t>(std::ceil(card.content_y + card.content_h)) - mask.y0);
            for (size_t r = 0; r < mask.rows.size(); ++r) {
                const CardRow& row = mask.rows[r];
                const double dy =
                    std::fabs(static_cast<double>(mask.y0 + r) + 0.5 - (card.y + card.h / 2));
                size_t e = 0;
                for (size_t x = 5; x < 76; ++x) {
                    const double dx =
                        std::fabs(static_cast<double>(x) + 0.5 - (card.x + card.w / 2));
                    const double c = card_coverage(dx, dy, card.w / 2, card.h / 2, card.radius);
                    if (c >= 1.0) {
                        ASSERT_GE(x, row.start);
                        ASSERT_LT(x, row.end);
                    } else if (c > 0.0) {
                        ASSERT_LT(e, row.edges.size());
                        EXPECT_EQ(row.edges[e].first, x);
                        EXPECT_EQ(row.edges[e].second, c);
                        EXPECT_TRUE(x < row.start || x >= row.end);
                        ++e;
                    } else {
                        EXPECT_TRUE(x < row.start || x >= row.end);
                    }
                }
                EXPECT_EQ(e, row.edges.size());
            }
        }
    }
}

TEST(CardMask, RowThroughARoundedCorner) {
    const CardLayout card = plain_card(10, 10, 60, 40, 12);
    const CardMask mask = build_card_mask(card, 80, 60);
    const CardRow& row = mask.rows[1];  // row 11, deep in the top corners
    ASSERT_FALSE(row.edges.empty());
    size_t prev = 0;
    bool left = false, right = false;
    for (const auto& [x, c] : row.edges) {
        EXPECT_GT(x, prev);
        prev = x;
        EXPECT_GT(c, 0.0);
        EXPECT_LT(c, 1.0);
        left |= x < row.start;
        right |= x >= row.end;
    }
    EXPECT_TRUE(left && right);
    // Without chrome all four corners round; rows past the card are empty.
    EXPECT_TRUE(mask.rows.front().start < mask.rows.front().end ||
                !mask.rows.front().edges.empty());
    const CardMask off = build_card_mask(plain_card(-100, 10, 50, 20, 3), 80, 60);
    for (const CardRow& r : off.rows) {
        EXPECT_TRUE(r.edges.empty());
        EXPECT_EQ(r.start, r.end);
        EXPECT_EQ(r.start, 0u);
    }
}

}  // namespace
}  // namespace velquin::render::compositor
