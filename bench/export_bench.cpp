// Whole exports of 10 s 1920x1080 30 fps recordings with sound, against a
// plain ffmpeg transcode of the same source with the export's own encoder
// settings (the codec arguments, CRF, preset and threads the export passes).
// Five projects on two sources:
//   plain    no padding, zoom, film or effects: the output frame is the
//            source frame unchanged;
//   typical  three zooms, a 16:9 card with padding, gradient, shadow, window
//            chrome, cursor and click effects;
//   heavy    typical plus motion blur, the film look at 70 and the camera
//            operator (the film grain alone makes x264 work several times
//            harder than on the clip itself);
//   zoomed   the typical look with one 2x zoom over the whole clip instead
//            of three (every frame a magnified card);
//   tilted   zoomed with the zoom in the cinematic style at its default
//            settings (every frame the tilted card over the blurred,
//            darkened background): its own CPU per frame beside zoomed's
//            is what the tilt costs over a standard zoom of the same look.
// Sources: ffmpeg's synthetic test pattern, and a desktop-like clip (flat
// background, a window, a moving square).
//
// The export and its reference run alternately (A B A B ...) and the median
// of the per-round ratios is printed, so that other work on the machine
// weighs on both alike. A second pass runs every export with the encoder
// replaced by a sink (a stand-in ffmpeg that reads and drops the frames) and
// prints the program's own CPU per frame (decode thread, render loop, pipe
// write; the children's CPU is not counted).
//
// Two more figures, the floors, run the export's own two ffmpeg command
// lines (the source's decoder and the encoder, as the sink pass recorded
// them) joined by a pipe of the export's size, with nothing of ours in
// between: what the export would take if drawing and passing frames cost
// nothing. "rgba floor" has RGBA on both pipes (ffmpeg converting on either
// side, as the export once did), "420 floor" 4:2:0 on both (nothing
// converted). The export's own ratio to the 4:2:0 floor says what our
// drawing, converting and passing of frames costs on top of the pipes.
// The encoder works harder on some pictures than on others: a zoomed card
// on a gradient costs x264 a good deal more than the flat clip. "own fl"
// is the 4:2:0 floor with the export's own output as the decoder's source,
// so that the encoder gets (a close copy of) the picture the export gave it;
// the export over it ("x own") is what is ours alone.
//
// GIF and WebM exports of the plain project are compared with ffmpeg's own
// conversion of the same clip to the same format and settings. The GIF also
// has a floor of its own: the export's decoder and GIF encoder command lines
// (as the sink pass logged them, with the pipe formats the export used)
// joined by a pipe, nothing of ours between, and the same with BGRA on both
// pipes. Wall and CPU (ours and the children's) are printed for each.
//
// VELQUIN_BENCH_MEMORY=1 prints, before anything else, the peak memory of
// one export of each project on the desktop-like clip, in a process of its
// own: ours and the largest ffmpeg child's.
//
// VELQUIN_BENCH_ROUNDS sets the rounds (default 3); VELQUIN_BENCH_PROJECTS
// (say "plain,typical", "formats" for the GIF and WebM, "gif" or "webm" for
// one of them) limits the projects; VELQUIN_BENCH_SINK_ONLY=1 runs
// only the sink pass (no encoder, no reference), for measuring and profiling
// the program's own work.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

struct Source {
    const char* name;
    std::string path;
};

struct Fixture {
    fs::path dir;
    std::string ffmpeg;
    std::string sink;  // a stand-in ffmpeg whose encoder drops the frames
    std::string calls;  // the sink's log of its command lines
    std::vector<Source> sources;
    std::string cursor;
    bool ok = false;
};

bool run(const std::string& ffmpeg, const std::vector<std::string>& args) {
    auto child = encode::Child::spawn(ffmpeg, args,
                                      {.in = encode::Stdio::Null, .out = encode::Stdio::Null, .err = encode::Stdio::Drained});
    return child && encode::wait_checked(std::move(*child), "bench").has_value();
}

