// The page sends the open project to save_recovery after every pause in
// editing; an unchanged project must cost one serialisation and one hash,
// never a disk write. A long captioned project is the heavy case.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "json/codec.hpp"
#include "persistence/project.hpp"

namespace {

velquin::Project make_project(size_t captions) {
    velquin::Project p;
    p.name = "benchmark";
    p.recording.video_path = "/tmp/recording.mp4";
    for (size_t i = 0; i < captions; ++i) {
        velquin::Caption c{"cap-" + std::to_string(i), i * 2000, i * 2000 + 1800, "a caption of a few words", {}};
        for (uint64_t w = 0; w < 5; ++w) c.words.push_back({i * 2000 + w * 300, i * 2000 + w * 300 + 250, "word"});
        p.captions.push_back(std::move(c));
    }
    return p;
}

void BM_RecoveryHash(benchmark::State& state) {
    std::string bytes = velquin::json::to_compact(make_project(static_cast<size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(velquin::project::recovery_hash(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RecoveryHash)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_SaveRecoveryUnchanged(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / ("velquin-bench-" + std::to_string(::getpid()));
    auto project = make_project(static_cast<size_t>(state.range(0)));
    if (!velquin::project::save_recovery(dir.string(), project)) state.SkipWithError("first save failed");
    for (auto _ : state) benchmark::DoNotOptimize(velquin::project::save_recovery(dir.string(), project));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_SaveRecoveryUnchanged)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
