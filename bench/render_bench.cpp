// The drawing primitives on a 1920x1080 frame, as the export draws them:
// card-sized and screen-sized shapes (split over the pool) and the small
// shapes drawn every frame (cursor, ripples, lights, pills). The argument is
// the number of pool threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "render/draw.hpp"
#include "render/pool.hpp"

namespace {

using namespace velquin::render;
using namespace velquin::render::draw;

// One frame is kW × kH pixels of 4 bytes each: 1920 × 1080 × 4 = 8,294,400 bytes.
constexpr size_t kW = 1920;
constexpr size_t kH = 1080;

// Shared driver for every primitive case: it limits the pool to the benchmark argument, builds one
// frame and redraws onto the same frame each iteration, so later iterations blend over pixels
// earlier ones painted.
template <class Draw>
void run(benchmark::State& state, Draw&& draw) {
    // Kept alive until run returns, so the limit covers every timed iteration.
    ThreadLimit limit(static_cast<size_t>(state.range(0)));
    // Every byte starts at 40, a uniform background for the first iteration.
    std::vector<uint8_t> frame(kW * kH * 4, 40);
    for (auto _ : state) {
        draw(std::span<uint8_t>(frame));
        // Makes the frame's contents count as observed, so the drawing stores cannot be dropped as
        // dead writes.
        benchmark::ClobberMemory();
    }
}

// Shared paint for most cases; the ripple case passes its own two paints.
const Paint kPaint{{250, 220, 90}, 0.8};

void BM_FillRoundRectCard(benchmark::State& state) {
    run(state, [](std::span<uint8_t> f) {
        // The fractional origin puts the card's edges between pixel boundaries; 1600 × 900 covers
        // about 69% of the frame.
        fill_round_rect(f, kW, kH, 160.3, 90.7, 1600.0, 900.0, 24.0, kPaint);
    });
}
// Each case is measured with one pool thread and with eight, reported in microseconds.
BENCHMARK(BM_FillRoundRectCard)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_FillRoundRectPill(benchmark::State& state) {
    run(state, [](std::span<uint8_t> f) {
        // A radius of 28 is half the 56-pixel height, so both ends of the pill are fully rounded.
        fill_round_rect(f, kW, kH, 860.5, 900.25, 200.0, 56.0, 28.0, kPaint);
    });
}
BENCHMARK(BM_FillRoundRectPill)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_StrokeLineDiagonal(benchmark::State& state) {
    run(state, [](std::span<uint8_t> f) {
        // The line spans 1700 × 860 pixels corner to corner at a width of 6.
        stroke_line(f, kW, kH, 100.0, 980.0, 1800.0, 120.0, 6.0, kPaint);
    });
}
BENCHMARK(BM_StrokeLineDiagonal)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_FillCircleLarge(benchmark::State& state) {
    // Centred at the frame's middle with radius 420, the disc stays inside: 540 − 420 = 120 rows
    // of margin top and bottom.
    run(state, [](std::span<uint8_t> f) { fill_circle(f, kW, kH, 960.0, 540.0, 420.0, kPaint); });
}
BENCHMARK(BM_FillCircleLarge)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_FillCircleLight(benchmark::State& state) {
    run(state, [](std::span<uint8_t> f) {
        // Three small discs 21 pixels apart (141.4 − 120.4), drawn in one iteration.
        fill_circle(f, kW, kH, 120.4, 60.5, 6.7, kPaint);
        fill_circle(f, kW, kH, 141.4, 60.5, 6.7, kPaint);
        fill_circle(f, kW, kH, 162.4, 60.5, 6.7, kPaint);
    });
}
BENCHMARK(BM_FillCircleLight)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_StrokeCircleRipple(benchmark::State& state) {
    run(state, [](std::span<uint8_t> f) {
        // Fill and ring share centre and radius and differ only in paint.
        fill_circle(f, kW, kH, 700.3, 400.8, 59.4, {{255, 255, 255}, 0.1});
        stroke_circle(f, kW, kH, 700.3, 400.8, 59.4, 5.9, {{255, 255, 255}, 0.3});
    });
}
BENCHMARK(BM_StrokeCircleRipple)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_StrokeCircleLarge(benchmark::State& state) {
    run(state, [](std::span<uint8_t> f) {
        stroke_circle(f, kW, kH, 960.0, 540.0, 400.0, 24.0, kPaint);
    });
}
BENCHMARK(BM_StrokeCircleLarge)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_FillPolygonCursor(benchmark::State& state) {
    // The arrow cursor at about 2x: 7 points, 40 x 60 pixels.
    const Point arrow[] = {{800.0, 400.0},  {800.0, 444.0},  {810.4, 434.0}, {817.6, 450.5},
                           {823.9, 447.8}, {816.9, 431.8}, {831.1, 431.8}};
    // Captures arrow by reference; the array outlives the call because run returns before this
    // function does.
    run(state, [&](std::span<uint8_t> f) { fill_polygon(f, kW, kH, arrow, kPaint); });
}
BENCHMARK(BM_FillPolygonCursor)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_FillPolygonStar(benchmark::State& state) {
    std::vector<Point> star;
    for (int i = 0; i < 5; ++i) {
        // Each step turns 4π/5 (144°), so consecutive points skip a vertex and trace a
        // self-crossing five-pointed star. The first point at −π/2 lies straight above the centre,
        // at y = 560 − 500 = 60. The points span x 484.5 to 1435.5 and y 60 to 964.5, all inside
        // the frame.
        double a = -M_PI / 2.0 + i * 4.0 * M_PI / 5.0;
        star.push_back({960.0 + 500.0 * std::cos(a), 560.0 + 500.0 * std::sin(a)});
    }
    run(state, [&](std::span<uint8_t> f) { fill_polygon(f, kW, kH, star, kPaint); });
}
BENCHMARK(BM_FillPolygonStar)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---------------------------------------------------------------------------
// Whole frames: a 2880x1800 synthetic screen composed to 1920x1080 the way
// the export composes it, on each of the compositor's paths, with 1, 2 and
// all threads; then, in the same run, the renderer (compositor plus the
// layers an export draws on top: cursor with click effects and the film
// look) against ffmpeg's libx264 encoding the same frames with the export's
// own settings (CRF, preset and threads of a balanced medium-quality MP4),
// so that the ratio renderer / encoder shows whether the encoder sets the
// export's pace.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "encode/encoder.hpp"
#include "encode/ffmpeg.hpp"
#include "render/camera_operator.hpp"
#include "render/cinematic.hpp"
#include "export/plan.hpp"
#include "render/compositor.hpp"
#include "render/draw.hpp"
#include "render/effects/cursor_render.hpp"
#include "render/effects/film.hpp"
#include "render/effects/layers.hpp"
#include "render/zoom.hpp"
#include "types/cursor_data.hpp"

namespace {

using namespace velquin;
using namespace velquin::render;

// A 16:10 source scaled into a 16:9 output, so the compositor must fit differing aspect ratios.
constexpr uint32_t kSrcW = 2880, kSrcH = 1800;
constexpr uint32_t kOutW = 1920, kOutH = 1080;

// A screen-like picture: soft gradients, window-like panels and text-like
// stripes, so that sampling and encoding both see detail.
const std::vector<uint8_t>& synthetic_source() {
    // Built once on first use and reused by every case: 2880 × 1800 × 4 = 20,736,000 bytes.
    static const std::vector<uint8_t> src = [] {
        std::vector<uint8_t> s(static_cast<size_t>(kSrcW) * kSrcH * 4);
        for (uint32_t y = 0; y < kSrcH; ++y) {
            for (uint32_t x = 0; x < kSrcW; ++x) {
                uint8_t* p = &s[(static_cast<size_t>(y) * kSrcW + x) * 4];
                // Tiles of 360 × 300 pixels are panels when their column plus row index is a
                // multiple of 3, giving diagonal bands of panels.
                const bool panel = (x / 360 + y / 300) % 3 == 0;
                // Inside panels, 9 of every 24 rows carry stripes, and within those rows 15 of
                // every 23 steps of (7x + y) are dark.
                const bool text = panel && (y % 24) < 9 && ((x * 7 + y) % 23) < 15;
                // Outside text the first byte ramps with x, the second with y (or is 235 in
                // panels), and the third takes the low six bits of x ^ y plus 120, a range of 120
                // to 183.
                p[0] = static_cast<uint8_t>(text ? 20 : (x * 255 / kSrcW));
                p[1] = static_cast<uint8_t>(text ? 20 : (panel ? 235 : y * 200 / kSrcH));
                p[2] = static_cast<uint8_t>(text ? 30 : ((x ^ y) & 0x3f) + 120);
                p[3] = 255;
            }
        }
        return s;
    }();
    return src;
}

// One style feeds both the compositor and the layers' project, so both parts of the whole-frame
// run see the same look.
StyleSettings bench_style() {
    StyleSettings st;
    st.background.kind = BackgroundStyle::Gradient{"#1e3c72", "#e96443", 135.0};
    st.padding_pct = 8.0;
    st.corner_radius_pct = 2.5;
    st.shadow = 60.0;
    st.frame = FrameStyle::Macos;
    return st;
}

const compositor::Compositor& bench_compositor() {
    // Created once; the process stops if creation fails, because no whole-frame case can run
    // without it.
    static const compositor::Compositor c = [] {
        auto made = compositor::Compositor::create(kOutW, kOutH, kSrcW, kSrcH, bench_style(), 1.0);
        if (!made) std::abort();
        return std::move(*made);
    }();
    return c;
}

// MovingBlurred: the camera operator over a motion-blurred ramp (the heavy
// export's frame). ZoomedPlateau: the standard zoom at the tilted case's
// instant (the same windows without the tilt), what the tilt is measured
// against.
enum class Path { Rest, Zoomed, MotionBlur, Tilted, Moving, MovingBlurred, ZoomedPlateau };

// The inputs of one frame on a path: a 2x zoom segment over [0, 4000) ms
// with 600 ms ramps, evaluated mid-ramp (zoomed, blurred) or on the plateau.
struct FrameInput {
    // Zoom windows for the frame; the blur paths expect exactly three of them.
    zoom::FrameWindows windows;
    // Stays default-constructed except on the two moving paths.
    camera_operator::OperatorMotion motion;
    std::optional<cinematic::CinematicState> cine;
};

// Builds the frame's inputs for a path at its chosen instant plus t_offset_ms. Rest at 5000 ms
// lies after the 4000 ms segment. Zoomed at 300 ms and the blur paths at 250 ms fall inside the
// 600 ms ramp. The plateau paths at 2000 ms sit between 600 and 3400 ms.
FrameInput frame_input(Path path, double t_offset_ms) {
    ZoomSegment seg;
    seg.start_ms = 0;
    seg.end_ms = 4000;
    seg.zoom = 2.0;
    seg.cx = 0.62;
    seg.cy = 0.41;
    seg.transition_ms = 600;
    seg.visual_style =
        path == Path::Tilted ? ZoomVisualStyle::Cinematic : ZoomVisualStyle::Standard;
    const std::vector<ZoomSegment> segs{seg};
    const auto prepared = zoom::prepare_segments(segs);
    // Returns no cursor position for any time.
    const auto no_cursor = [](double) { return std::optional<Point>(); };
    FrameInput in;
    double t = 0.0;
    switch (path) {
        case Path::Rest:
            t = 5000.0;
            break;
        case Path::Zoomed:
            t = 300.0;
            break;
        case Path::MotionBlur:
        case Path::MovingBlurred:
            t = 250.0;
            break;
        case Path::Tilted:
        case Path::ZoomedPlateau:
            t = 2000.0;
            break;
        case Path::Moving:
            t = 2000.0;
            break;
    }
    t += t_offset_ms;
    // Motion blur is switched on only for the two blur paths.
    in.windows = zoom::frame_windows(
        prepared, no_cursor, t, 1.0,
        path == Path::MotionBlur || path == Path::MovingBlurred ? zoom::MotionBlur::On : zoom::MotionBlur::Off, 1.0, 30, kOutW);
    if (path == Path::Moving || path == Path::MovingBlurred) {
        // Operator motion is evaluated at 1234 ms plus the offset, independent of the zoom instant
        // t.
        in.motion = camera_operator::operator_motion({OperatorPreset::Handheld, 100.0},
                                                     1234.0 + t_offset_ms);
    }
    // Evaluated on every path.
    in.cine = cinematic::eval_cinematic(segs, t);
    return in;
}

void BM_Composite(benchmark::State& state, Path path) {
    // An argument of 0 means every hardware thread.
    const size_t threads = state.range(0) == 0 ? std::thread::hardware_concurrency()
                                               : static_cast<size_t>(state.range(0));
    ThreadLimit limit(threads);
    const auto& comp = bench_compositor();
    const auto& src = synthetic_source();
    std::vector<uint8_t> out(static_cast<size_t>(kOutW) * kOutH * 4);
    const FrameInput in = frame_input(path, 0.0);
    // Skips rather than timing a blur case that did not produce its three windows.
    if ((path == Path::MotionBlur || path == Path::MovingBlurred) && in.windows.count != 3) {
        state.SkipWithError("the motion blur case did not get three windows");
        return;
    }
    // An untimed first call keeps first-use costs out of the measurement.
    comp.composite_cine(src, in.windows.all(), in.motion, in.cine, out);  // warm up
    for (auto _ : state) {
        comp.composite_cine(src, in.windows.all(), in.motion, in.cine, out);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = static_cast<double>(threads);
    // As a rate counter, the iteration count is divided by elapsed time, giving frames per second.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Each path runs with 1, 2 and all threads in milliseconds of wall time, since pool work is spread
// over threads.
BENCHMARK_CAPTURE(BM_Composite, rest, Path::Rest)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Composite, zoomed, Path::Zoomed)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Composite, motion_blur, Path::MotionBlur)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Composite, zoomed_plateau, Path::ZoomedPlateau)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Composite, tilted, Path::Tilted)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Composite, moving, Path::Moving)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Composite, moving_blurred, Path::MovingBlurred)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The export's layers over the composited frames: the cursor circling the
// screen with a click every half second, click highlights and the film look.
struct Layers {
    // Cursor, click and film settings read by the layer drawing.
    Project project;
    CursorRecording cursor;
    draw::Typeface face;
    std::optional<film::FilmGrade> grade;
};