bool make_source(const std::string& ffmpeg, const std::string& video, const std::string& out) {
    return run(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", video, "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset", "veryfast", "-crf", "20",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", out});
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
        const std::string pattern = (f.dir / "pattern.mp4").string();
        const std::string desktop = (f.dir / "desktop.mp4").string();
        if (!make_source(f.ffmpeg, "testsrc2=size=1920x1080:rate=30:duration=10", pattern)) return f;
        if (!make_source(f.ffmpeg,
                         "color=c=0x3a4a5c:size=1920x1080:rate=30:duration=10,"
                         "drawbox=x=260:y=140:w=1400:h=800:color=0xf2f2f2:t=fill,"
                         "drawbox=x=260:y=140:w=1400:h=44:color=0xd0d0d8:t=fill,"
                         "drawbox=x='300+mod(t*240\\,1200)':y=500:w=120:h=120:color=0xd04040:t=fill",
                         desktop))
            return f;
        f.sources = {{"test pattern", pattern}, {"desktop-like", desktop}};

        // The encoder reads raw frames from standard input ("-i -"); the
        // decoders read files. The sink takes the encoder's place only. It
        // logs every command line (arguments ended by NUL, an empty one
        // after the last) for the floor run.
        f.sink = (f.dir / "ffmpeg-sink").string();
        f.calls = (f.dir / "calls").string();
        std::ofstream(f.sink) << "#!/bin/sh\n"
                                 "printf '%s\\0' \"$@\" '' >> '" + f.calls + "'\n"
                                 "prev=\n"
                                 "sink=\n"
                                 "for a in \"$@\"; do\n"
                                 "  if [ \"$prev\" = -i ] && [ \"$a\" = - ]; then sink=1; fi\n"
                                 "  prev=$a\n"
                                 "done\n"
                                 // The export moves its finished output into place, so the
                                 // sink leaves an (empty) output file where the encoder would.
                                 "if [ -n \"$sink\" ]; then cat >/dev/null && : > \"${prev#file:}\"; exit; fi\n"
                                 "exec '" + f.ffmpeg + "' \"$@\"\n";
        ::chmod(f.sink.c_str(), 0755);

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

enum class Kind { Plain, Typical, Heavy, Zoomed, Tilted };

Project bench_project(const Fixture& f, const std::string& source, Kind kind) {
    Project p;
    p.recording.video_path = source;
    p.recording.cursor_data_path = f.cursor;
    p.recording.width = kW;
    p.recording.height = kH;
    p.recording.fps = kFps;
    p.recording.duration_ms = kMs;
    p.recording.has_audio = true;
    p.recording.cursor_reliable = true;
    p.trim_end_ms = kMs;
    p.export_settings.resolution = ResolutionPreset::Res1080p;
    p.export_settings.fps = kFps;
    p.export_settings.format = ExportFormat::Mp4;
    p.export_settings.encoder = ExportEncoder::Software;
    p.export_settings.speed = ExportSpeed::Balanced;
    p.export_settings.quality = ExportQuality::Medium;
    p.style.background.kind = BackgroundStyle::Solid{"#000000"};
    p.style.shadow = 0.0;
    // No click ripples either: every frame is the recording's own.
    p.cursor.click_highlights = false;
    if (kind == Kind::Plain) return p;

    const double centres[3][2] = {{0.3, 0.3}, {0.7, 0.4}, {0.5, 0.7}};
    for (int i = 0; i < 3; ++i) {
        ZoomSegment z;
        z.id = "zoom-" + std::to_string(i);
        z.start_ms = 500 + static_cast<uint64_t>(i) * 3000;
        z.end_ms = z.start_ms + 2400;
        z.zoom = 2.0;
        z.cx = centres[i][0];
        z.cy = centres[i][1];
        z.transition_ms = 500;
        z.mode = i == 1 ? ZoomMode::Follow : ZoomMode::Fixed;
        p.zoom_segments.push_back(z);
    }
    p.style.background.kind = BackgroundStyle::Gradient{"#1e3c72", "#2a5298", 135.0};
    p.style.aspect = AspectPreset::Ratio16x9;
    p.style.padding_pct = 6.0;
    p.style.corner_radius_pct = 2.0;
    p.style.shadow = 60.0;
    p.style.frame = FrameStyle::Macos;
    p.cursor.enabled = true;
    p.cursor.click_highlights = true;
    p.cursor.click_scale = true;
    if (kind == Kind::Typical) return p;
    if (kind == Kind::Zoomed || kind == Kind::Tilted) {
        // One zoom from the first frame to the last, on its plateau after
        // the first half second.
        ZoomSegment z = p.zoom_segments.front();
        z.id = "zoom-whole";
        z.start_ms = 0;
        z.end_ms = kMs;
        z.mode = ZoomMode::Fixed;
        if (kind == Kind::Tilted) z.visual_style = ZoomVisualStyle::Cinematic;
        p.zoom_segments = {z};
        return p;
    }

    p.style.motion_blur = true;
    p.film.preset = FilmPreset::Vintage;
    p.film.intensity = 70.0;
    p.camera_operator = {OperatorPreset::Handheld, 100.0};
    return p;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double self_cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// One export: wall seconds and the program's own CPU seconds.
struct Timed {
    double wall = 0.0;
    double cpu = 0.0;
    bool ok = false;
};

Timed run_export(const std::string& ffmpeg, const Project& p, const std::string& out) {
    const exporter::ProgressSink progress = [](const exporter::ExportProgress&) {};
    exporter::RunState rs;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const double c0 = self_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto done = exporter::run_inner(progress, ffmpeg, ExportRequest{p, out}, cancel, rs);
    Timed t{seconds_since(t0), self_cpu_seconds() - c0, done.has_value()};
    if (!done) std::fprintf(stderr, "export failed: %s\n", err_str(done.error()).c_str());
    return t;
}

// A transcode of `input` with the codec arguments the export passes (the
// sound copied, as the export copies it).
std::vector<std::string> transcode_args(const Project& p, const std::string& input, const std::string& out) {
    const auto choice = exporter::software_codec(p.export_settings, exporter::available_processors());
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-i", input, "-vf",
                                     "scale=1920:1080", "-map", "0:v:0", "-map", "0:a:0"};
    const auto codec =
        encode::video_codec_args(choice->codec, std::nullopt, choice->threads, encode::AudioMode::Single);
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(out);
    return args;
}

