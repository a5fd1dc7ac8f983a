// Golden frames of the effects: each scene is drawn onto a small frame and
// must match its stored image (tests/fixtures/render/effects/*.pam) byte for
// byte with the pool limited to 1, 2 and 8 threads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "frames.hpp"
#include "render/effects/camera.hpp"
#include "render/effects/cursor_render.hpp"
#include "render/effects/film.hpp"
#include "render/effects/overlay.hpp"
#include "render/effects/region_blur.hpp"
#include "render/pool.hpp"

namespace velquin::render {
namespace {

using compositor::ContentMapping;
using test::carried_face;
using test::Image;

// Builds a list of named effect scenes and checks each one's drawn frame against its stored golden
// image under several thread limits, plus one check that a film grade at zero intensity leaves the
// frame unchanged. Each scene is a name paired with a drawing function; the golden test calls that
// function once per thread count, so every draw must build its frame from scratch and share no
// state between calls. Most scenes start from a patterned frame and a shared mapping helper, and
// the text, annotation, keystroke and caption scenes all share the same carried font face.
struct Scene {
    std::string name;
    std::function<Image()> draw;
};

// resolve returns no grade for intensity 0 or below, so callers must pass a positive intensity;
// the 70 and 100 used here both resolve.
Image film_scene(uint8_t preset, size_t w, size_t h, double intensity, double t) {
    Image img = test::patterned(w, h);
    film::FilmGrade::resolve(preset, intensity)->apply_to(img.rgba, w, h, t);
    return img;
}

// A zoomed, slightly turned frame: the window (0.2, 0.1, 0.6, 0.6) of a
// 320 x 180 source laid on (8, 6, 112, 52) and turned about its centre.
ContentMapping zoomed_mapping(bool tilted) {
    ContentMapping m;
    m.window = {0.2, 0.1, 0.6, 0.6};
    m.rect = {8.0, 6.0, 112.0, 52.0};
    // Pivot (64, 32) is carried to (65, 31.5), scaled by 1.05 and turned by 0.05 rad, given as its
    // cosine and sine.
    m.transform = camera_operator::CardTransform{{64.0, 32.0}, {65.0, 31.5}, 1.05, std::cos(0.05), std::sin(0.05)};
    // Only the tilted form gets a warp; the untilted one leaves warp empty so the plain map path
    // is drawn.
    if (tilted) m.warp = cinematic::CineWarp{{64.0, 32.0}, std::sin(0.3), std::cos(0.3), 100.0, 1.0 - std::sin(0.3) / 1.6};
    return m;
}

// Scenes are rebuilt on every call, so each golden run starts from fresh frames.
std::vector<Scene> scenes() {
    std::vector<Scene> s;
    const char* presets[] = {"classic", "vintage", "noir", "technicolor", "cinema", "bleach"};
    for (uint8_t i = 0; i < 6; ++i) {
        // The index i selects the preset and also names the scene, so the presets array must stay
        // in the presets' index order.
        s.push_back({std::string("film_") + presets[i], [i] { return film_scene(i, 48, 27, 70.0, 0.5); }});
    }
    // Taller than 1080 rows: grain cells of more than one pixel.
    s.push_back({"film_tall", [] { return film_scene(1, 6, 1300, 100.0, 2.0); }});

    s.push_back({"cursor", [] {
        Image img = test::patterned(128, 64);
        const ContentMapping m = zoomed_mapping(false);
        // At 1300 ms the clicks are 400, 300 and 100 ms old and still rippling, while the one at
        // 100 ms is 1200 ms old, past the 500 ms life, and should add nothing; the list is
        // deliberately unsorted.
        const std::vector<ClickEvent> clicks = {test::click(900, 0.3, 0.3), test::click(1000, 0.7, 0.5),
                                                test::click(1200, 0.5, 0.65), test::click(100, 0.5, 0.5)};
        cursor_render::draw_ripples(img.rgba, 128, 64, m, clicks, 320.0, 180.0, 1300.0);
        using cursor_render::draw_cursor;
        draw_cursor(img.rgba, 128, 64, m, CursorTheme::Arrow, 320.0, 180.0, {0.25, 0.2}, 2.5, 1.0);
        draw_cursor(img.rgba, 128, 64, m, CursorTheme::ArrowLight, 320.0, 180.0, {0.45, 0.2}, 2.5, 0.7);
        draw_cursor(img.rgba, 128, 64, m, CursorTheme::Dot, 320.0, 180.0, {0.62, 0.4}, 3.0, 1.0);
        draw_cursor(img.rgba, 128, 64, m, CursorTheme::Ring, 320.0, 180.0, {0.35, 0.55}, 3.0, 0.9);
        // The tilted mapping checks that the arrow is placed through the warp before the
        // transform.
        const ContentMapping t = zoomed_mapping(true);
        draw_cursor(img.rgba, 128, 64, t, CursorTheme::Arrow, 320.0, 180.0, {0.7, 0.3}, 2.0, 1.0);
        return img;
    }});

    s.push_back({"region_blur", [] {
        Image img = test::patterned(128, 64);
        const ContentMapping m = zoomed_mapping(true);
        // Region c lies wholly inside region b, so overlapping blurs are covered.
        const std::vector<BlurRegion> regions = {{"a", 0, 100, 0.22, 0.15, 0.2, 0.25},
                                                 {"b", 0, 100, 0.5, 0.3, 0.4, 0.3},
                                                 {"c", 0, 100, 0.55, 0.35, 0.1, 0.1},
                                                 {"d", 100, 200, 0.0, 0.0, 1.0, 1.0}};
        // zoomed_mapping always sets transform, so the dereference always has a value.
        effects::region_blur::draw_blur_regions(img.rgba, 128, 64, m.rect, m.window, 50.0, m.warp, *m.transform,
                                                regions);
        return img;
    }});

    s.push_back({"camera", [] {
        Image img = test::patterned(128, 72);
        Image cam = test::patterned(40, 30);
        // A red column three pixels from the left makes the mirror visible: mirrored, it moves to
        // the box's right side.
        for (size_t y = 0; y < 30; ++y) test::px(cam, 3, y)[0] = 255;  // a mark near the left
        effects::camera::draw_overlay(img.rgba, 128, 72, CameraOverlay{true, CameraCorner::BottomRight, 40.0, CameraShape::Circle, true},
                                      cam.rgba, 40, 30);
        // Drawn second, this unmirrored rounded bubble sits in the opposite corner, so the two
        // boxes do not overlap in the golden.
        effects::camera::draw_overlay(img.rgba, 128, 72, CameraOverlay{true, CameraCorner::TopLeft, 35.0, CameraShape::Rounded, false},
                                      cam.rgba, 40, 30);
        return img;
    }});

    s.push_back({"text", [] {
        Image img = test::patterned(160, 56);
        using draw::draw_text;
        const auto& f = carried_face();
        // Fractional origins such as 3.5 and 28.25 below test sub-pixel placement.
        draw_text(img.rgba, 160, 56, f, "Velquin AV", 3.0, 14.0, 16.0f, {{255, 255, 255}, 1.0});
        draw_text(img.rgba, 160, 56, f, "sub-pixel", 3.5, 28.25, 13.0f, {{255, 240, 120}, 0.8});
        // Symbols, a CJK character and an embedded newline go through one call.
        draw_text(img.rgba, 160, 56, f, "\u2318\u21E7\u2325\u2303 \u21B5 \u4E00 a\nb", 84.0, 14.0, 12.0f, {{20, 20, 30}, 1.0});
        // Starting at x = 120.3 with 24 px glyphs, this text runs past the 160-pixel right edge;
        // the next line starts left of 0.
        draw_text(img.rgba, 160, 56, f, "clipped", 120.3, 8.0, 24.0f, {{240, 90, 90}, 0.9});
        draw_text(img.rgba, 160, 56, f, "edge", -7.7, 60.0, 20.0f, {{90, 200, 255}, 1.0});
        draw_text(img.rgba, 160, 56, f, "tiny text 6px", 70.0, 40.0, 6.0f, {{255, 255, 255}, 1.0});
        draw_text(img.rgba, 160, 56, f, "Huge", 60.0, 54.0, 40.0f, {{0, 0, 0}, 0.35});
        return img;
    }});

    s.push_back({"annotations", [] {
        Image img = test::patterned(160, 90);
        // At 2000 ms, item 6 is 50 ms into its span and item 7 starts exactly now; item 3 has
        // negative width and height, item 5 has zero extent and a colour that is not hex.
        const std::vector<Annotation> list = {
            {"1", AnnotationKind::Text, 0, 4000, 0.05, 0.05, 0, 0, "Look here", "#f9e2af", 14.0},
            {"2", AnnotationKind::Rect, 0, 4000, 0.55, 0.1, 0.4, 0.3, "", "#f38ba8", 2.0},
            {"3", AnnotationKind::Ellipse, 0, 4000, 0.9, 0.9, -0.35, -0.3, "", "#89b4fa", 1.5},
            {"4", AnnotationKind::Arrow, 0, 4000, 0.1, 0.85, 0.3, -0.35, "", "#a6e3a1", 1.5},
            {"5", AnnotationKind::Arrow, 0, 4000, 0.5, 0.75, 0.0, 0.0, "", "zzz", 1.2},
            {"6", AnnotationKind::Line, 1950, 4000, 0.05, 0.95, 0.9, 0.0, "", "#fab387", 2.0},
            {"7", AnnotationKind::Rect, 2000, 3000, 0.0, 0.0, 1.0, 1.0, "", "#ff0000", 5.0},
        };
        effects::overlay::draw_annotations(img.rgba, 160, 90, carried_face(), list, 2000.0);
        return img;
    }});

    s.push_back({"keystrokes", [] {
        Image img = test::patterned(240, 135);
        const std::vector<KeyEvent> keys = {test::key(100, "Q"), test::key(900, "c", false, true),
                                            test::key(1500, "Tab", true, false, true),
                                            test::key(1700, "\u21B5", false, false, false, true)};
        effects::overlay::draw_keystrokes(img.rgba, 240, 135, carried_face(), keys, 2000.0);
        return img;
    }});

    for (CaptionMode mode : {CaptionMode::Classic, CaptionMode::Karaoke}) {
        s.push_back({mode == CaptionMode::Classic ? "captions_classic" : "captions_karaoke", [mode] {
                         Image img = test::patterned(240, 135);
                         const std::vector<Caption> caps = {test::caption(
                             1000, 4000, "The quick brown fox",
                             {{1000, 1300, "The"}, {1300, 1600, "quick"}, {1600, 2000, "brown"}, {2000, 2500, "fox"}})};
                         // At 1700 ms the word "brown" (1600 to 2000 ms) is the current one, so
                         // karaoke and classic differ there.
                         effects::overlay::draw_captions(img.rgba, 240, 135, carried_face(), caps, mode, 1700.0);
                         return img;
                     }});
    }
    return s;
}

TEST(EffectsGolden, ScenesMatchTheirImagesWithAnyThreadCount) {
    for (const Scene& scene : scenes()) {
        for (size_t threads : {1u, 2u, 8u}) {
            // The limit is set before drawing, so the whole scene is drawn under it, and it is
            // released at the end of each loop iteration.
            ThreadLimit limit(threads);
            const Image img = scene.draw();
            EXPECT_EQ(test::compare_with_golden("effects/" + scene.name, img), "")
                << scene.name << " with " << threads << " threads";
            // When goldens are being rewritten, only the one-thread draw runs for each scene.
            if (test::updating_goldens()) break;
        }
    }
}

TEST(EffectsGolden, FilmAtIntensityZeroLeavesTheFrameByteIdentical) {
    // No grade is resolved, so the export leaves the frame alone; and a grade
    // whose intensity is forced to 0 changes no byte either.
    EXPECT_FALSE(film::FilmGrade::resolve(4, 0.0).has_value());
    for (uint8_t preset = 0; preset < 6; ++preset) {
        film::FilmGrade g = *film::FilmGrade::resolve(preset, 100.0);
        // The tables stay at full strength but the blend weight is 0, so each channel becomes o +
        // (c - o) * 0 = o.
        g.intensity = 0.0;
        Image img = test::patterned(97, 41);
        const Image before = img;
        // The time 3.7 lands in a grain phase, yet grain also passes through the same zero-weight
        // blend.
        g.apply_to(img.rgba, 97, 41, 3.7);
        EXPECT_EQ(img.rgba, before.rgba) << int(preset);
    }
}

}  // namespace
}  // namespace velquin::render
