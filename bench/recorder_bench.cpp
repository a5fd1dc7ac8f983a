// The hot paths of a recording: the clock read on every audio buffer, cursor
// poll and encoder wake-up; the mailbox hand-over of 1080p frames; the
// clock-aligned write of one 10-ms audio buffer into a WAV file.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <utility>

#include "audio/wav_track.hpp"
#include "base/clock.hpp"
#include "recorder/mailbox.hpp"

namespace {

using namespace velquin;

void BM_ClockElapsed(benchmark::State& state) {
    velquin::RecordingClock clock;
    clock.rebase();
    for (auto _ : state) benchmark::DoNotOptimize(clock.elapsed());
}
BENCHMARK(BM_ClockElapsed);

// Readers while another thread pauses and resumes as fast as it can.
void BM_ClockElapsedUnderWrites(benchmark::State& state) {
    velquin::RecordingClock clock;
    clock.rebase();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done.load(std::memory_order_relaxed)) {
            clock.pause();
            clock.resume();
        }
    });
    for (auto _ : state) benchmark::DoNotOptimize(clock.elapsed());
    done = true;
    writer.join();
}
BENCHMARK(BM_ClockElapsedUnderWrites);

// One publish and one take of a 1080p frame with recycling: no frame memory
// is allocated in the steady state.
void BM_MailboxHandOver1080p(benchmark::State& state) {
    recorder::FrameMailbox mailbox(recorder::Recycle::On);
    const size_t bytes = size_t{1920} * 1080 * 4;
    recorder::FrameBuffer current(bytes, 0);
    for (auto _ : state) {
        recorder::FrameBuffer b = mailbox.take_pool_buffer();
        if (b.size() != bytes) b.assign(bytes, 1);
        mailbox.publish(std::move(b));
        auto burst = mailbox.take_burst(1);
        mailbox.recycle_consumed(std::exchange(current, std::move(burst.frames.front())));
    }
}
BENCHMARK(BM_MailboxHandOver1080p);

// A clock source that the loop moves by 10 ms per buffer, so that every
// buffer is on time and written whole.
std::atomic<int64_t> g_bench_now_ns{1'000'000'000};
timespec bench_now() {
    const int64_t ns = g_bench_now_ns.load(std::memory_order_relaxed);
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// 480 stereo frames (10 ms at 48 kHz) through the sink into a file.
void BM_WavSinkWrite10ms(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("velquin-bench-" + std::to_string(::getpid()) + ".wav"))
                                 .string();
    auto slot = std::make_shared<audio::WriterSlot>();
    slot->writer.emplace(std::move(*audio::WavWriter::create(path, 2, 48000)));
    auto clock = std::make_shared<velquin::RecordingClock>(&bench_now);
    clock->rebase();
    audio::WavSink sink(slot, clock, 48000, 2);
    std::vector<int16_t> buffer(960, 100);
    for (auto _ : state) {
        g_bench_now_ns.fetch_add(10'000'000, std::memory_order_relaxed);
        sink.write(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 960 * 2);
    slot.reset();
    std::filesystem::remove(path);
}
BENCHMARK(BM_WavSinkWrite10ms);

}  // namespace