// ffmpeg's own conversion of `input` to a GIF or WebM with the settings the
// export uses (a WebM's sound re-encoded, as the export mixes it).
std::vector<std::string> format_args(const Project& p, const std::string& input, const std::string& out) {
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-i", input};
    if (p.export_settings.format == ExportFormat::Gif) {
        args.insert(args.end(), {"-filter_complex",
                                 "[0:v]crop=trunc(iw/2)*2:trunc(ih/2)*2,split[a][b];[a]palettegen=stats_mode=diff[p];"
                                 "[b][p]paletteuse=dither=bayer:bayer_scale=4"});
    } else {
        const auto choice = exporter::choose_codec(p.export_settings, {kW, kH}, kFps, [] { return std::nullopt; });
        args.insert(args.end(), {"-map", "0:v:0", "-map", "0:a:0"});
        const auto codec = encode::video_codec_args(choice->codec, std::nullopt, std::nullopt, encode::AudioMode::Graph);
        args.insert(args.end(), codec.begin(), codec.end());
    }
    args.push_back(out);
    return args;
}

// The command lines the sink logged since the log was last cleared.
std::vector<std::vector<std::string>> logged_calls(const std::string& log) {
    std::ifstream in(log, std::ios::binary);
    std::vector<std::vector<std::string>> calls(1);
    std::string arg;
    while (std::getline(in, arg, '\0')) {
        if (arg.empty()) {
            calls.emplace_back();
        } else {
            calls.back().push_back(arg);
        }
    }
    calls.pop_back();
    return calls;
}

pid_t spawn_with(const std::string& program, const std::vector<std::string>& args, int in, int out) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (in >= 0) {
        posix_spawn_file_actions_adddup2(&fa, in, 0);
    } else {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&fa, out, 1);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

