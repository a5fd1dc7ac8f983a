// Composing whole frames: the worked cases of the frame at rest, zoomed,
// motion-blurred, tilted and moved; the geometry the later drawing steps
// share (mapping, warp, transform); the tilt's card staying whole when an
// output edge lies beyond the vanishing line; and the moving card traced
// back through the warp and the transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/error.hpp"
#include "render/camera_operator.hpp"
#include "render/cinematic.hpp"
#include "render/compositor.hpp"
#include "render/numeric.hpp"
#include "render/zoom.hpp"
#include "../support/compositor.hpp"

namespace velquin::render::compositor {
namespace {

using Frame = std::vector<uint8_t>;

Frame pattern_source(size_t w, size_t h) {
    Frame s(w * h * 4);
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &s[(y * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
            p[3] = 255;
        }
    }
    return s;
}

Frame flat_source(size_t w, size_t h, Rgb c) {
    Frame s(w * h * 4);
    for (size_t i = 0; i < w * h; ++i) {
        s[i * 4] = c[0], s[i * 4 + 1] = c[1], s[i * 4 + 2] = c[2], s[i * 4 + 3] = 255;
    }
    return s;
}

StyleSettings style(FrameStyle frame = FrameStyle::Macos, double padding = 10.0,
                    double radius = 4.0, double shadow = 50.0) {
    StyleSettings st;
    st.background.kind = BackgroundStyle::Solid{"#808080"};
    st.padding_pct = padding;
    st.corner_radius_pct = radius;
    st.shadow = shadow;
    st.frame = frame;
    return st;
}

Frame compose(const Compositor& c, const Frame& src, std::vector<ZoomWindow> windows,
              const OperatorMotion& motion = {},
              std::optional<CinematicState> cine = std::nullopt) {
    Frame out(c.out_w() * c.out_h() * 4, 0x5a);
    c.composite_cine(src, windows, motion, cine, out);
    return out;
}

const uint8_t* at(const Frame& f, size_t w, size_t x, size_t y) { return &f[(y * w + x) * 4]; }

Rgb rgb_at(const Frame& f, size_t w, size_t x, size_t y) {
    const uint8_t* p = at(f, w, x, y);
    return {p[0], p[1], p[2]};
}

// The rounded bilinear sample of `window` at the content fraction of the
// pixel centre (x, y) of a card at rest.
Rgb expected_content(const Compositor& c, const Frame& src, const ZoomWindow& w, size_t x,
                     size_t y) {
    const CardLayout& k = c.card();
    const double ux = (x + 0.5 - k.content_x) / k.content_w;
    const double uy = (y + 0.5 - k.content_y) / k.content_h;
    const auto v = Compositor::sample_bilinear(c.src_w(), c.src_h(), src.data(),
                                               c.src_w() * (w.w * ux + w.x) - 0.5,
                                               c.src_h() * (w.h * uy + w.y) - 0.5);
    return {to_channel(v[0]), to_channel(v[1]), to_channel(v[2])};
}

TEST(FrameAtRest, BackgroundAndBilinearContent) {
    const Compositor c = make(200, 120, 160, 100, style());
    const Frame src = pattern_source(160, 100);
    const ZoomWindow whole{0, 0, 1, 1};
    const Frame out = compose(c, src, {whole});
    const CardLayout& k = c.card();
    const CardMask& mask = c.card_mask();
    size_t checked = 0;
    for (size_t y = 0; y < 120; ++y) {
        for (size_t x = 0; x < 200; ++x) {
            const bool in_rows = y >= mask.y0 && y < mask.y0 + mask.rows.size();
            const bool full =
                in_rows && x >= mask.rows[y - mask.y0].start && x < mask.rows[y - mask.y0].end;
            if (full) {
                ASSERT_EQ(rgb_at(out, 200, x, y), expected_content(c, src, whole, x, y))
                    << x << "," << y;
                ASSERT_EQ(at(out, 200, x, y)[3], 255);
                ++checked;
            } else if (y < k.content_y - 1 || y > k.y + k.h + 1 || x < k.x - 1 ||
                       x > k.x + k.w + 1) {
                // Outside the card: the baked background, byte for byte.
                ASSERT_EQ(0,
                          std::memcmp(at(out, 200, x, y), &c.background()[(y * 200 + x) * 4], 4));
            }
        }
    }
    EXPECT_GT(checked, 10000u);
}

// Noise in every byte, alpha included, so that a pixel taken from the wrong
// place or with the source's alpha shows.
Frame noise_source(size_t w, size_t h) {
    Frame s(w * h * 4);
    uint32_t v = 12345;
    for (uint8_t& b : s) {
        v = v * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(v >> 24);
    }
    return s;
}

// A source the card shows at its own size is copied pixel for pixel; where
// samples fall between source pixels, or on the card's rounded edge, the
// frame is the rounded bilinear sample over the background, as everywhere.
TEST(FrameAtRest, SourceAtItsOwnSizeIsCopiedAndEveryOtherCaseSampled) {
    struct Case {
        const char* name;
        size_t out_w, out_h, src_w, src_h;
        StyleSettings st;
        size_t windows;
        bool copy;  // every fully covered pixel is its source pixel
    };
    const Case cases[] = {
        {"same size, plain", 160, 96, 160, 96, style(FrameStyle::None, 0, 0, 0), 1, true},
        {"same size, three equal windows", 160, 96, 160, 96, style(FrameStyle::None, 0, 0, 0), 3, true},
        {"same size, rounded corners", 160, 96, 160, 96, style(FrameStyle::None, 0, 6, 0), 1, true},
        {"odd width", 161, 97, 161, 97, style(FrameStyle::None, 0, 0, 0), 1, true},
        {"larger source", 160, 96, 200, 120, style(FrameStyle::None, 0, 0, 0), 1, false},
        {"padded card", 160, 96, 160, 96, style(FrameStyle::Macos, 10, 4, 50), 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Compositor c = make(k.out_w, k.out_h, k.src_w, k.src_h, k.st);
        const Frame src = noise_source(k.src_w, k.src_h);
        const ZoomWindow whole{0, 0, 1, 1};
        const Frame out = compose(c, src, std::vector<ZoomWindow>(k.windows, whole));
        const CardMask& mask = c.card_mask();
        size_t full_pixels = 0;
        for (size_t y = 0; y < k.out_h; ++y) {
            for (size_t x = 0; x < k.out_w; ++x) {
                const bool in_rows = y >= mask.y0 && y < mask.y0 + mask.rows.size();
                const CardRow* row = in_rows ? &mask.rows[y - mask.y0] : nullptr;
                if (row && x >= row->start && x < row->end) {
                    ASSERT_EQ(rgb_at(out, k.out_w, x, y), expected_content(c, src, whole, x, y))
                        << x << "," << y;
                    if (k.copy) {
                        ASSERT_EQ(rgb_at(out, k.out_w, x, y), rgb_at(src, k.src_w, x, y));
                    }
                    ASSERT_EQ(at(out, k.out_w, x, y)[3], 255);
                    ++full_pixels;
                    continue;
                }
                uint8_t want[4];
                std::memcpy(want, &c.background()[(y * k.out_w + x) * 4], 4);
                if (row) {
                    for (const auto& [ex, cover] : row->edges) {
                        if (ex == x) blend_rgb(want, 0, expected_content(c, src, whole, x, y), cover);
                    }
                }
                ASSERT_EQ(0, std::memcmp(at(out, k.out_w, x, y), want, 4)) << x << "," << y;
            }
        }
        EXPECT_GT(full_pixels, k.out_w * k.out_h / 3);
    }
}

// The export converts the recording's frame straight into the output when
// the compositor says the frame would be that frame unchanged: it must say
// so only where every pixel is the source pixel at the same place (alpha
// made opaque), and say so for the plain full-frame card.
TEST(FrameAtRest, CopiesSourceOnlyWhereEveryPixelIsItsSourcePixel) {
    StyleSettings ambient = style(FrameStyle::None, 0, 0, 0);
    ambient.background.kind = BackgroundStyle::Ambient{70.0};
    const ZoomWindow whole{0, 0, 1, 1};
    const ZoomWindow zoom{0.25, 0.25, 0.5, 0.5};
    OperatorMotion turned;
    turned.angle = 0.02;
    struct Case {
        const char* name;
        size_t out_w, out_h, src_w, src_h;
        StyleSettings st;
        std::vector<ZoomWindow> windows;
        OperatorMotion motion;
        std::optional<CinematicState> cine;
        bool copies;
    };
    const Case cases[] = {
        {"plain", 160, 96, 160, 96, style(FrameStyle::None, 0, 0, 0), {whole}, {}, std::nullopt, true},
        {"three equal windows", 160, 96, 160, 96, style(FrameStyle::None, 0, 0, 0), {whole, whole, whole}, {},
         std::nullopt, true},
        {"odd size", 161, 97, 161, 97, style(FrameStyle::None, 0, 0, 0), {whole}, {}, std::nullopt, true},
        {"rounded corners", 160, 96, 160, 96, style(FrameStyle::None, 0, 6, 0), {whole}, {}, std::nullopt, false},
        {"title bar", 160, 96, 160, 96, style(FrameStyle::Macos, 0, 0, 0), {whole}, {}, std::nullopt, false},
        {"padded card", 160, 96, 160, 96, style(FrameStyle::None, 10, 0, 0), {whole}, {}, std::nullopt, false},
        {"larger source", 160, 96, 200, 120, style(FrameStyle::None, 0, 0, 0), {whole}, {}, std::nullopt, false},
        {"zoomed", 160, 96, 160, 96, style(FrameStyle::None, 0, 0, 0), {zoom}, {}, std::nullopt, false},
        {"blur towards a zoom", 160, 96, 160, 96, style(FrameStyle::None, 0, 0, 0), {whole, whole, zoom}, {},
         std::nullopt, false},
        {"operator moves the card", 160, 96, 160, 96, style(FrameStyle::None, 0, 0, 0), {whole}, turned,
         std::nullopt, false},
        {"tilted", 160, 96, 160, 96, style(FrameStyle::None, 0, 0, 0), {whole}, {},
         CinematicState{0.5, 1.0, false}, false},
        {"ambient background", 160, 96, 160, 96, ambient, {whole}, {}, std::nullopt, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Compositor c = make(k.out_w, k.out_h, k.src_w, k.src_h, k.st);
        const bool copies = c.copies_source(k.windows, k.motion, k.cine);
        EXPECT_EQ(copies, k.copies);
        if (!copies) continue;
        const Frame src = noise_source(k.src_w, k.src_h);
        Frame want = src;
        for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
        ASSERT_TRUE(compose(c, src, k.windows, k.motion, k.cine) == want);
    }
}

TEST(FrameAtRest, ThreeEqualWindowsAverageToOne) {
    const Compositor c = make(200, 120, 160, 100, style());
    const Frame src = pattern_source(160, 100);
    const ZoomWindow w{0.1, 0.2, 0.6, 0.6};
    const Frame one = compose(c, src, {w});
    const Frame three = compose(c, src, {w, w, w});
    for (size_t i = 0; i < one.size(); ++i) ASSERT_NEAR(one[i], three[i], 1) << i;
}

TEST(FrameAtRest, BaseSizedWindowAwayFromTheCentreIsNotAZoom) {
    // Crop aspect 0.5: the base crop is (0.5, 1); a zoom of 1 panned to the
    // right shows that half of the source at rest.
    const Compositor c = make(120, 120, 160, 100, style(FrameStyle::None, 0, 0, 0), 0.5);
    const Frame src = pattern_source(160, 100);
    const ZoomWindow pan{0.5, 0, 0.5, 1};
    EXPECT_EQ(c.outer_window(pan), pan);
    const Frame out = compose(c, src, {pan});
    const CardLayout& k = c.card();
    for (size_t y : {10, 60, 110}) {
        const size_t x = static_cast<size_t>(k.content_x + k.content_w / 2);
        EXPECT_EQ(rgb_at(out, 120, x, y), expected_content(c, src, pan, x, y));
    }
    // The red channel (the source column) starts at the middle of the source.
    EXPECT_GE(at(out, 120, static_cast<size_t>(k.content_x) + 1, 60)[0], 126);
}

TEST(FrameAtRest, SampleOutsideTheSourceRepeatsTheEdge) {
    const Frame src = pattern_source(16, 9);
    auto same = [&](std::array<double, 3> v, size_t x, size_t y) {
        const uint8_t* p = at(src, 16, x, y);
        EXPECT_EQ(v[0], p[0]);
        EXPECT_EQ(v[1], p[1]);
        EXPECT_EQ(v[2], p[2]);
    };
    same(Compositor::sample_bilinear(16, 9, src.data(), 15.0, 2.0), 15, 2);
    same(Compositor::sample_bilinear(16, 9, src.data(), 21.7, 2.0), 15, 2);
    same(Compositor::sample_bilinear(16, 9, src.data(), -3.0, -3.0), 0, 0);
    same(Compositor::sample_bilinear(16, 9, src.data(), std::nan(""), 8.9), 0, 8);
    // Halfway between two pixels: their mean, unrounded.
    const auto mid = Compositor::sample_bilinear(16, 9, src.data(), 3.5, 4.0);
    EXPECT_DOUBLE_EQ(mid[0], (at(src, 16, 3, 4)[0] + at(src, 16, 4, 4)[0]) / 2.0);
}

TEST(ZoomedFrame, TwiceAboutTheCentre) {
    const Compositor c = make(200, 120, 160, 100, style(FrameStyle::None, 10, 0, 0));
    const Frame src = pattern_source(160, 100);
    const ZoomWindow w{0.25, 0.25, 0.5, 0.5};
    const ZoomWindow o = c.outer_window(w);
    EXPECT_EQ(o, (ZoomWindow{0, 0, 1, 1}));
    const CardLayout& k = c.card();
    const CardLayout r = c.zoomed_card(w, o);
    EXPECT_DOUBLE_EQ(r.content_w, 2 * k.content_w);
    EXPECT_DOUBLE_EQ(r.content_h, 2 * k.content_h);
    EXPECT_NEAR(r.content_x + r.content_w / 2, k.content_x + k.content_w / 2, 1e-9);
    EXPECT_NEAR(r.content_y + r.content_h / 2, k.content_y + k.content_h / 2, 1e-9);
    EXPECT_LT(r.x, 0.0);  // beyond the frame on every side
    EXPECT_LT(r.y, 0.0);
    EXPECT_GT(r.x + r.w, 200.0);
    EXPECT_GT(r.y + r.h, 120.0);
    // The content rectangle at rest shows the middle half of the source;
    // the zoomed card shows the rest of the source around it.
    const Frame out = compose(c, src, {w});
    for (auto [x, y] :
         {std::pair<size_t, size_t>{100, 60}, {30, 20}, {170, 100}, {5, 5}, {195, 115}}) {
        ASSERT_EQ(rgb_at(out, 200, x, y), expected_content(c, src, w, x, y)) << x << "," << y;
    }
    const ContentMapping m = c.mapping(w, {});
    EXPECT_EQ(m.window, o);
    EXPECT_EQ(m.rect, (Rect{r.content_x, r.content_y, r.content_w, r.content_h}));
}

TEST(ZoomedFrame, TowardsTheTopLeftCornerWithTheMagnifiedRadius) {
    const Compositor c = make(240, 160, 240, 160, style(FrameStyle::None, 10, 20, 0));
    const Frame src = flat_source(240, 160, {10, 200, 30});
    const CardLayout& k = c.card();
    const ZoomWindow w{0, 0, 0.5, 0.5};  // zoom 2 held in the corner
    const CardLayout r = c.zoomed_card(w, c.outer_window(w));
    EXPECT_DOUBLE_EQ(r.content_x, k.content_x);
    EXPECT_DOUBLE_EQ(r.content_y, k.content_y);
    EXPECT_DOUBLE_EQ(r.radius, 2 * k.radius);
    // A pixel 0.4 radii in from the corner is inside the card at rest and
    // outside the corner rounded with twice the radius.
    const double a = 0.4 * k.radius;
    const size_t x = static_cast<size_t>(k.x + a), y = static_cast<size_t>(k.y + a);
    const Frame rest = compose(c, src, {{0, 0, 1, 1}});
    const Frame zoomed = compose(c, src, {w});
    EXPECT_EQ(rgb_at(rest, 240, x, y), (Rgb{10, 200, 30}));
    EXPECT_EQ(rgb_at(zoomed, 240, x, y), (Rgb{128, 128, 128}));
}

TEST(ZoomedFrame, MotionBlurAveragesTheWindows) {
    const Compositor c = make(200, 120, 160, 100, style());
    const Frame src = pattern_source(160, 100);
    const std::vector<ZoomWindow> ws = {
        {0.20, 0, 0.6, 0.6}, {0.22, 0, 0.6, 0.6}, {0.24, 0, 0.6, 0.6}};
    const Frame blurred = compose(c, src, ws);
    const Frame sharp = compose(c, src, {ws[1]});
    const CardLayout r = c.zoomed_card(ws[1], c.outer_window(ws[1]));
    // Inside the content: the average of the three samples.
    const size_t x = 100, y = 70;
    const CardLayout& k = c.card();
    const double ux = (x + 0.5 - k.content_x) / k.content_w,
                 uy = (y + 0.5 - k.content_y) / k.content_h;
    double sum = 0;
    for (const ZoomWindow& w : ws) {
        sum += Compositor::sample_bilinear(160, 100, src.data(), 160 * (w.w * ux + w.x) - 0.5,
                                           100 * (w.h * uy + w.y) - 0.5)[2];
    }
    EXPECT_EQ(at(blurred, 200, x, y)[2], to_channel(sum / 3));
    EXPECT_NE(at(blurred, 200, x, y)[2], at(sharp, 200, x, y)[2]);
    // The card's geometry and chrome come from the middle window alone.
    ASSERT_GT(r.y, 0.0);
    ASSERT_GT(r.chrome_h, 2.0);
    const size_t bar = static_cast<size_t>(r.y + r.chrome_h / 2);
    for (size_t bx = 60; bx < 140; ++bx) {
        ASSERT_EQ(0, std::memcmp(at(blurred, 200, bx, bar), at(sharp, 200, bx, bar), 4)) << bx;
    }
}

// Every pixel the content covers fully is the reference sample of its
// content fraction, on frames wide enough that the content is sampled in
// several blocks of columns (the last one partial) and with magnifications
// that make neighbouring rows share source rows, flip between them or skip
// some: a sample taken from a stale or wrong source row shows here.
TEST(ZoomedFrame, EveryCoveredPixelIsTheReferenceSample) {
    const struct {
        const char* name;
        std::vector<ZoomWindow> windows;
    } cases[] = {
        {"rest, scaled", {{0, 0, 1, 1}}},
        {"zoom 2", {{0.25, 0.2, 0.5, 0.5}}},
        {"zoom 3.3 off-centre", {{0.61, 0.05, 0.3, 0.3}}},
        {"zoom 1.25", {{0.1, 0.1, 0.8, 0.8}}},
        {"motion blur", {{0.20, 0.1, 0.6, 0.6}, {0.23, 0.12, 0.6, 0.6}, {0.26, 0.14, 0.6, 0.6}}},
    };
    const size_t ow = 700, oh = 160, sw = 530, sh = 170;
    const Compositor c = make(ow, oh, sw, sh, style(FrameStyle::None, 5, 0, 0));
    const Frame src = noise_source(sw, sh);
    const CardLayout& k = c.card();
    for (const auto& tc : cases) {
        const Frame out = compose(c, src, tc.windows);
        const ZoomWindow& mid = tc.windows[tc.windows.size() / 2];
        const CardLayout r = c.zoomed_card(mid, c.outer_window(mid));
        size_t checked = 0;
        for (size_t y = 0; y < oh; ++y) {
            if (!(y >= r.content_y && y + 1.0 <= r.content_y + r.content_h)) continue;
            for (size_t x = 0; x < ow; ++x) {
                if (!(x >= r.content_x && x + 1.0 <= r.content_x + r.content_w)) continue;
                const Point u{(x + 0.5 - k.content_x) / k.content_w,
                              (y + 0.5 - k.content_y) / k.content_h};
                ASSERT_EQ(rgb_at(out, ow, x, y), c.sample_content(src, tc.windows, u))
                    << tc.name << " at " << x << "," << y;
                ASSERT_EQ(at(out, ow, x, y)[3], 255) << tc.name;
                ++checked;
            }
        }
        EXPECT_GT(checked, ow * oh / 2) << tc.name;
    }
}

TEST(Geometry, CardTransformAndMapping) {
    const Compositor filled = make(192, 108, 192, 108, style(FrameStyle::None, 0, 0, 0));
    const Point pivot{96, 54};
    CardTransform t = filled.card_transform({});
    EXPECT_EQ(t.pivot, pivot);
    EXPECT_EQ(t.centre, pivot);
    EXPECT_EQ(t.scale, 1.0);
    // Scale 1.2 for a card filling the frame is pulled back to its size at
    // rest.
    t = filled.card_transform({1.2, 0, 0, 0});
    EXPECT_NEAR(t.scale, 1.0, 1e-12);
    EXPECT_NEAR(t.centre.x, 96, 1e-9);
    // A small card shifted within the frame keeps the whole motion.
    const Compositor small = make(192, 108, 192, 108, style(FrameStyle::None, 30, 0, 0));
    const CardLayout& k = small.card();
    t = small.card_transform({1.0, 0.05, 0.1, -0.05});
    EXPECT_EQ(t.scale, 1.0);
    EXPECT_NEAR(t.centre.x, 96 + 0.1 * k.content_h, 1e-9);
    EXPECT_NEAR(t.centre.y, 54 - 0.05 * k.content_h, 1e-9);
    EXPECT_DOUBLE_EQ(t.cos, std::cos(0.05));
    EXPECT_DOUBLE_EQ(t.sin, std::sin(0.05));
    // The mapping of an unzoomed frame with the identity motion.
    const ContentMapping m = small.mapping({0, 0, 1, 1}, {});
    EXPECT_EQ(m.window, (ZoomWindow{0, 0, 1, 1}));
    EXPECT_EQ(m.rect, (Rect{k.content_x, k.content_y, k.content_w, k.content_h}));
    EXPECT_FALSE(m.warp.has_value());
    ASSERT_TRUE(m.transform.has_value());
    EXPECT_EQ(m.transform->scale, 1.0);
    EXPECT_EQ(m.transform->centre, m.transform->pivot);
}

TEST(Geometry, CineWarpTakesTheLimitedAngleOfTheTilt) {
    const Compositor c = make(320, 180, 320, 180, style());
    EXPECT_FALSE(c.cine_warp({0, 0, 1, 1}, std::nullopt).has_value());
    const CardLayout& k = c.card();
    for (const ZoomWindow& w : {ZoomWindow{0, 0, 1, 1}, ZoomWindow{0.6, 0.1, 0.25, 0.25}}) {
        const CinematicState cine{1.0, 1.0, true};
        const auto warp = c.cine_warp(w, cine);
        ASSERT_TRUE(warp.has_value());
        const CardLayout r = c.zoomed_card(w, c.outer_window(w));
        const Point centre{r.x + r.w / 2, r.y + r.h / 2};
        const CineWarp want = cinematic::tilt_warp(cine, centre, 0.8 * k.w, r.w / 2);
        EXPECT_EQ(warp->centre, centre);
        EXPECT_EQ(warp->depth, 0.8 * k.w);
        EXPECT_EQ(warp->sin, want.sin);
        EXPECT_EQ(warp->cos, want.cos);
        EXPECT_EQ(warp->shrink, want.shrink);
    }
    // Unzoomed at amount 0.75: 22.5 degrees.
    const auto w75 = c.cine_warp({0, 0, 1, 1}, CinematicState{0.75, 1.0, true});
    EXPECT_NEAR(w75->sin, std::sin(0.75 * M_PI / 6), 1e-15);
    // The fourfold zoom would reach the vanishing line at 30 degrees: the
    // angle is smaller.
    const auto w4 = c.cine_warp({0.6, 0.1, 0.25, 0.25}, CinematicState{1.0, 1.0, true});
    EXPECT_LT(w4->sin, 0.5);
}

TEST(TiltedFrame, BlurredDarkenedBackgroundAndTurnedCard) {
    StyleSettings st = style(FrameStyle::Macos, 20, 4, 0);
    st.background.kind = BackgroundStyle::Gradient{"#204060", "#e0c0a0", 60.0};
    const Compositor c = make(240, 135, 240, 135, st);
    const Frame src = flat_source(240, 135, {10, 200, 30});
    const CinematicState cine{0.75, 1.0, true};
    const Frame out = compose(c, src, {{0, 0, 1, 1}}, {}, cine);
    const auto blurred = c.blurred_background();
    // Far from the card: 75 % towards the blurred background, then 30 %
    // darker.
    for (auto [x, y] : {std::pair<size_t, size_t>{1, 1}, {238, 2}, {3, 132}, {237, 133}}) {
        for (int ch = 0; ch < 3; ++ch) {
            const double v = c.clean_background()[(y * 240 + x) * 4 + ch];
            const double b = blurred[(y * 240 + x) * 4 + ch];
            const double faded = to_channel(v + (b - v) * 0.75);
            ASSERT_EQ(at(out, 240, x, y)[ch], to_channel(faded * (1 - 0.4 * 0.75)))
                << x << "," << y;
        }
    }
    // The card turns right: its left (near) side is taller than its right.
    const auto warp = *c.cine_warp({0, 0, 1, 1}, cine);
    const CardLayout& k = c.card();
    auto column_height = [&](size_t x) {
        size_t n = 0;
        for (size_t y = 0; y < 135; ++y) n += rgb_at(out, 240, x, y) == Rgb{10, 200, 30};
        return n;
    };
    const Point left = warp.map({k.x + 4, k.content_y + k.content_h / 2});
    const Point right = warp.map({k.x + k.w - 4, k.content_y + k.content_h / 2});
    EXPECT_GT(column_height(static_cast<size_t>(left.x)),
              column_height(static_cast<size_t>(right.x)) + 4);
}

// The faded background is kept once an amount repeats: every frame, kept
// or not, is the frame a compositor that never saw another gives, still or
// moved by the camera, and so is a frame of another amount in between.
TEST(TiltedFrame, AKeptFadedBackgroundGivesTheSameFrames) {
    StyleSettings st = style(FrameStyle::Macos, 12, 4, 60);
    st.background.kind = BackgroundStyle::Gradient{"#204060", "#e0c0a0", 60.0};
    const Compositor c = make(240, 135, 200, 120, st);
    const Frame src = pattern_source(200, 120);
    const ZoomWindow w{0.2, 0.1, 0.6, 0.6};
    const OperatorMotion still{};
    const OperatorMotion moved = camera_operator::operator_motion({OperatorPreset::Handheld, 100.0}, 700.0);
    for (const OperatorMotion* motion : {&still, &moved}) {
        for (double amount : {0.75, 0.75, 0.75, 0.5, 0.75, 0.5, 0.5, 1.0, 0.5}) {
            const CinematicState cine{amount, 1.0, true};
            const Compositor fresh = make(240, 135, 200, 120, st);
            ASSERT_EQ(compose(c, src, {w}, *motion, cine), compose(fresh, src, {w}, *motion, cine))
                << "amount " << amount << (motion == &still ? ", still" : ", moved");
        }
    }
}

TEST(TiltedFrame, SolidBackgroundDarkenedByThirtyPercent) {
    const Compositor c = make(160, 90, 160, 90, style(FrameStyle::None, 20, 0, 0));
    const Frame out = compose(c, flat_source(160, 90, {0, 0, 0}), {{0, 0, 1, 1}}, {},
                              CinematicState{0.75, 1.0, true});
    EXPECT_EQ(rgb_at(out, 160, 0, 0), (Rgb{90, 90, 90}));  // 128 * 0.7 = 89.6
}

TEST(TiltedFrame, CardOutsideTheFrameLeavesBackgroundDarkeningAndShadow) {
    const Compositor c = make(160, 90, 160, 90, style(FrameStyle::Macos, 10, 5, 80));
    const ZoomWindow far{5, 0, 0.5, 0.5};  // the zoomed card lands far left
    const CinematicState cine{0.75, 1.0, false};
    const Frame out = compose(c, flat_source(160, 90, {10, 200, 30}), {far}, {}, cine);
    Frame want(c.clean_background().begin(), c.clean_background().end());
    for (size_t i = 0; i < want.size(); i += 4) {
        for (int ch = 0; ch < 3; ++ch) want[i + ch] = to_channel(want[i + ch] * (1 - 0.4 * 0.75));
    }
    const CardLayout r = c.zoomed_card(far, c.outer_window(far));
    apply_shadow_zoomed(want, 160, 90, r, SkipInterior::No, c.card().content_w, 80);
    EXPECT_EQ(out, want);
}

TEST(TiltedFrame, AmbientIsDarkenedButNeverBlurred) {
    StyleSettings st = style(FrameStyle::None, 20, 0, 0);
    st.background.kind = BackgroundStyle::Ambient{70.0};
    const Compositor c = make(160, 90, 160, 90, st);
    const Frame src = pattern_source(160, 90);
    const ZoomWindow w{0, 0, 1, 1};
    const Frame out = compose(c, src, {w}, {}, CinematicState{0.5, -1.0, true});
    Frame ambient(160 * 90 * 4);
    effects::background::render_ambient_into(ambient, src, 160, 90, 70.0, w, 160, 90, std::nullopt);
    for (auto [x, y] : {std::pair<size_t, size_t>{0, 0}, {159, 0}, {0, 89}, {159, 89}}) {
        for (int ch = 0; ch < 3; ++ch) {
            ASSERT_EQ(at(out, 160, x, y)[ch], to_channel(at(ambient, 160, x, y)[ch] * 0.8))
                << x << "," << y;
        }
    }
}

// Every output pixel whose point of the flat card (through the inverse
// warp) lies well inside the content must show the content's colour: the
// whole visible card is drawn, near side and far side.
size_t expect_whole_card(const Compositor& c, const Frame& out, const CineWarp& warp,
                         const CardLayout& r, Rgb colour, double margin) {
    size_t checked = 0;
    for (size_t y = 0; y < c.out_h(); ++y) {
        for (size_t x = 0; x < c.out_w(); ++x) {
            const double X = x + 0.5 - warp.centre.x;
            if (!(warp.shrink * warp.depth * warp.cos - X * warp.sin > 0)) continue;
            const Point q = warp.unmap({x + 0.5, y + 0.5});
            if (q.x < r.content_x + margin || q.x > r.content_x + r.content_w - margin ||
                q.y < r.content_y + margin || q.y > r.content_y + r.content_h - margin) {
                continue;
            }
            EXPECT_EQ(rgb_at(out, c.out_w(), x, y), colour) << x << "," << y;
            if (rgb_at(out, c.out_w(), x, y) != colour) return checked;
            ++checked;
        }
    }
    return checked;
}

TEST(TiltedFrame, OutputEdgeBeyondTheVanishingLineKeepsTheFarSide) {
    // A card narrower than half the output at full tilt: the output's right
    // edge lies beyond the vanishing line of the turned card, where the
    // inverse warp's divisor changes sign.
    const Rgb green{10, 200, 30};
    {
        const Compositor c = make(400, 100, 160, 100, style(FrameStyle::None, 0, 0, 0));
        const CinematicState cine{1.0, 1.0, true};
        const CineWarp warp = *c.cine_warp({0, 0, 1, 1}, cine);
        ASSERT_LE(warp.shrink * warp.depth * warp.cos - (400 - warp.centre.x) * warp.sin, 0.0);
        const Frame out = compose(c, flat_source(160, 100, green), {{0, 0, 1, 1}}, {}, cine);
        EXPECT_GT(expect_whole_card(c, out, warp, c.card(), green, 2.0), 5000u);
        // The far (right) edge of the card is where the forward warp puts it.
        const Point far = warp.map({c.card().x + c.card().w - 3, 50});
        EXPECT_EQ(rgb_at(out, 400, static_cast<size_t>(far.x), 50), green);
    }
    {
        // A zoom of 2 towards the left with a full tilt to the left: the
        // zoomed card's centre lies far right, the output's left edge
        // beyond the vanishing line.
        const Compositor c = make(320, 180, 320, 180, style(FrameStyle::None, 10, 0, 0));
        const ZoomWindow w{0.0, 0.25, 0.5, 0.5};
        const CinematicState cine{1.0, -1.0, true};
        const CineWarp warp = *c.cine_warp(w, cine);
        ASSERT_LE(warp.shrink * warp.depth * warp.cos - (0 - warp.centre.x) * warp.sin, 0.0);
        const Frame out = compose(c, flat_source(320, 180, green), {w}, {}, cine);
        const CardLayout r = c.zoomed_card(w, c.outer_window(w));
        EXPECT_GT(expect_whole_card(c, out, warp, r, green, 2.0), 10000u);
    }
}

TEST(MovingFrame, HandheldOutlineIsRotatedAndSmooth) {
    const Compositor c = make(320, 180, 320, 180, style(FrameStyle::None, 15, 0, 0));
    const Rgb green{10, 200, 30}, bg{128, 128, 128};
    const auto motion = camera_operator::operator_motion({OperatorPreset::Handheld, 100.0}, 700.0);
    ASSERT_FALSE(motion.is_identity());
    ASSERT_GT(std::fabs(motion.angle), 0.005);
    const Frame out = compose(c, flat_source(320, 180, green), {{0, 0, 1, 1}}, motion);
    size_t partial = 0;
    for (size_t i = 0; i < 320 * 180; ++i) {
        const Rgb p{out[i * 4], out[i * 4 + 1], out[i * 4 + 2]};
        if (p != green && p != bg) ++partial;
        ASSERT_EQ(out[i * 4 + 3], 255);
    }
    EXPECT_GT(partial, 200u);  // the anti-aliased outline
    // The left edge of the rotated card moves from row to row.
    auto first_green = [&](size_t y) {
        for (size_t x = 0; x < 320; ++x)
            if (rgb_at(out, 320, x, y) == green) return x;
        return size_t{0};
    };
    const size_t top = first_green(static_cast<size_t>(c.card().y + 5));
    const size_t bottom = first_green(static_cast<size_t>(c.card().y + c.card().h - 5));
    EXPECT_NE(top, bottom);
}

TEST(MovingFrame, CardIsTurnedThenMoved) {
    const Rgb green{10, 200, 30};
    const Compositor c = make(320, 180, 320, 180, style(FrameStyle::Macos, 15, 3, 60));
    const ZoomWindow w{0, 0, 1, 1};
    const OperatorMotion motion{1.05, 0.03, 0.02, -0.01};
    const CinematicState cine{0.6, 1.0, true};
    const Frame out = compose(c, flat_source(320, 180, green), {w}, motion, cine);
    const CineWarp warp = *c.cine_warp(w, cine);
    const CardTransform t = c.card_transform(motion);
    const CardLayout& k = c.card();
    size_t checked = 0;
    for (double fy = 0.1; fy < 0.95; fy += 0.1) {
        for (double fx = 0.05; fx < 0.96; fx += 0.05) {
            const Point p =
                t.map(warp.map({k.content_x + fx * k.content_w, k.content_y + fy * k.content_h}));
            EXPECT_EQ(rgb_at(out, 320, static_cast<size_t>(p.x), static_cast<size_t>(p.y)), green)
                << fx << "," << fy;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
    // The bar sits above the content, turned and moved the same way.
    const Point bar = t.map(warp.map({k.x + k.w / 2, k.y + k.chrome_h / 2}));
    EXPECT_EQ(rgb_at(out, 320, static_cast<size_t>(bar.x), static_cast<size_t>(bar.y)),
              (Rgb{38, 38, 46}));
}

TEST(MovingFrame, MotionBlurLeavesOutlineAndChromeSharp) {
    const Compositor c = make(200, 120, 160, 100, style(FrameStyle::Browser, 12, 4, 40));
    const Frame src = pattern_source(160, 100);
    const std::vector<ZoomWindow> ws = {
        {0.18, 0, 0.6, 0.6}, {0.2, 0, 0.6, 0.6}, {0.22, 0, 0.6, 0.6}};
    const OperatorMotion motion{1.01, 0.01, 0.01, 0.0};
    const Frame blurred = compose(c, src, ws, motion);
    const Frame sharp = compose(c, src, {ws[1]}, motion);
    size_t same = 0, differ = 0;
    const CardLayout r = c.zoomed_card(ws[1], c.outer_window(ws[1]));
    const CardTransform t = c.card_transform(motion);
    for (size_t y = 0; y < 120; ++y) {
        for (size_t x = 0; x < 200; ++x) {
            const bool equal = std::memcmp(at(blurred, 200, x, y), at(sharp, 200, x, y), 4) == 0;
            // Points of the bar (card space, before the transform).
            const double dx = (x + 0.5 - t.centre.x) / t.scale,
                         dy = (y + 0.5 - t.centre.y) / t.scale;
            const double cy = t.pivot.y - dx * t.sin + dy * t.cos;
            const double cx = t.pivot.x + dx * t.cos + dy * t.sin;
            if (cy < r.y + r.chrome_h - 1 && cy > r.y + 1 && cx > r.x + 1 && cx < r.x + r.w - 1) {
                ASSERT_TRUE(equal) << x << "," << y;
                ++same;
            } else if (!equal) {
                ++differ;
            }
        }
    }
    EXPECT_GT(same, 100u);
    EXPECT_GT(differ, 1000u);
}

TEST(MovingFrame, FrameStyleNoneHasNoBar) {
    const Compositor c = make(200, 120, 160, 100, style(FrameStyle::None, 12, 4, 40));
    const Frame out = compose(c, flat_source(160, 100, {200, 10, 10}), {{0, 0, 1, 1}},
                              OperatorMotion{1.02, 0.02, 0, 0});
    for (size_t i = 0; i < 200 * 120; ++i) {
        ASSERT_FALSE(out[i * 4] == 38 && out[i * 4 + 1] == 38 && out[i * 4 + 2] == 46) << i;
    }
}

// The row numbers of the moved card, worked out four columns at a time
// (with the widest instructions the processor runs, and with the ones any
// x86-64 has) or one pixel at a time, give the same frame: card widths that
// leave a partial group of four and a partial block, one and three windows,
// the pill and the lights of the chrome, and corners that need the round
// part of the outline.
TEST(MovingFrame, EveryRowFormGivesTheSameFrame) {
    struct Reset {
        ~Reset() { set_moving_kernel(RowKernel::Auto); }
    } reset;
    const std::vector<ZoomWindow> one = {{0.2, 0.1, 0.6, 0.6}};
    const std::vector<ZoomWindow> three = {
        {0.18, 0.1, 0.6, 0.6}, {0.2, 0.1, 0.6, 0.6}, {0.23, 0.12, 0.6, 0.6}};
    struct Case {
        size_t out_w, out_h;
        FrameStyle frame;
        double radius;
        OperatorMotion motion;
    };
    const Case cases[] = {{203, 121, FrameStyle::Browser, 4, {1.03, 0.05, 0.02, -0.01}},
                          {331, 187, FrameStyle::Macos, 9, {0.97, -0.08, -0.03, 0.02}},
                          {150, 90, FrameStyle::None, 0, {1.2, 0.3, 0.1, 0.05}}};
    for (const Case& k : cases) {
        const Compositor c = make(k.out_w, k.out_h, 160, 100, style(k.frame, 12, k.radius, 55));
        const Frame src = pattern_source(160, 100);
        for (const auto* ws : {&one, &three}) {
            std::vector<Frame> frames;
            for (RowKernel form : {RowKernel::Scalar, RowKernel::Portable, RowKernel::Auto}) {
                set_moving_kernel(form);
                frames.push_back(compose(c, src, *ws, k.motion));
            }
            EXPECT_TRUE(frames[1] == frames[0]) << k.out_w << " windows " << ws->size();
            EXPECT_TRUE(frames[2] == frames[0]) << k.out_w << " windows " << ws->size();
        }
    }
}

TEST(MovingFrame, IdentityMotionDrawsTheCardAtRest) {
    // The traced-back card (signed distances) and the card at rest
    // (coverage mask, baked shadow) agree away from the outline.
    const Compositor c = make(200, 120, 160, 100, style(FrameStyle::Macos, 12, 6, 60));
    const Frame src = pattern_source(160, 100);
    const ZoomWindow w{0, 0, 1, 1};
    const Frame rest = compose(c, src, {w});
    Frame moved(rest.size());
    c.composite_moving(src, std::vector<ZoomWindow>{w}, w, {}, std::nullopt, moved);
    const CardLayout& k = c.card();
    for (size_t y = 0; y < 120; ++y) {
        for (size_t x = 0; x < 200; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double qx = std::fabs(px - (k.x + k.w / 2)) - (k.w / 2 - k.radius);
            const double qy = std::fabs(py - (k.y + k.h / 2)) - (k.h / 2 - k.radius);
            const double d = std::min(std::max(qx, qy), 0.0) +
                             std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) - k.radius;
            const bool seam = std::fabs(py - k.content_y) < 1.5;
            if (std::fabs(d) < 1.5 || seam) continue;
            for (int ch = 0; ch < 4; ++ch) {
                ASSERT_NEAR(at(rest, 200, x, y)[ch], at(moved, 200, x, y)[ch], 1) << x << "," << y;
            }
        }
    }
}

TEST(CompositeDeathTest, BuffersOfTheWrongSizeStopTheProgram) {
    const Compositor c = make(32, 18, 16, 9, style());
    Frame src(16 * 9 * 4), out(32 * 18 * 4);
    Frame short_out(10);
    const std::vector<ZoomWindow> w = {{0, 0, 1, 1}};
    EXPECT_DEATH(c.composite_cine(src, w, {}, std::nullopt, short_out), "wrong size");
    Frame short_src(8);
    EXPECT_DEATH(c.composite_cine(short_src, w, {}, std::nullopt, out), "wrong size");
}

}  // namespace
}  // namespace velquin::render::compositor
