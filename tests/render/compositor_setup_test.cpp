// The compositor's set-up: the card layout for the stated cases, the
// background styles and their refusals, the blur of picture backgrounds, the
// blurred background, and what the ambient style keeps instead of a baked
// background.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "render/compositor.hpp"
#include "render/image_io.hpp"
#include "../support/compositor.hpp"

namespace velquin::render::compositor {
namespace {

StyleSettings solid(std::string color = "#336699") {
    StyleSettings st;
    st.background.kind = BackgroundStyle::Solid{std::move(color)};
    st.padding_pct = 0.0;
    st.corner_radius_pct = 0.0;
    st.shadow = 0.0;
    st.frame = FrameStyle::None;
    return st;
}

// Compares all ten layout fields within 1e-9, so the exact values of each layout formula are
// checked without asking for bit-identical floating-point results.
void expect_card(const CardLayout& got, const CardLayout& want) {
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
    EXPECT_NEAR(got.w, want.w, 1e-9);
    EXPECT_NEAR(got.h, want.h, 1e-9);
    EXPECT_NEAR(got.content_x, want.content_x, 1e-9);
    EXPECT_NEAR(got.content_y, want.content_y, 1e-9);
    EXPECT_NEAR(got.content_w, want.content_w, 1e-9);
    EXPECT_NEAR(got.content_h, want.content_h, 1e-9);
    EXPECT_NEAR(got.radius, want.radius, 1e-9);
    EXPECT_NEAR(got.chrome_h, want.chrome_h, 1e-9);
}

TEST(CardLayout, StatedCases) {
    // No padding, same aspect, no chrome: the card is the frame.
    expect_card(make(1920, 1080, 1920, 1080, solid()).card(),
                {0, 0, 1920, 1080, 0, 0, 1920, 1080, 0, 0});

    // macos chrome on 1920x1080 from 1920x1080 without padding: the card is
    // exactly 1080 rows high and centred horizontally.
    StyleSettings mac = solid();
    mac.frame = FrameStyle::Macos;
    const CardLayout m = make(1920, 1080, 1920, 1080, mac).card();
    // The macOS bar adds 4.5% of the content height, so content plus bar must fit 1080 rows: scale
    // = 1/1.045 ≈ 0.9569. That gives a width of about 1837.3, x about 41.3 and a bar about 46.5
    // rows high.
    const double scale = 1080.0 / (1080.0 * 1.045);
    EXPECT_NEAR(m.h, 1080.0, 1e-9);
    EXPECT_NEAR(m.y, 0.0, 1e-9);
    EXPECT_NEAR(m.w, 1920.0 * scale, 1e-9);
    EXPECT_NEAR(m.x, (1920.0 - 1920.0 * scale) / 2.0, 1e-9);
    EXPECT_NEAR(m.chrome_h, 0.045 * 1080.0 * scale, 1e-9);
    // Content starts right under the bar, and the card's y is 0, so content_y equals the bar
    // height.
    EXPECT_NEAR(m.content_y, m.chrome_h, 1e-9);

    // A tiny output with padding 40: the box is 16x16, never negative.
    StyleSettings pad = solid();
    pad.padding_pct = 40.0;
    // Traced: a 16-wide box keeps the 2:1 source at 16x8, centred as x = (20-16)/2 = 2 and y =
    // (20-8)/2 = 6.
    expect_card(make(20, 20, 100, 50, pad).card(), {2, 6, 16, 8, 2, 6, 16, 8, 0, 0});

    // Padding 10 and radius 5 on a 4:3 source in 16:9, browser chrome.
    StyleSettings browser = solid();
    browser.padding_pct = 10.0;
    browser.corner_radius_pct = 5.0;
    browser.frame = FrameStyle::Browser;
    const CardLayout b = make(1280, 720, 1024, 768, browser).card();
    // P = 2 * 720 * 0.1 = 144: box 1136 x 576; scale = min(1136/1024, 576/(768*1.075)).
    const double s = 576.0 / (768.0 * 1.075);
    EXPECT_NEAR(b.content_w, 1024 * s, 1e-9);
    EXPECT_NEAR(b.content_h, 768 * s, 1e-9);
    EXPECT_NEAR(b.h, 576.0, 1e-9);
    EXPECT_NEAR(b.chrome_h, 0.075 * 768 * s, 1e-9);
    // Radius is 5% of the card's shorter side.
    EXPECT_NEAR(b.radius, std::min(b.w, b.h) * 0.05, 1e-9);
    EXPECT_NEAR(b.x + b.w / 2, 640.0, 1e-9);
    EXPECT_NEAR(b.y + b.h / 2, 360.0, 1e-9);
}

TEST(CardLayout, PercentagesAreLimited) {
    auto card = [](double padding, double radius) {
        StyleSettings st = solid();
        st.padding_pct = padding;
        st.corner_radius_pct = radius;
        return make(800, 600, 640, 480, st).card();
    };
    // Padding above 40 acts as 40 and radius above 50 as 50. Negative percentages act as 0.
    expect_card(card(100, 80), card(40, 50));
    expect_card(card(-5, -3), card(0, 0));
    const CardLayout capsule = card(0, 80);
    // Radius 80, limited to 50%, turns the card into a capsule whose radius is half its shorter
    // side.
    EXPECT_NEAR(capsule.radius, std::min(capsule.w, capsule.h) / 2.0, 1e-9);
}

TEST(CardLayout, BaseCropOfTheCropAspect) {
    // The sixth argument is the crop aspect. Here it halves the height fraction and centres it:
    // origin (1 - 0.5) / 2 = 0.25.
    const Compositor wide = make(1920, 1080, 1920, 1080, solid(), 2.0);
    EXPECT_EQ(wide.base_crop(), std::make_pair(1.0, 0.5));
    EXPECT_EQ(wide.base_crop_origin(), std::make_pair(0.0, 0.25));
    const Compositor tall = make(1920, 1080, 1920, 1080, solid(), 0.5);
    // Mirror case: half the width is kept, starting a quarter of the way in.
    EXPECT_EQ(tall.base_crop(), std::make_pair(0.5, 1.0));
    EXPECT_EQ(tall.base_crop_origin(), std::make_pair(0.25, 0.0));
    // The card keeps the aspect of the cropped source: 960 x 1080 here.
    EXPECT_NEAR(tall.card().content_w / tall.card().content_h, 960.0 / 1080.0, 1e-12);
}

TEST(CompositorCreate, ColourErrors) {
    auto err = [](const StyleSettings& st) {
        // A style that is wrongly accepted shows as "(made)" in the mismatch message instead of
        // crashing on error().
        auto c = Compositor::create(64, 36, 64, 36, st, 1.0);
        return c ? std::string("(made)") : err_str(c.error());
    };
    EXPECT_EQ(err(solid("#abcd")), "invalid color \"#abcd\"");
    // Right length but bad digits: the message gains the digit parser's reason, which "#abcd"
    // lacks.
    EXPECT_EQ(err(solid("#ggg")), "invalid color \"#ggg\": invalid digit found in string");
    StyleSettings g = solid();
    g.background.kind = BackgroundStyle::Gradient{"nope", "#12", 0.0};
    // Both colours are bad here, so the message proves `from` is validated before `to`.
    EXPECT_EQ(err(g), "invalid color \"nope\"");  // `from` first
    g.background.kind = BackgroundStyle::Gradient{"#fff", "#12", 0.0};
    EXPECT_EQ(err(g), "invalid color \"#12\"");
    StyleSettings img = solid();
    // A missing file fails at creation, and the message carries the path and the OS error text.
    img.background.kind = BackgroundStyle::Image{"/no/such/wall.jpg"};
    EXPECT_EQ(err(img),
              "loading background image /no/such/wall.jpg: No such file or directory (os error 2)");
}

TEST(CompositorCreate, SolidBackgroundWithShadowAndChromeBakedIn) {
    StyleSettings st = solid("#804020");
    st.padding_pct = 15.0;
    st.corner_radius_pct = 4.0;
    st.shadow = 100.0;
    st.frame = FrameStyle::Macos;
    // The source is twice the output size, so the card is scaled down into a 320x180 frame.
    const Compositor c = make(320, 180, 640, 360, st);
    const CardLayout& card = c.card();
    // Indexes a frame 320 pixels wide, four bytes per pixel. It is valid only for this output
    // width.
    auto at = [](std::span<const uint8_t> f, size_t x, size_t y) { return &f[(y * 320 + x) * 4]; };
    // The clean background is the colour everywhere.
    for (size_t i = 0; i < 320 * 180; ++i) {
        // Only red, blue and alpha are checked here.
        ASSERT_EQ(c.clean_background()[i * 4 + 0], 0x80);
        ASSERT_EQ(c.clean_background()[i * 4 + 2], 0x20);
        ASSERT_EQ(c.clean_background()[i * 4 + 3], 255);
    }
    // The baked one: untouched far away, darker just below the card, the
    // bar's colour in the chrome.
    EXPECT_EQ(at(c.background(), 2, 2)[0], 0x80);
    // Two rows below the card's bottom edge, where the shadow at strength 100 must darken the
    // colour.
    const size_t below = static_cast<size_t>(card.y + card.h + 2);
    EXPECT_LT(at(c.background(), 160, below)[0], 0x80);
    // Halfway down the bar. The expected bytes are the bar's colour, not the background's.
    const size_t bar_row = static_cast<size_t>(card.y + card.chrome_h / 2);
    const uint8_t* bar = at(c.background(), 200, bar_row);
    EXPECT_EQ(bar[0], 38);
    EXPECT_EQ(bar[2], 46);
    // Non-ambient styles keep no shadow mask and no interior block.
    EXPECT_FALSE(c.shadow_mask().has_value());
    EXPECT_FALSE(c.card_interior().has_value());
    EXPECT_FALSE(c.ambient());
}

TEST(CompositorCreate, AmbientKeepsTheShadowMaskAndTheInteriorBlock) {
    StyleSettings st = solid();
    st.background.kind = BackgroundStyle::Ambient{80.0};
    st.padding_pct = 10.0;
    st.corner_radius_pct = 5.0;
    st.shadow = 50.0;
    st.frame = FrameStyle::Macos;
    // Ambient builds no clean background. It keeps the intensity, a shadow mask and an interior
    // rectangle for per-frame use.
    const Compositor c = make(400, 300, 400, 300, st);
    EXPECT_TRUE(c.ambient());
    EXPECT_EQ(c.ambient_intensity(), 80.0);
    EXPECT_TRUE(c.clean_background().empty());
    ASSERT_TRUE(c.shadow_mask().has_value());
    ASSERT_TRUE(c.card_interior().has_value());
    const CardLayout& k = c.card();
    const InteriorRect& in = *c.card_interior();
    // The interior stays clear of the rounded corners by radius + 1 pixel, and of the bar by
    // starting one row below content_y. ceil and floor keep it inside those bounds.
    EXPECT_EQ(in.x0, static_cast<size_t>(std::ceil(k.x + k.radius + 1)));
    EXPECT_EQ(in.x1, static_cast<size_t>(std::floor(k.x + k.w - k.radius - 1)));
    EXPECT_EQ(in.y0, static_cast<size_t>(std::ceil(k.content_y + 1)));
    EXPECT_EQ(in.y1, static_cast<size_t>(std::floor(k.y + k.h - 1)));
    // The block is covered fully by the card mask.
    for (size_t y = in.y0; y < in.y1; ++y) {
        // Card mask rows are stored from card_mask().y0, so a frame row y is looked up at y - y0.
        const CardRow& row = c.card_mask().rows[y - c.card_mask().y0];
        EXPECT_LE(row.start, in.x0);
        EXPECT_GE(row.end, in.x1);
    }
    // Without a shadow there is no mask.
    st.shadow = 0.0;
    // The same ambient style with shadow 0 keeps no mask.
    EXPECT_FALSE(make(400, 300, 400, 300, st).shadow_mask().has_value());
}

// Writes a 64x36 opaque PNG into a fresh temp directory. Red ramps by column (x * 4, up to 252),
// green by row (y * 7, up to 245), and blue is an 8x8 checkerboard whose edges make any blur
// visible.
class PictureBackground : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velquin-cmp-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and returns null on failure, which stops the test
        // before any file is written.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        image::Rgba p{64, 36, std::vector<uint8_t>(64 * 36 * 4)};
        for (size_t i = 0; i < 64 * 36; ++i) {
            p.pixels[i * 4] = static_cast<uint8_t>((i % 64) * 4);
            p.pixels[i * 4 + 1] = static_cast<uint8_t>((i / 64) * 7);
            p.pixels[i * 4 + 2] = ((i % 64) / 8 + (i / 64) / 8) % 2 ? 255 : 0;
            p.pixels[i * 4 + 3] = 255;
        }
        path_ = (dir_ / "wall.png").string();
        ASSERT_TRUE(image::write_png_file(path_, p).has_value());
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports failure through ec instead of throwing during teardown.
        std::filesystem::remove_all(dir_, ec);
    }
    std::vector<uint8_t> clean(double blur, uint32_t out_h = 1080) {
        StyleSettings st = solid();
        st.background.kind = BackgroundStyle::Image{path_};
        st.background_blur = blur;
        // Output is 16:9 at out_h rows: 108 gives 192x108, onto which the 64x36 picture is
        // cover-scaled.
        const Compositor c = make(out_h * 16 / 9, out_h, 64, 36, st);
        // Copies the bytes so they outlive the Compositor, which is destroyed on return.
        return {c.clean_background().begin(), c.clean_background().end()};
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(PictureBackground, BlurIsScaledToTheOutputAndLimited) {
    // 0, or a blur that rounds to radius 0, leaves the picture sharp.
    const auto sharp = clean(0.0, 108);
    EXPECT_EQ(clean(4.0, 108), sharp);  // round(4 * 108 / 1080) = 0
    // 5 * 108 / 1080 = 0.5, which rounds away from zero to radius 1.
    EXPECT_NE(clean(5.0, 108), sharp);  // radius 1 (half rounds away)
    // 100 acts as 60.
    EXPECT_EQ(clean(100.0, 108), clean(60.0, 108));
    // The blur is the box blur of the cover-scaled picture.
    std::vector<uint8_t> want = sharp;
    effects::background::box_blur(want, 192, 108, 2);
    // 20 * 108 / 1080 = 2, matching the radius passed to box_blur above.
    EXPECT_EQ(clean(20.0, 108), want);
}

TEST(CompositorCreate, SolidAndGradientIgnoreTheBackgroundBlur) {
    StyleSettings st = solid();
    st.background.kind = BackgroundStyle::Gradient{"#000", "#fff", 90.0};
    // Same-size output and source. Only background_blur differs between the two compositors.
    const Compositor sharp = make(96, 54, 96, 54, st);
    st.background_blur = 40.0;
    const Compositor blurred = make(96, 54, 96, 54, st);
    EXPECT_TRUE(std::equal(sharp.clean_background().begin(), sharp.clean_background().end(),
                           blurred.clean_background().begin()));
}

TEST(CompositorCreate, BlurredBackgroundIsMadeOnceWhoeverAsks) {
    StyleSettings st = solid();
    st.background.kind = BackgroundStyle::Gradient{"#102030", "#f0e0d0", 30.0};
    const Compositor c = make(160, 90, 160, 90, st);
    // Radius round(30 * 90 / 1080) = round(2.5) = 3.
    std::vector<uint8_t> want(c.clean_background().begin(), c.clean_background().end());
    effects::background::box_blur(want, 160, 90, 3);
    // std::launch::async forces each request onto its own thread, so the first use is raced by up
    // to seven callers.
    std::vector<std::future<const uint8_t*>> asks;
    for (int i = 0; i < 6; ++i) {
        asks.push_back(
            std::async(std::launch::async, [&] { return c.blurred_background().data(); }));
    }
    // Every caller must get the same data pointer: one buffer, built once and shared.
    const uint8_t* first = c.blurred_background().data();
    for (auto& a : asks) EXPECT_EQ(a.get(), first);
    // The shared buffer holds the radius-3 box blur of the clean background.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), c.blurred_background().begin()));
}

TEST(CompositorCreate, EmptySizesAreRefused) {
    // A zero output width is refused at creation. The message names both sizes.
    auto c = Compositor::create(0, 10, 10, 10, solid(), 1.0);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(err_str(c.error()), "empty frame size (output 0x10, source 10x10)");
}

}  // namespace
}  // namespace velquin::render::compositor
