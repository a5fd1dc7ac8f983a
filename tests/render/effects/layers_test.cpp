// The layers over a composited frame come in the export's order: what is
// drawn later is not graded or pixelated by what comes earlier, and each
// layer appears only when the project asks for it.
#include <gtest/gtest.h>

#include "frames.hpp"
#include "render/effects/layers.hpp"

namespace velquin::render::effects {
namespace {

using test::Image;

Project base_project() {
    Project p;
    p.recording.width = 320;
    p.recording.height = 180;
    p.recording.cursor_reliable = true;
    return p;
}

ContentMapping full_frame() {
    ContentMapping m;
    m.window = {0.0, 0.0, 1.0, 1.0};
    m.rect = {0.0, 0.0, 320.0, 180.0};
    m.transform = camera_operator::CardTransform{{160.0, 90.0}, {160.0, 90.0}, 1.0, 1.0, 0.0};
    return m;
}

Image layered(const Project& p, const CursorRecording& track, std::optional<Point> cursor, double t_out,
              double t_src) {
    Image img = test::patterned(320, 180);
    const auto grade = film::FilmGrade::resolve(film_preset_index(p.film.preset), p.film.intensity);
    const LayerContext ctx{p, track, test::carried_face(), grade};
    draw_frame_layers(img.rgba, 320, 180, ctx, full_frame(), cursor, std::nullopt, t_out, t_src);
    return img;
}

TEST(FrameLayers, OverlaysAndCursorComeAfterTheGradeAndTheBlur) {
    Project p = base_project();
    p.film = {FilmPreset::Noir, 100.0};
    p.blur_regions = {{"b", 0, 10000, 0.0, 0.0, 1.0, 1.0}};
    p.annotations = {{"a", AnnotationKind::Rect, 0, 10000, 0.2, 0.2, 0.5, 0.5, "", "#f9e2af", 5.0}};
    p.cursor.enabled = true;
    p.cursor.theme = CursorTheme::Dot;
    p.cursor.size = 3.0;
    p.cursor.click_scale = false;
    const CursorRecording none;
    const Image img = layered(p, none, Point{0.75, 0.5}, 5000.0, 5000.0);
    // The annotation's stroke keeps its colour (noir would make it grey).
    const uint8_t* stroke = test::px(img, 150, 36);
    EXPECT_EQ(stroke[0], 249);
    EXPECT_EQ(stroke[1], 226);
    EXPECT_EQ(stroke[2], 175);
    // The dot cursor's dark centre is drawn over the pixelated, graded frame.
    const uint8_t* dot = test::px(img, 240, 90);
    EXPECT_EQ(dot[0], 16);
    EXPECT_EQ(dot[2], 20);
    // Elsewhere the frame is grey (noir) and pixelated in 8-pixel cells.
    const uint8_t* a = test::px(img, 8, 96);
    const uint8_t* b = test::px(img, 15, 103);
    EXPECT_EQ(a[0], a[1]);
    EXPECT_EQ(0, std::memcmp(a, b, 3));
}

TEST(FrameLayers, EachLayerOnlyWhenTheProjectAsksForIt) {
    const Image plain = test::patterned(320, 180);
    CursorRecording track;
    track.keys = {test::key(900, "K")};
    track.clicks = {test::click(950, 0.5, 0.5)};
    track.samples = {{0, 0.5, 0.5}};
    Project p = base_project();
    p.cursor.enabled = false;
    p.cursor.click_highlights = false;
    EXPECT_EQ(layered(p, track, Point{0.5, 0.5}, 1000.0, 1000.0).rgba, plain.rgba);
    // Ripples need a reliable track.
    p.cursor.click_highlights = true;
    p.recording.cursor_reliable = false;
    EXPECT_EQ(layered(p, track, Point{0.5, 0.5}, 1000.0, 1000.0).rgba, plain.rgba);
    p.recording.cursor_reliable = true;
    EXPECT_NE(layered(p, track, Point{0.5, 0.5}, 1000.0, 1000.0).rgba, plain.rgba);
    p.cursor.click_highlights = false;
    // Keystrokes only with showKeystrokes.
    EXPECT_EQ(layered(p, track, std::nullopt, 1000.0, 1000.0).rgba, plain.rgba);
    p.show_keystrokes = true;
    EXPECT_NE(layered(p, track, std::nullopt, 1000.0, 1000.0).rgba, plain.rgba);
    // Overlays run on source time: the key press at 900 ms is gone at a
    // source time of 2200 ms whatever the output time.
    EXPECT_EQ(layered(p, track, std::nullopt, 1000.0, 2200.0).rgba, plain.rgba);
}

// The export hands a frame on untouched only when the layers would leave it
// so: whenever draws_nothing says so, drawing changes no byte, and every
// layer that draws makes it say no.
TEST(FrameLayers, DrawsNothingOnlyWhenTheFrameStaysAsItIs) {
    const Image plain = test::patterned(320, 180);
    CursorRecording track;
    track.keys = {test::key(900, "K")};
    track.clicks = {test::click(950, 0.5, 0.5)};
    track.samples = {{0, 0.5, 0.5}};
    const struct {
        const char* name;
        void (*edit)(Project&);
        double t_src;
        bool nothing;
    } cases[] = {
        {"bare", [](Project&) {}, 1000.0, true},
        {"ripple of the click at 950", [](Project& p) { p.cursor.click_highlights = true; }, 1000.0, false},
        {"ripple over", [](Project& p) { p.cursor.click_highlights = true; }, 1500.0, true},
        {"ripple of an unreliable track",
         [](Project& p) {
             p.cursor.click_highlights = true;
             p.recording.cursor_reliable = false;
         },
         1000.0, true},
        {"cursor", [](Project& p) { p.cursor.enabled = true; }, 1000.0, false},
        {"keystrokes", [](Project& p) { p.show_keystrokes = true; }, 1000.0, false},
        {"film", [](Project& p) { p.film = {FilmPreset::Noir, 100.0}; }, 1000.0, false},
        {"blur", [](Project& p) { p.blur_regions = {{"b", 0, 10000, 0.0, 0.0, 0.5, 0.5}}; }, 1000.0, false},
        {"annotation",
         [](Project& p) {
             p.annotations = {{"a", AnnotationKind::Rect, 0, 10000, 0.2, 0.2, 0.5, 0.5, "", "#f9e2af", 5.0}};
         },
         1000.0, false},
        {"caption", [](Project& p) { p.captions = {{"c", 0, 10000, "Hello", {}}}; }, 1000.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project p = base_project();
        p.cursor.enabled = false;
        p.cursor.click_highlights = false;
        c.edit(p);
        const auto grade = film::FilmGrade::resolve(film_preset_index(p.film.preset), p.film.intensity);
        const LayerContext ctx{p, track, test::carried_face(), grade};
        EXPECT_EQ(draws_nothing(ctx, false, c.t_src), c.nothing);
        const bool unchanged = layered(p, track, Point{0.5, 0.5}, c.t_src, c.t_src).rgba == plain.rgba;
        EXPECT_EQ(unchanged, c.nothing);
    }
}

}  // namespace
}  // namespace velquin::render::effects