const Layers& bench_layers() {
    // Built once. The cursor is sampled every 16 ms from 0 to 10000 ms (626 samples) on a circle
    // of radius 0.3 around the centre, one turn every 2π × 1500 ≈ 9425 ms. Clicks fall every 500
    // ms from 250 to 9750 ms, 20 in all, each at (0.5, 0.5).
    static const Layers l = [] {
        Project p;
        p.style = bench_style();
        p.cursor.enabled = true;
        p.cursor.click_highlights = true;
        p.cursor.click_scale = true;
        p.film.preset = FilmPreset::Vintage;
        p.film.intensity = 70.0;
        CursorRecording track;
        for (uint64_t t = 0; t <= 10000; t += 16) {
            const double a = static_cast<double>(t) / 1500.0;
            track.samples.push_back({t, 0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a)});
        }
        for (uint64_t t = 250; t < 10000; t += 500) {
            ClickEvent c;
            c.t_ms = t;
            c.x = 0.5;
            c.y = 0.5;
            track.clicks.push_back(c);
        }
        auto face = draw::Typeface::carried();
        // Stops the process without a carried typeface, since the layers need one.
        if (!face) std::abort();
        // The resolved grade is stored as it comes, whether or not it holds a value.
        auto grade = film::FilmGrade::resolve(effects::film_preset_index(p.film.preset), p.film.intensity);
        return Layers{std::move(p), std::move(track), std::move(*face), std::move(grade)};
    }();
    return l;
}

