// Text overlays: annotation timing, colours and shapes, the keystroke pills
// and the caption line with its karaoke highlight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "frames.hpp"
#include "render/effects/overlay.hpp"

namespace velquin::render::effects::overlay {
namespace {

using test::carried_face;
using test::Image;

// On a 200 × 100 frame this box spans x 40 to 140 and y 20 to 70, outlined with the 5-pixel
// stroke.
Annotation rect_annotation(uint64_t start, uint64_t end, const char* colour) {
    return Annotation{"a", AnnotationKind::Rect, start, end, 0.2, 0.2, 0.5, 0.5, "", colour, 5.0};
}

// Pixel (90, 20) lies on the top edge of the rect annotation above, fully
// covered by its 5-pixel stroke on a 200 x 100 frame.
std::array<uint8_t, 3> stroke_pixel(const Annotation& a, double t) {
    // A black background makes the stroke pixel equal the colour times the opacity, so a fade
    // reads off directly.
    Image img = test::solid(200, 100, 0, 0, 0);
    draw_annotations(img.rgba, 200, 100, carried_face(), std::span(&a, 1), t);
    const uint8_t* p = test::px(img, 90, 20);
    return {p[0], p[1], p[2]};
}

TEST(Annotations, FadeInAndOutOverOneHundredFiftyMilliseconds) {
    const Annotation a = rect_annotation(1000, 2000, "#f9e2af");
    using C = std::array<uint8_t, 3>;
    EXPECT_EQ(stroke_pixel(a, 999.0), (C{0, 0, 0}));
    EXPECT_EQ(stroke_pixel(a, 1000.0), (C{0, 0, 0}));
    // At 1060 ms the fade is 60 of 150 ms: 249 × 0.4 = 99.6 rounds to 100, 226 × 0.4 to 90, 175 ×
    // 0.4 to 70.
    EXPECT_EQ(stroke_pixel(a, 1060.0), (C{100, 90, 70}));  // 40 %
    EXPECT_EQ(stroke_pixel(a, 1150.0), (C{249, 226, 175}));
    EXPECT_EQ(stroke_pixel(a, 1850.0), (C{249, 226, 175}));
    // Fade-out mirrors fade-in: 60 ms before the end at 2000 gives the same 0.4.
    EXPECT_EQ(stroke_pixel(a, 1940.0), (C{100, 90, 70}));
    EXPECT_EQ(stroke_pixel(a, 2000.0), (C{0, 0, 0}));
    // Shorter than 300 ms: never fully opaque.
    const Annotation brief = rect_annotation(1000, 1250, "#ffffff");
    // In 250 ms the 150 ms fade-in and fade-out overlap, so the peak stays below full opacity and
    // red never reaches 255.
    for (double t = 1000.0; t < 1250.0; t += 5.0) EXPECT_LT(stroke_pixel(brief, t)[0], 255) << t;
}

TEST(Annotations, ColoursParseOrFallBackToWhite) {
    using C = std::array<uint8_t, 3>;
    // The table expects a missing or doubled '#', upper case and surrounding spaces to pass, three
    // digits to widen each to two (a to aa, 170), and any other length, non-hex digit or empty
    // text to give white.
    const std::pair<const char*, C> cases[] = {
        {"#f9e2af", {249, 226, 175}}, {"F9E2AF", {249, 226, 175}}, {" ##abc ", {170, 187, 204}},
        {"nope", {255, 255, 255}},    {"#12345", {255, 255, 255}}, {"#gg0000", {255, 255, 255}},
        {"", {255, 255, 255}},
    };
    for (const auto& [text, colour] : cases) {
        EXPECT_EQ(stroke_pixel(rect_annotation(0, 5000, text), 2000.0), colour) << text;
    }
}

Image annotations_frame(std::vector<Annotation> list, double t, size_t w = 200, size_t h = 120) {
    Image img = test::patterned(w, h);
    draw_annotations(img.rgba, w, h, carried_face(), list, t);
    return img;
}

TEST(Annotations, ShapesDraggedUpAndLeftDrawTheSameAsTheOtherWay) {
    for (AnnotationKind kind : {AnnotationKind::Rect, AnnotationKind::Ellipse}) {
        // Both cover x 0.2 to 0.75 and y 0.25 to 0.75; up reaches the same box from its far corner
        // with negative extents.
        Annotation down{"d", kind, 0, 4000, 0.2, 0.25, 0.55, 0.5, "", "#a6e3a1", 3.0};
        Annotation up = down;
        up.x = 0.75;
        up.y = 0.75;
        up.w = -0.55;
        up.h = -0.5;
        const Image a = annotations_frame({down}, 2000.0);
        const Image b = annotations_frame({up}, 2000.0);
        // Guards against two empty frames comparing equal.
        EXPECT_GT(test::count_changed(a, test::patterned(200, 120)), 100u);
        // Rect corners are two round caps blended in another order: at most
        // one step of rounding apart there.
        for (size_t i = 0; i < a.rgba.size(); ++i) {
            ASSERT_NEAR(a.rgba[i], b.rgba[i], kind == AnnotationKind::Rect ? 1 : 0) << int(kind) << " byte " << i;
        }
    }
}

TEST(Annotations, TextIsDrawnAtItsPercentOfTheFrameHeight) {
    // size 4.5 on 1080 rows: px 48.6, the ascender line on y0.
    const Annotation a{"t", AnnotationKind::Text, 0, 5000, 0.1, 0.2, 0.9, 0.9, "Velquin", "#ffffff", 4.5};
    Image img = test::solid(640, 1080, 30, 30, 30);
    draw_annotations(img.rgba, 640, 1080, carried_face(), std::span(&a, 1), 2500.0);
    Image ref = test::solid(640, 1080, 30, 30, 30);
    const float px = 48.6f;
    // Expected placement: x = 0.1 × 640 = 64, and the baseline at 0.2 × 1080 = 216 plus the
    // ascender 1984 scaled by px over ascender minus descender, 1984 + 494 = 2478.
    draw::draw_text(ref.rgba, 640, 1080, carried_face(), "Velquin", 64.0, 216.0 + 1984.0 * px / 2478.0, px,
                    draw::Paint{{255, 255, 255}, 1.0});
    EXPECT_EQ(img.rgba, ref.rgba);
    EXPECT_GT(test::count_changed(img, test::solid(640, 1080, 30, 30, 30)), 500u);
}

Image keys_frame(const std::vector<KeyEvent>& keys, double t, uint8_t grey = 200) {
    Image img = test::solid(400, 300, grey, grey, grey);
    draw_keystrokes(img.rgba, 400, 300, carried_face(), keys, t);
    return img;
}

TEST(Keystrokes, OnlyTheLastThreeOfTheLastSecondAndAFifth) {
    std::vector<KeyEvent> five;
    // Keys a to e pressed at 1000, 1100, 1200, 1300 and 1400 ms.
    for (int i = 0; i < 5; ++i) five.push_back(test::key(static_cast<uint64_t>(1000 + 100 * i), std::string(1, char('a' + i))));
    const std::vector<KeyEvent> last3(five.begin() + 2, five.end());
    // At 1500 all five are recent, yet the drawing equals that of the last three alone.
    EXPECT_EQ(keys_frame(five, 1500.0).rgba, keys_frame(last3, 1500.0).rgba);
    EXPECT_EQ(test::count_changed(keys_frame(five, 999.0), test::solid(400, 300, 200, 200, 200)), 0u);
    // At 2600 the newest key is exactly 1200 ms old and already gone, so the window excludes its
    // end.
    EXPECT_EQ(test::count_changed(keys_frame(five, 1400.0 + 1200.0), test::solid(400, 300, 200, 200, 200)), 0u);
    // At 2450 only the last two (1300, 1400) are within 1200 ms.
    EXPECT_EQ(keys_frame(five, 2450.0).rgba, keys_frame({five[3], five[4]}, 2450.0).rgba);
    // Differs from the last key alone, so the 1300 ms key is really drawn.
    EXPECT_NE(keys_frame(five, 2450.0).rgba, keys_frame({five[4]}, 2450.0).rgba);
}

TEST(Keystrokes, PillFadesOverItsLastQuarterSecond) {
    // One pill, 1000 ms old: fade 0.8, pill opacity 0.48. On 400 x 300 the
    // pill is 16.5 high at y = 252; its left end lies before the label.
    const std::vector<KeyEvent> k = {test::key(1000, "W")};
    const Image img = keys_frame(k, 2000.0);
    // Pill width: the label measured at 8.25 px plus 6.6 of padding on each side.
    const double width = draw::measure_text(carried_face(), "W", 8.25f) + 2.0 * 6.6;
    // The pill is centred, so its left end lies at (400 − width) / 2; rounding that up and
    // stepping two pixels right stays inside the pill.
    const size_t x = static_cast<size_t>(std::ceil((400.0 - width) / 2.0)) + 2;
    // The key has 200 ms left of the 250 ms fade, giving 0.8, and 0.6 × 0.8 = 0.48 is the pill's
    // weight.
    const uint8_t* p = test::px(img, x, 260);
    EXPECT_EQ(p[0], 111);  // 200 + (14 - 200) * 0.48
    EXPECT_EQ(p[1], 111);
    EXPECT_EQ(p[2], 114);  // 200 + (20 - 200) * 0.48
    const Image fresh = keys_frame(k, 1100.0);
    // At 100 ms old there is no fade: 200 + (14 − 200) × 0.6 = 88.4, rounded to 88.
    EXPECT_EQ(test::px(fresh, x, 260)[0], 88);  // opacity 0.6
}

TEST(Keystrokes, ModifierGlyphsComeInTheFixedOrderBeforeTheKey) {
    const KeyEvent meta_shift = test::key(500, "K", true, false, false, true);
    const KeyEvent all = test::key(500, "x", true, true, true, true);
    // Modifier flags draw the same pixels as a label with the glyphs already prefixed, in the
    // order ctrl, alt, shift, meta.
    EXPECT_EQ(keys_frame({meta_shift}, 600.0).rgba, keys_frame({test::key(500, "\u21E7\u2318K")}, 600.0).rgba);
    EXPECT_EQ(keys_frame({all}, 600.0).rgba, keys_frame({test::key(500, "\u2303\u2325\u21E7\u2318x")}, 600.0).rgba);
}

Image captions_frame(const std::vector<Caption>& caps, CaptionMode mode, double t) {
    Image img = test::solid(480, 270, 100, 100, 100);
    draw_captions(img.rgba, 480, 270, carried_face(), caps, mode, t);
    return img;
}

Caption karaoke_caption() {
    // Words at 1500–1900, 2000–2400 and 2500–3000 ms, leaving 100 ms gaps between them.
    return test::caption(1000, 4000, "one two three", {{1500, 1900, "one"}, {2000, 2400, "two"}, {2500, 3000, "three"}});
}

// Pixels tinted by the highlight: clearly more blue than red.
size_t highlighted(const Image& img) {
    size_t n = 0;
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        // The int promotion keeps + 10 from wrapping a byte of 250 or more.
        if (img.rgba[i + 2] > img.rgba[i] + 10) ++n;
    }
    return n;
}

uint8_t brightest(const Image& img) {
    uint8_t m = 0;
    for (size_t i = 0; i < img.rgba.size(); i += 4) m = std::max(m, img.rgba[i]);
    return m;
}

TEST(Captions, BlankOrAbsentDrawsNothingAndTheFirstActiveWins) {
    const Image bg = test::solid(480, 270, 100, 100, 100);
    // Tabs, a newline and the ideographic space all count as blank.
    EXPECT_EQ(test::count_changed(captions_frame({test::caption(0, 5000, " \t\u3000\n ")}, CaptionMode::Classic, 100.0), bg), 0u);
    const Caption a = test::caption(0, 3000, "first caption");
    const Caption b = test::caption(1000, 5000, "second");
    // a and b overlap at 2000; the earlier in the list is drawn alone.
    EXPECT_EQ(captions_frame({a, b}, CaptionMode::Classic, 2000.0).rgba,
              captions_frame({a}, CaptionMode::Classic, 2000.0).rgba);
    // a ends at 3000 and is no longer active there, so only b shows.
    EXPECT_EQ(captions_frame({a, b}, CaptionMode::Classic, 3000.0).rgba,
              captions_frame({b}, CaptionMode::Classic, 3000.0).rgba);
    EXPECT_EQ(test::count_changed(captions_frame({a, b}, CaptionMode::Classic, 5000.0), bg), 0u);
}

TEST(Captions, KaraokeHighlightsTheWordBeingSpoken) {
    const Caption c = karaoke_caption();
    // Before the first word: every word at 0.55, no highlight.
    const Image before = captions_frame({c}, CaptionMode::Karaoke, 1200.0);
    EXPECT_EQ(highlighted(before), 0u);
    // Inactive words still draw, brighter than the grey 100 background.
    EXPECT_GT(brightest(before), 120);
    // During a word, and after its end until the next one starts.
    const Image during = captions_frame({c}, CaptionMode::Karaoke, 2100.0);
    EXPECT_GT(highlighted(during), 50u);
    EXPECT_GT(brightest(during), brightest(before));  // the active word at full opacity
    // 2450 lies between 'two' ending at 2400 and 'three' starting at 2500, so the highlight stays
    // on 'two'.
    EXPECT_EQ(captions_frame({c}, CaptionMode::Karaoke, 2450.0).rgba, during.rgba);
    EXPECT_NE(captions_frame({c}, CaptionMode::Karaoke, 2500.0).rgba, during.rgba);
    // Classic mode and karaoke without words draw the plain line.
    Caption plain = c;
    plain.words.clear();
    const Image classic = captions_frame({c}, CaptionMode::Classic, 2100.0);
    // Karaoke with no word timings falls back to the classic rendering.
    EXPECT_EQ(captions_frame({plain}, CaptionMode::Karaoke, 2100.0).rgba, classic.rgba);
    EXPECT_EQ(highlighted(classic), 0u);
}

}  // namespace
}  // namespace velquin::render::effects::overlay
