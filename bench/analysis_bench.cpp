// The analysis maths over a one-hour recording (28.8 million samples at
// 8 kHz): silence search, the waveform at the timeline's widest, the answer
// text of the peaks, and the sensitivity test of recognised lines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/analysis.hpp"
#include "analysis/sensitive.hpp"

namespace {

// The hour is built once, on the first call, in a function-local static, so every benchmark shares
// the same 28.8 million floats (3600 × 8000, about 115 MB) and the cost of building them stays out
// of all timed loops.
const std::vector<float>& hour_of_audio() {
    static const std::vector<float> samples = [] {
        std::vector<float> v(3600u * 8000u);
        for (size_t i = 0; i < v.size(); ++i) {
            // Speech-like bursts: 3 s of tone, 1 s of quiet.
            bool loud = (i / 8000) % 4 != 3;
            // A step of 0.07 radians per sample gives a period of about 90 samples (2π / 0.07 ≈
            // 89.8). Quiet samples hold 0.0001 rather than 0, far below the tone's peak of 0.4.
            v[i] = loud ? 0.4f * std::sin(static_cast<float>(i) * 0.07f) : 0.0001f;
        }
        return v;
    }();
    return samples;
}

void BM_SilenceHour(benchmark::State& state) {
    const auto& s = hour_of_audio();
    for (auto _ : state) {
        auto r = velquin::commands::silence_from_samples(s, -38, 900);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SilenceHour)->Unit(benchmark::kMillisecond);

void BM_PeaksHour(benchmark::State& state) {
    const auto& s = hour_of_audio();
    for (auto _ : state) {
        auto r = velquin::commands::peaks_from_samples(s, 20000);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_PeaksHour)->Unit(benchmark::kMillisecond);

void BM_PeaksJson(benchmark::State& state) {
    // The peaks are computed once, outside the loop, so that only the conversion of the peaks to
    // text is timed.
    auto peaks = velquin::commands::peaks_from_samples(hour_of_audio(), 20000);
    for (auto _ : state) {
        auto text = velquin::commands::peaks_json(peaks);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_PeaksJson)->Unit(benchmark::kMicrosecond);

void BM_IsSensitive(benchmark::State& state) {
    // The lines mix menu text and code with lines carrying a key-like token, an email address and
    // a card number, so the timing covers lines of both kinds.
    const std::vector<std::string> lines = {
        "File  Edit  View  Selection  Go  Run  Terminal  Help",
        "export STRIPE_KEY=sk_live_51HxYzAbCdEfGhIjKlMnOp",
        "Signed in as jane.doe@example.com",
        "Payment card 4111 1111 1111 1111 expires 12/29",
        "const result = await fetch(url, { method: 'POST' });",
    };
    for (auto _ : state) {
        for (const auto& l : lines) benchmark::DoNotOptimize(velquin::ocr::is_sensitive(l));
    }
    // Items are lines, so the reported rate is iterations × 5 lines per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_IsSensitive);

}  // namespace
