// A whole export of a 10 s 1920x1080 30 fps recording with a following zoom,
// shadow, window chrome, cursor with clicks, motion blur and film look,
// against a plain ffmpeg transcode of the same source to the same size with
// the same encoder settings. The figure that matters is the ratio
// "export/transcode" (goal: at most 1.3 with all cores): what the renderer
// and the pipeline add on top of decoding and encoding. The film look's grain
// alone makes x264 work several times harder on the same settings, so the run
// also re-encodes the exported file itself ("export/reencode"): the cost of
// the pipeline over encoding what it produced.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encode/encoder.hpp"
#include "encode/ffmpeg.hpp"
#include "encode/process.hpp"
#include "export/export.hpp"
#include "export/plan.hpp"
#include "json/codec.hpp"
#include "types/cursor_data.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velquin;

constexpr uint32_t kW = 1920, kH = 1080, kFps = 30;
constexpr uint64_t kMs = 10000;

// The bench's folder, removed at exit (kept apart from the fixture, which is
// destroyed before the exit handler runs).
std::string* g_dir = nullptr;

struct Fixture {
    fs::path dir;
    std::string ffmpeg;
    std::string source;
    std::string cursor;
    bool ok = false;
};

bool run(const std::string& ffmpeg, const std::vector<std::string>& args) {
    auto child = encode::Child::spawn(ffmpeg, args,
                                      {.in = encode::Stdio::Null, .out = encode::Stdio::Null, .err = encode::Stdio::Drained});
    return child && encode::wait_checked(std::move(*child), "bench").has_value();
}

const Fixture& fixture() {
    static Fixture f = [] {
        Fixture f;
        std::string tmpl = (fs::temp_directory_path() / "velquin-export-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return f;
        f.dir = tmpl;
        g_dir = new std::string(tmpl);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(*g_dir, ec);
        });
        auto ff = encode::locate_ffmpeg();
        if (!ff) return f;
        f.ffmpeg = *ff;
        f.source = (f.dir / "recording.mp4").string();
        if (!run(f.ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=1920x1080:rate=30:duration=10", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset", "veryfast",
                            "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", f.source}))
            return f;
        // The pointer circles the screen and clicks twice a second.
        CursorRecording track;
        for (uint64_t t = 0; t <= kMs; t += 16) {
            const double a = static_cast<double>(t) / 1500.0;
            track.samples.push_back({t, 0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a)});
        }
        for (uint64_t t = 250; t < kMs; t += 500) {
            ClickEvent c;
            c.t_ms = t;
            c.x = 0.5;
            c.y = 0.5;
            track.clicks.push_back(c);
        }
        f.cursor = (f.dir / "cursor.json").string();
        std::ofstream(f.cursor) << json::to_compact(track);
        f.ok = true;
        return f;
    }();
    return f;
}

Project bench_project(const Fixture& f) {
    Project p;
    p.recording.video_path = f.source;
    p.recording.cursor_data_path = f.cursor;
    p.recording.width = kW;
    p.recording.height = kH;
    p.recording.fps = kFps;
    p.recording.duration_ms = kMs;
    p.recording.has_audio = true;
    p.recording.cursor_reliable = true;
    p.trim_end_ms = kMs;
    ZoomSegment z;
    z.id = "follow";
    z.start_ms = 1000;
    z.end_ms = 9000;
    z.zoom = 2.0;
    z.transition_ms = 600;
    z.mode = ZoomMode::Follow;
    p.zoom_segments.push_back(z);
    p.style.background.kind = BackgroundStyle::Gradient{"#1e3c72", "#2a5298", 135.0};
    p.style.padding_pct = 6.0;
    p.style.corner_radius_pct = 2.0;
    p.style.shadow = 60.0;
    p.style.frame = FrameStyle::Macos;
    p.style.motion_blur = true;
    p.cursor.enabled = true;
    p.cursor.click_highlights = true;
    p.cursor.click_scale = true;
    p.film.preset = FilmPreset::Vintage;
    p.film.intensity = 70.0;
    p.export_settings.resolution = ResolutionPreset::Res1080p;
    p.export_settings.fps = kFps;
    p.export_settings.format = ExportFormat::Mp4;
    p.export_settings.encoder = ExportEncoder::Software;
    p.export_settings.speed = ExportSpeed::Balanced;
    p.export_settings.quality = ExportQuality::Medium;
    return p;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ExportAgainstTranscode(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no ffmpeg or the source could not be made");
        return;
    }
    const exporter::ProgressSink progress = [](const exporter::ExportProgress&) {};
    const Project project = bench_project(f);
    const std::string exported = (f.dir / "export.mp4").string();
    const std::string transcoded = (f.dir / "transcode.mp4").string();

    // The transcode: decode, scale to the export's size, encode with the codec
    // arguments the export passes (the sound copied, as the export copies it).
    const auto choice = exporter::software_codec(project.export_settings, exporter::available_processors());
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-i", f.source, "-vf",
                                     "scale=1920:1080", "-map", "0:v:0", "-map", "0:a:0"};
    const auto codec = encode::video_codec_args(choice->codec, std::nullopt, choice->threads,
                                                encode::AudioMode::Single);
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(transcoded);
    std::vector<std::string> again = args;
    again[5] = exported;
    again.back() = (f.dir / "reencode.mp4").string();

    double export_s = 0, transcode_s = 0, reencode_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        exporter::RunState rs;
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        auto done = exporter::run_inner(progress, f.ffmpeg, ExportRequest{project, exported}, cancel, rs);
        export_s += seconds_since(t0);
        if (!done) {
            state.SkipWithError(err_str(done.error()).c_str());
            return;
        }
        t0 = std::chrono::steady_clock::now();
        if (!run(f.ffmpeg, args)) {
            state.SkipWithError("the transcode failed");
            return;
        }
        transcode_s += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        if (!run(f.ffmpeg, again)) {
            state.SkipWithError("the re-encode failed");
            return;
        }
        reencode_s += seconds_since(t0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["export_s"] = export_s / n;
    state.counters["transcode_s"] = transcode_s / n;
    state.counters["reencode_s"] = reencode_s / n;
    state.counters["export/transcode"] = export_s / transcode_s;
    state.counters["export/reencode"] = export_s / reencode_s;
}
BENCHMARK(BM_ExportAgainstTranscode)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
