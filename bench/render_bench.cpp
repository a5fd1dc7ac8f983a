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

constexpr size_t kW = 1920;
constexpr size_t kH = 1080;

template <class Draw>
void run(benchmark::State& state, Draw&& draw) {
    ThreadLimit limit(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> frame(kW * kH * 4, 40);
    for (auto _ : state) {
        draw(std::span<uint8_t>(frame));
        benchmark::ClobberMemory();
    }
}

const Paint kPaint{{250, 220, 90}, 0.8};

void BM_FillRoundRectCard(benchmark::State& state) {
    run(state, [](std::span<uint8_t> f) {
        fill_round_rect(f, kW, kH, 160.3, 90.7, 1600.0, 900.0, 24.0, kPaint);
    });
}
BENCHMARK(BM_FillRoundRectCard)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_FillRoundRectPill(benchmark::State& state) {
    run(state, [](std::span<uint8_t> f) {
        fill_round_rect(f, kW, kH, 860.5, 900.25, 200.0, 56.0, 28.0, kPaint);
    });
}
BENCHMARK(BM_FillRoundRectPill)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_StrokeLineDiagonal(benchmark::State& state) {
    run(state, [](std::span<uint8_t> f) {
        stroke_line(f, kW, kH, 100.0, 980.0, 1800.0, 120.0, 6.0, kPaint);
    });
}
BENCHMARK(BM_StrokeLineDiagonal)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_FillCircleLarge(benchmark::State& state) {
    run(state, [](std::span<uint8_t> f) { fill_circle(f, kW, kH, 960.0, 540.0, 420.0, kPaint); });
}
BENCHMARK(BM_FillCircleLarge)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_FillCircleLight(benchmark::State& state) {
    run(state, [](std::span<uint8_t> f) {
        fill_circle(f, kW, kH, 120.4, 60.5, 6.7, kPaint);
        fill_circle(f, kW, kH, 141.4, 60.5, 6.7, kPaint);
        fill_circle(f, kW, kH, 162.4, 60.5, 6.7, kPaint);
    });
}
BENCHMARK(BM_FillCircleLight)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_StrokeCircleRipple(benchmark::State& state) {
    run(state, [](std::span<uint8_t> f) {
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
    run(state, [&](std::span<uint8_t> f) { fill_polygon(f, kW, kH, arrow, kPaint); });
}
BENCHMARK(BM_FillPolygonCursor)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_FillPolygonStar(benchmark::State& state) {
    std::vector<Point> star;
    for (int i = 0; i < 5; ++i) {
        double a = -M_PI / 2.0 + i * 4.0 * M_PI / 5.0;
        star.push_back({960.0 + 500.0 * std::cos(a), 560.0 + 500.0 * std::sin(a)});
    }
    run(state, [&](std::span<uint8_t> f) { fill_polygon(f, kW, kH, star, kPaint); });
}
BENCHMARK(BM_FillPolygonStar)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
