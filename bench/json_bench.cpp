// Reading and writing a long input track: a one-hour recording holds about
// 200,000 pointer samples, and the page asks for it whenever a project opens.
#include <benchmark/benchmark.h>

#include "json/record.hpp"
#include "types/cursor_data.hpp"

namespace {

velquin::CursorRecording make_track(size_t samples) {
    velquin::CursorRecording rec;
    for (size_t i = 0; i < samples; ++i) {
        // Timestamps step by 16, x repeats every 1000 samples and y every 777, so for i = 1500 the
        // point is (0.5, 723/777).
        rec.samples.push_back({i * 16, (i % 1000) / 1000.0, (i % 777) / 777.0});
        if (i % 50 == 0) {
            // One click per 50 samples, at i = 0, 50, 100 and so on, which gives 4000 clicks for
            // 200,000 samples.
            rec.clicks.push_back({i * 16, 0.25, 0.75, velquin::ClickButton::Left, false, {}, {}, {}});
        }
    }
    return rec;
}

void BM_WriteCursorCompact(benchmark::State& state) {
    auto rec = make_track(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto text = velquin::json::to_compact(rec);
        benchmark::DoNotOptimize(text);
        // Bytes are summed inside the loop here, while the read benchmarks set the total once
        // after it from iterations times text size.
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(text.size()));
    }
}
BENCHMARK(BM_WriteCursorCompact)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_ReadCursorStream(benchmark::State& state) {
    // The input is serialised once, outside the timed loop, so only parsing is measured.
    auto text = velquin::json::to_compact(make_track(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        auto rec = velquin::json::read_stream<velquin::CursorRecording>(text);
        benchmark::DoNotOptimize(rec);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadCursorStream)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_ReadCursorValue(benchmark::State& state) {
    auto text = velquin::json::to_compact(make_track(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        // This parses the same compact text as BM_ReadCursorStream, so the two results compare
        // read_text with read_stream on identical input.
        auto rec = velquin::json::read_text<velquin::CursorRecording>(text);
        benchmark::DoNotOptimize(rec);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadCursorValue)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
