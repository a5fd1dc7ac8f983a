// Writing a long input track: one pass through the 8 KiB buffer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

#include "recorder/cursor_data_writer.hpp"

namespace {

// Samples are 8 ms apart, and their coordinates cycle through 0..1 over 1920 and 1080 steps. There
// is one click per 100 samples. The process id in the path keeps concurrent runs from sharing a
// file.
void BM_WriteCursorData(benchmark::State& state) {
    velquin::CursorRecording rec;
    const auto n = static_cast<uint64_t>(state.range(0));
    for (uint64_t i = 0; i < n; ++i) rec.samples.push_back({i * 8, (i % 1920) / 1920.0, (i % 1080) / 1080.0});
    for (uint64_t i = 0; i < n / 100; ++i)
        rec.clicks.push_back({i * 800, 0.5, 0.25, velquin::ClickButton::Left, true, i * 800 + 90, 0.75, 0.5});
    std::string path = "/tmp/velquin-cursor-bench-" + std::to_string(getpid()) + ".json";
    for (auto _ : state) {
        auto s = velquin::recorder::write_cursor_data(path, rec);
        // A failed write only marks the benchmark as skipped, and the loop goes on writing.
        if (!s) state.SkipWithError("write failed");
    }
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
// 100,000 and 500,000 samples at 8 ms are 800 s and 4000 s of track.
BENCHMARK(BM_WriteCursorData)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

}  // namespace