bool exited_cleanly(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double children_cpu_seconds();

// The wall and CPU seconds of a floor run (the CPU of both ffmpeg children).
struct FloorRun {
    double wall = NAN;
    double cpu = NAN;
};

// The export's decoder and encoder command lines, as the sink pass logged
// them, with `pix_fmt` on both pipes (as logged when empty), joined by a pipe of the export's size
// (the decoder reading `picture` instead of the recording when one is
// given): wall and CPU seconds, or NAN when the log holds no single decoder
// and encoder or a child fails.
FloorRun pipe_floor(const std::string& ffmpeg, const std::string& log, const std::string& pix_fmt,
                    const std::string& picture = {}) {
    std::vector<std::string> decoder, encoder;
    int decoders = 0;
    for (auto& call : logged_calls(log)) {
        const bool reads_pipe =
            std::adjacent_find(call.begin(), call.end(), [](const std::string& a, const std::string& b) {
                return a == "-i" && b == "-";
            }) != call.end();
        if (reads_pipe) {
            encoder = std::move(call);
        } else if (!call.empty() && call.back() == "-") {
            decoder = std::move(call);
            ++decoders;
        }
    }
    if (decoders != 1 || encoder.empty()) return {};
    // The decoder's only "-pix_fmt" is its output's, the encoder's first its
    // input's.
    const auto set_first = [&](std::vector<std::string>& args) {
        if (pix_fmt.empty()) return;  // as the export ran them
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-pix_fmt") {
                args[i + 1] = pix_fmt;
                return;
            }
    };
    set_first(decoder);
    set_first(encoder);
    if (!picture.empty()) {
        const auto input = std::find(decoder.begin(), decoder.end(), "-i");
        if (input == decoder.end() || input + 1 == decoder.end()) return {};
        *(input + 1) = "file:" + picture;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // the export's frame pipes
    const double c0 = children_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t enc = spawn_with(ffmpeg, encoder, fds[0], -1);
    const pid_t dec = spawn_with(ffmpeg, decoder, -1, fds[1]);
    ::close(fds[0]);
    ::close(fds[1]);
    const bool dec_ok = exited_cleanly(dec);
    const bool enc_ok = exited_cleanly(enc);
    if (!dec_ok || !enc_ok) return {};
    return {seconds_since(t0), children_cpu_seconds() - c0};
}

bool wanted(const char* project) {
    const char* env = std::getenv("VELQUIN_BENCH_PROJECTS");
    if (env == nullptr || *env == '\0') return true;
    const std::string list = std::string(",") + env + ",";
    return list.find(std::string(",") + project + ",") != std::string::npos;
}

bool sink_only() {
    const char* env = std::getenv("VELQUIN_BENCH_SINK_ONLY");
    return env != nullptr && std::string(env) == "1";
}

int rounds() {
    const char* env = std::getenv("VELQUIN_BENCH_ROUNDS");
    const int n = env ? std::atoi(env) : 3;
    return std::clamp(n, 1, 50);
}

double children_cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string range_of(const std::vector<double>& v) {
    if (v.empty()) return "-";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f-%.2f", *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return buf;
}

// The peak memory of one export, in a process of its own (forked before the
// process has any other thread): ours and the largest ffmpeg child's, MB.
void print_memory(const Fixture& f, const std::string& source) {
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {{"plain", Kind::Plain}, {"typical", Kind::Typical}, {"heavy", Kind::Heavy}};
    std::printf("\npeak memory of one export (desktop-like clip):\n");
    std::fflush(stdout);
    for (const auto& c : cases) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const Timed t = run_export(f.ffmpeg, bench_project(f, source, c.kind), (f.dir / "memory.mp4").string());
            rusage self{}, kids{};
            ::getrusage(RUSAGE_SELF, &self);
            ::getrusage(RUSAGE_CHILDREN, &kids);
            std::printf("%-8s ours %6.0f MB, largest ffmpeg %6.0f MB%s\n", c.name, self.ru_maxrss / 1024.0,
                        kids.ru_maxrss / 1024.0, t.ok ? "" : " (the export failed)");
            std::fflush(stdout);
            ::_exit(0);
        }
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
    }
}