// The renderer with all threads over a mix of all five paths and the
// layers, then ffmpeg encoding those frames with the export's codec
// arguments; prints both rates and their ratio (the goal is a ratio of at
// least 3).
void BM_RendererVsX264(benchmark::State& state) {
    // Skips when ffmpeg or a software codec is unavailable; the codec comes from default export
    // settings and the processor count.
    const auto ffmpeg = encode::locate_ffmpeg();
    if (!ffmpeg) {
        state.SkipWithError("ffmpeg not found");
        return;
    }
    const auto& comp = bench_compositor();
    const auto& src = synthetic_source();
    const Layers& layers = bench_layers();
    const auto choice = exporter::software_codec(ExportSettings{}, exporter::available_processors());
    if (!choice) {
        state.SkipWithError("no software codec");
        return;
    }
    constexpr int kFrames = 150;
    // The five paths here leave out MovingBlurred and ZoomedPlateau.
    const Path paths[] = {Path::Rest, Path::Zoomed, Path::MotionBlur, Path::Tilted, Path::Moving};
    std::vector<FrameInput> inputs;
    for (int i = 0; i < kFrames; ++i)
        inputs.push_back(frame_input(paths[(i / 30) % 5], (i % 30) * 33.3));
    // All frames are kept so the encoder gets exactly what was rendered: 150 × 8,294,400 ≈ 1.24
    // GB.
    std::vector<std::vector<uint8_t>> frames(
        kFrames, std::vector<uint8_t>(static_cast<size_t>(kOutW) * kOutH * 4));
    // The process id in the name keeps concurrent runs from sharing an output file.
    const std::string out_path = (std::filesystem::temp_directory_path() /
                                  ("velquin-bench-" + std::to_string(::getpid()) + ".mp4"))
                                     .string();
    const effects::LayerContext ctx{layers.project, layers.cursor, layers.face, layers.grade};

    for (auto _ : state) {
        using clock = std::chrono::steady_clock;
        const auto r0 = clock::now();
        for (int i = 0; i < kFrames; ++i) {
            const FrameInput& in = inputs[i];
            comp.composite_cine(src, in.windows.all(), in.motion, in.cine, frames[i]);
            // Layer time follows frame order at 30 fps, frame 149 at 4966.7 ms, separately from
            // the zoom instants in inputs.
            const double t = i * 1000.0 / 30.0;
            compositor::ContentMapping mapping = comp.mapping(in.windows.layout(), in.motion);
            // The warp from the mapping is replaced with the cinematic warp before the layers use
            // it.
            mapping.warp = comp.cine_warp(in.windows.layout(), in.cine);
            const auto cursor = cursor_render::smooth_cursor_at(layers.cursor.samples, t,
                                                                layers.project.cursor.smoothing);
            effects::draw_frame_layers(frames[i], kOutW, kOutH, ctx, mapping, cursor, std::nullopt, t, t);
        }
        // Render time covers compositing and layers for all 150 frames.
        const double render_s = std::chrono::duration<double>(clock::now() - r0).count();

        const auto e0 = clock::now();
        // Starting ffmpeg falls inside the encode interval, so its startup counts against the
        // encoder.
        auto enc = encode::RawEncoder::start_with(*ffmpeg, "rgba", kOutW, kOutH, 30, choice->codec, {},
                                                  choice->threads, {}, out_path);
        if (!enc) {
            state.SkipWithError("cannot start ffmpeg");
            return;
        }
        for (int i = 0; i < kFrames; ++i) {
            if (!enc->write_frame(frames[i])) {
                state.SkipWithError("ffmpeg stopped reading");
                return;
            }
        }
        // finish must succeed before the time is read, so the encode time includes ffmpeg
        // completing the file.
        if (!enc->finish()) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double encode_s = std::chrono::duration<double>(clock::now() - e0).count();
        std::filesystem::remove(out_path);

        // Worked example: 1.5 s of rendering gives 100 fps, 3 s of encoding 50 fps, a ratio of 2.
        const double render_fps = kFrames / render_s;
        const double encode_fps = kFrames / encode_s;
        state.counters["renderer_fps"] = render_fps;
        state.counters["x264_fps"] = encode_fps;
        state.counters["ratio"] = render_fps / encode_fps;
        // The thread count printed is hardware_concurrency, not a limit set by this case.
        std::printf(
            "renderer with layers %.1f fps (%u threads), libx264 with the export's settings %.1f fps, "
            "ratio renderer/encoder %.2f\n",
            render_fps, std::thread::hardware_concurrency(), encode_fps, render_fps / encode_fps);
    }
}
// A single iteration, since each already renders and encodes 150 frames.
BENCHMARK(BM_RendererVsX264)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
