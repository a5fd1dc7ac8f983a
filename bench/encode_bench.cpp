// Raw-frame throughput of the ffmpeg pipes: how fast 1080p RGBA frames go into
// an encoder's standard input and come out of a decoder's standard output.
// The child here only moves bytes, so the numbers are those of the pipe and of
// this process's copying, not of ffmpeg's codecs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "encode/decoder.hpp"
#include "encode/encoder.hpp"

namespace {

using namespace velquin::encode;

constexpr uint32_t kW = 1920, kH = 1080;

// A stand-in program that runs the shell body, in a temporary folder removed
// at exit.
std::string stand_in(const std::string& name, const std::string& body) {
    static const std::filesystem::path dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velquin-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return std::filesystem::path(tmpl);
    }();
    std::string path = (dir / name).string();
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

void BM_EncoderFramePipe(benchmark::State& state) {
    std::string sink = stand_in("sink", "exec cat >/dev/null");
    auto enc = RawEncoder::start_with(sink, "rgba", kW, kH, 30,
                                      VideoCodec{VideoCodec::X264{23, "ultrafast"}}, {}, {}, {},
                                      "OUT");
    if (!enc) {
        state.SkipWithError("cannot start the stand-in");
        return;
    }
    std::vector<uint8_t> frame(enc->frame_bytes(), 0x5a);
    for (auto _ : state) {
        if (!enc->write_frame(frame)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    (void)enc->finish();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(frame.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncoderFramePipe)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecoderFramePipe(benchmark::State& state) {
    std::string source = stand_in("source", "exec cat /dev/zero");
    auto dec = RawDecoder::start(source, "IN", kW, kH, kW, kH, 30, 0, 0);
    if (!dec) {
        state.SkipWithError("cannot start the stand-in");
        return;
    }
    std::vector<uint8_t> frame(dec->frame_bytes());
    for (auto _ : state) {
        auto got = dec->read_frame(frame);
        if (!got || !*got) {
            state.SkipWithError("read failed");
            break;
        }
    }
    (void)dec->finish();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(frame.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecoderFramePipe)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