void BM_ExportSpeed(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no ffmpeg or the sources could not be made");
        return;
    }
    const char* memory = std::getenv("VELQUIN_BENCH_MEMORY");
    if (memory != nullptr && std::string(memory) == "1") print_memory(f, f.sources.back().path);
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {{"plain", Kind::Plain},   {"typical", Kind::Typical}, {"heavy", Kind::Heavy},
                 {"zoomed", Kind::Zoomed}, {"tilted", Kind::Tilted}};
    const int n = rounds();
    const double frames = static_cast<double>(kMs) * kFps / 1000.0;
    for (auto _ : state) {
        std::printf("\nmedians of %d rounds (range); x: the export's wall time over the 4:2:0 floor's, x cpu: "
                    "its CPU (ours and the children's) over the floor's\n",
                    n);
        std::printf("%-8s %-13s %9s %9s %9s %9s %9s %9s %7s %12s %6s %10s %9s %6s\n", "project", "source",
                    "export s", "cpu s", "transc s", "rgba fl s", "420 fl s", "fl cpu s", "x", "x range", "x cpu",
                    "/transcode", "own fl s", "x own");
        std::vector<std::string> own;
        for (const auto& c : cases) {
            if (!wanted(c.name)) continue;
            for (const Source& src : f.sources) {
                const Project p = bench_project(f, src.path, c.kind);
                const std::string exported = (f.dir / "export.mp4").string();
                const std::string ref_out = (f.dir / "reference.mp4").string();
                const std::string sunk = (f.dir / "sink.mp4").string();
                std::vector<double> ex, ex_cpu, rf, cpu, fl_rgba, fl_420, fl_420_cpu, over_floor, over_floor_cpu,
                    over_ref, fl_own, over_own;
                for (int r = 0; r < n; ++r) {
                    std::ofstream(f.calls, std::ios::trunc).close();
                    if (!sink_only()) {
                        const double k0 = children_cpu_seconds();
                        const Timed e = run_export(f.ffmpeg, p, exported);
                        if (!e.ok) {
                            state.SkipWithError("the export failed");
                            return;
                        }
                        ex.push_back(e.wall);
                        ex_cpu.push_back(e.cpu + children_cpu_seconds() - k0);
                        const auto t0 = std::chrono::steady_clock::now();
                        if (!run(f.ffmpeg, transcode_args(p, src.path, ref_out))) {
                            state.SkipWithError("the reference transcode failed");
                            return;
                        }
                        rf.push_back(seconds_since(t0));
                        over_ref.push_back(e.wall / rf.back());
                    }
                    const Timed s = run_export(f.sink, p, sunk);
                    if (!s.ok) {
                        state.SkipWithError("the export into the sink failed");
                        return;
                    }
                    cpu.push_back(s.cpu * 1000.0 / frames);
                    if (sink_only()) continue;
                    const double rgba = pipe_floor(f.ffmpeg, f.calls, "rgba").wall;
                    const FloorRun yuv_run = pipe_floor(f.ffmpeg, f.calls, "yuv420p");
                    const double yuv = yuv_run.wall;
                    const double own = pipe_floor(f.ffmpeg, f.calls, "yuv420p", exported).wall;
                    if (std::isnan(rgba) || std::isnan(yuv) || std::isnan(own)) {
                        state.SkipWithError("a floor run (decoder piped into encoder) failed");
                        return;
                    }
                    fl_rgba.push_back(rgba);
                    fl_420.push_back(yuv);
                    fl_420_cpu.push_back(yuv_run.cpu);
                    over_floor.push_back(ex.back() / yuv);
                    over_floor_cpu.push_back(ex_cpu.back() / yuv_run.cpu);
                    fl_own.push_back(own);
                    over_own.push_back(ex.back() / own);
                }
                if (!sink_only()) {
                    std::printf("%-8s %-13s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %7.2f %12s %6.2f %10.2f %9.2f %6.2f\n",
                                c.name, src.name, median(ex), median(ex_cpu), median(rf), median(fl_rgba),
                                median(fl_420), median(fl_420_cpu), median(over_floor), range_of(over_floor).c_str(),
                                median(over_floor_cpu), median(over_ref), median(fl_own), median(over_own));
                    std::fflush(stdout);
                    state.counters[std::string(c.name) + "/" + (src.name[0] == 't' ? "pattern" : "desktop")] =
                        median(over_floor);
                }
                char line[200];
                std::snprintf(line, sizeof line, "%-8s %-13s %8.1f ms of CPU per frame (median of %d, %s)", c.name,
                              src.name, median(cpu), n, range_of(cpu).c_str());
                own.emplace_back(line);
            }
        }
        std::printf("\nthe program's own work, encoder replaced by a sink:\n");
        for (const auto& l : own) std::printf("%s\n", l.c_str());
        std::fflush(stdout);

        if (sink_only() || !(wanted("formats") || wanted("gif") || wanted("webm"))) continue;
        std::printf("\nGIF and WebM of the plain project against ffmpeg's own conversion of the clip and, for GIF,\n"
                    "against its floor: the export's own decoder piped into its own GIF encoder, nothing between\n"
                    "(\"bgra fl\": the same with BGRA on both pipes); medians of %d rounds, wall and CPU seconds\n"
                    "(ours and the children's)\n",
                    n);
        std::printf("%-5s %-13s %8s %8s %8s %8s %8s %8s %8s %7s %12s %7s %7s\n", "", "source", "export s", "cpu s",
                    "ffmpeg s", "cpu s", "floor s", "cpu s", "bgra fl", "x ffm", "x ffm range", "x fl", "x fl cpu");
        for (const ExportFormat format : {ExportFormat::Gif, ExportFormat::Webm}) {
            const char* ext = format == ExportFormat::Gif ? "gif" : "webm";
            if (!wanted("formats") && !wanted(ext)) continue;
            const bool gif = format == ExportFormat::Gif;
            for (const Source& src : f.sources) {
                Project p = bench_project(f, src.path, Kind::Plain);
                p.export_settings.format = format;
                const std::string exported = (f.dir / (std::string("export.") + ext)).string();
                const std::string ref_out = (f.dir / (std::string("reference.") + ext)).string();
                const std::string sunk = (f.dir / (std::string("sink.") + ext)).string();
                std::vector<double> ex, ex_cpu, rf, rf_cpu, fl, fl_cpu, fl_bgra, ratio, over_fl, over_fl_cpu;
                for (int r = 0; r < n; ++r) {
                    const double k0 = children_cpu_seconds();
                    const Timed e = run_export(f.ffmpeg, p, exported);
                    const double k1 = children_cpu_seconds();
                    const auto t0 = std::chrono::steady_clock::now();
                    const bool ref_ok = run(f.ffmpeg, format_args(p, src.path, ref_out));
                    if (!e.ok || !ref_ok) {
                        state.SkipWithError("a GIF or WebM export or its reference failed");
                        return;
                    }
                    ex.push_back(e.wall);
                    ex_cpu.push_back(e.cpu + k1 - k0);
                    rf.push_back(seconds_since(t0));
                    rf_cpu.push_back(children_cpu_seconds() - k1);
                    ratio.push_back(ex.back() / rf.back());
                    if (!gif) continue;
                    std::ofstream(f.calls, std::ios::trunc).close();
                    if (!run_export(f.sink, p, sunk).ok) {
                        state.SkipWithError("the GIF export into the sink failed");
                        return;
                    }
                    const FloorRun own = pipe_floor(f.ffmpeg, f.calls, "");
                    const FloorRun bgra = pipe_floor(f.ffmpeg, f.calls, "bgra");
                    if (std::isnan(own.wall) || std::isnan(bgra.wall)) {
                        state.SkipWithError("a GIF floor run (decoder piped into encoder) failed");
                        return;
                    }
                    fl.push_back(own.wall);
                    fl_cpu.push_back(own.cpu);
                    fl_bgra.push_back(bgra.wall);
                    over_fl.push_back(ex.back() / own.wall);
                    over_fl_cpu.push_back(ex_cpu.back() / own.cpu);
                }
                std::printf("%-5s %-13s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %7.2f %12s %7.2f %7.2f\n", ext,
                            src.name, median(ex), median(ex_cpu), median(rf), median(rf_cpu), median(fl),
                            median(fl_cpu), median(fl_bgra), median(ratio), range_of(ratio).c_str(), median(over_fl),
                            median(over_fl_cpu));
                std::fflush(stdout);
            }
        }
    }
}
BENCHMARK(BM_ExportSpeed)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
