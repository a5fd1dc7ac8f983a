// The per-frame effects on a 1920x1080 output frame, as the export applies
// them: the film grade (every frame while a look is set), a privacy-blur
// region, the camera bubble, the cursor with a ripple and the text overlays
// (a caption line, keystroke pills). The argument is the number of pool
// threads; the film grade at 2160 rows shows the per-cell grain cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/effects/camera.hpp"
#include "render/effects/cursor_render.hpp"
#include "render/effects/film.hpp"
#include "render/effects/overlay.hpp"
#include "render/effects/region_blur.hpp"
#include "render/pool.hpp"
#include "render/text.hpp"

namespace {

using namespace velquin;
using namespace velquin::render;
using velquin::render::compositor::ContentMapping;

// The argument sets the pool thread count for the whole benchmark. The same frame is drawn on
// every iteration, so each effect works on pixels its earlier passes already changed rather than
// on a fresh frame.
template <class Draw>
void run(benchmark::State& state, size_t w, size_t h, Draw&& draw) {
    ThreadLimit limit(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> frame(w * h * 4);
    // The expression i * 7 + i / 4096 varies the bytes within and across 4096-byte blocks, so that
    // the frame is not uniform.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    for (auto _ : state) {
        draw(std::span<uint8_t>(frame));
        // This makes the writes to the frame count as observed, so the drawing cannot be optimised
        // away.
        benchmark::ClobberMemory();
    }
}

void BM_FilmGrade1080(benchmark::State& state) {
    const auto grade = *film::FilmGrade::resolve(1, 80.0);
    double t = 0.0;
    run(state, 1920, 1080, [&](std::span<uint8_t> f) {
        grade.apply_to(f, 1920, 1080, t);
        // The time moves on by one 30 fps frame per call, so successive grades never see the same
        // time.
        t += 1.0 / 30.0;
    });
}
BENCHMARK(BM_FilmGrade1080)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_FilmGrade2160(benchmark::State& state) {
    const auto grade = *film::FilmGrade::resolve(1, 80.0);
    // This run uses a fixed time of 0.5 at 3840x2160, where the per-cell grain cache applies
    // across rows.
    run(state, 3840, 2160, [&](std::span<uint8_t> f) { grade.apply_to(f, 3840, 2160, 0.5); });
}
BENCHMARK(BM_FilmGrade2160)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_BlurRegion(benchmark::State& state) {
    const BlurRegion r{"b", 0, 1000, 0.1, 0.1, 0.5, 0.4};
    const camera_operator::CardTransform identity{{960.0, 540.0}, {960.0, 540.0}, 1.0, 1.0, 0.0};
    run(state, 1920, 1080, [&](std::span<uint8_t> f) {
        effects::region_blur::draw_blur_regions(f, 1920, 1080, {0.0, 0.0, 1920.0, 1080.0}, {0.0, 0.0, 1.0, 1.0},
                                                 10.0, std::nullopt, identity, std::span(&r, 1));
    });
}
BENCHMARK(BM_BlurRegion)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_CameraBubble(benchmark::State& state) {
    // The camera picture is 480x360 RGBA with every byte 128, drawn with the overlay's default
    // settings.
    std::vector<uint8_t> cam(480 * 360 * 4, 128);
    const CameraOverlay o{};
    run(state, 1920, 1080, [&](std::span<uint8_t> f) {
        effects::camera::draw_overlay(f, 1920, 1080, o, cam, 480, 360);
    });
}
BENCHMARK(BM_CameraBubble)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_CursorAndRipple(benchmark::State& state) {
    ContentMapping m;
    m.window = {0.0, 0.0, 1.0, 1.0};
    // The card is the frame inset by 5% on each side: 96 = 0.05 × 1920, and 1728 = 1920 − 2 × 96;
    // likewise 54 and 972 for 1080.
    m.rect = {96.0, 54.0, 1728.0, 972.0};
    m.transform = camera_operator::CardTransform{{960.0, 540.0}, {960.0, 540.0}, 1.0, 1.0, 0.0};
    ClickEvent c;
    // The click's time of 900 is 100 before the 1000.0 passed to draw_ripples below.
    c.t_ms = 900;
    c.x = 0.5;
    c.y = 0.5;
    run(state, 1920, 1080, [&](std::span<uint8_t> f) {
        cursor_render::draw_ripples(f, 1920, 1080, m, std::span(&c, 1), 1920.0, 1080.0, 1000.0);
        cursor_render::draw_cursor(f, 1920, 1080, m, CursorTheme::Arrow, 1920.0, 1080.0, {0.5, 0.5}, 1.2, 1.0);
    });
}
// Only one thread count is run here.
BENCHMARK(BM_CursorAndRipple)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TextOverlays(benchmark::State& state) {
    // The static keeps the carried typeface loaded once across all runs of this benchmark; the
    // value is moved out of the result returned by carried().
    static const auto face = std::move(*draw::Typeface::carried());
    Caption cap;
    cap.start_ms = 0;
    cap.end_ms = 5000;
    cap.text = "The quick brown fox jumps over the lazy dog";
    std::vector<KeyEvent> keys(3);
    keys[0].t_ms = 500;
    keys[0].key = "S";
    keys[0].meta = true;
    keys[1].t_ms = 700;
    keys[1].key = "Tab";
    keys[2].t_ms = 900;
    // This is a non-ASCII key label, so that glyphs beyond ASCII are drawn too.
    keys[2].key = "\u21B5";
    run(state, 1920, 1080, [&](std::span<uint8_t> f) {
        // The caption spans 0 to 5000, and the keys fall at 500 to 900, so all of them lie at or
        // before the time of 1000.0 passed to both calls.
        effects::overlay::draw_captions(f, 1920, 1080, face, std::span(&cap, 1), CaptionMode::Classic, 1000.0);
        effects::overlay::draw_keystrokes(f, 1920, 1080, face, keys, 1000.0);
    });
}
BENCHMARK(BM_TextOverlays)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
