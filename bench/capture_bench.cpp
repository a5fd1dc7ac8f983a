// Grabbing a 1920x1080 display for a 60 fps recording: the time of one grab
// (shared-memory read, alpha fixed, the idle comparison, optionally the
// cursor) against the 16.7 ms frame interval, and the frames a running
// stream actually delivers per second while the screen changes all the time.
// Uses DISPLAY when set; otherwise starts a private Xvfb, or skips with a
// message when it cannot.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <xcb/xcb.h>

#include <filesystem>
#include <sys/resource.h>
#include <vector>

#include "capture/targets.hpp"
#include "capture/vornax_backend.hpp"
#include "encode/encoder.hpp"
#include "encode/ffmpeg.hpp"
#include "encode/process.hpp"
#include "recorder/recorder.hpp"
#include "recorder/setup.hpp"
#include "platform/linux/x11_grabber.hpp"
#include "vornax/capturer.hpp"

extern char** environ;

namespace {

constexpr double kInterval60Ms = 1000.0 / 60.0;

// A private X server for the benchmarks, stopped by its process id at exit.
class BenchDisplay {
public:
    static BenchDisplay& get() {
        static BenchDisplay d;
        return d;
    }
    // Empty when a display is usable, else why not.
    const std::string& problem() const { return problem_; }

    ~BenchDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    BenchDisplay() {
        const char* d = std::getenv("DISPLAY");
        if (d && *d) return;
        int fds[2];
        if (pipe(fds) != 0) {
            problem_ = "DISPLAY is unset and no pipe for Xvfb";
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                              "-nolisten", "tcp", "-noreset", nullptr};
        int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) {
            pid_ = 0;
            close(fds[0]);
            problem_ = "DISPLAY is unset and Xvfb cannot be started; skipping the capture benchmarks";
            return;
        }
        std::string number;
        char ch;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n') number.push_back(ch);
        close(fds[0]);
        if (number.empty()) {
            problem_ = "DISPLAY is unset and Xvfb reported no display; skipping the capture benchmarks";
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }

    pid_t pid_ = 0;
    std::string problem_;
};

// Keeps the screen changing: one window repainted in a new colour on demand.
class Painter {
public:
    Painter() {
        c_ = xcb_connect(nullptr, nullptr);
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        w_ = xcb_generate_id(c_);
        uint32_t values[1] = {0x336699};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, screen->root, 0, 0, 1920, 1080, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(c_, w_);
        sync();
    }
    ~Painter() { xcb_disconnect(c_); }
    void next() {
        uint32_t colour = 0x010101u * (++n_ % 200);
        xcb_change_window_attributes(c_, w_, XCB_CW_BACK_PIXEL, &colour);
        xcb_clear_area(c_, 0, w_, 0, 0, 0, 0);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_ = nullptr;
    xcb_window_t w_ = 0;
    uint32_t n_ = 0;
};

// A Painter repainting every 4 ms on a thread of its own until stopped.
class PaintingThread {
public:
    PaintingThread()
        : thread_([this] {
              Painter p;
              while (!done_.load()) {
                  p.next();
                  timespec ts{};
                  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
                  cpu_ns_.store(static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec);
                  std::this_thread::sleep_for(std::chrono::milliseconds(4));
              }
          }) {}
    ~PaintingThread() { stop(); }
    void stop() {
        done_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    // The painter's own CPU so far: it runs in this process, so a figure
    // taken from this process's usage leaves it out.
    double cpu_seconds() const { return static_cast<double>(cpu_ns_.load()) / 1e9; }

private:
    std::atomic<bool> done_{false};
    std::atomic<int64_t> cpu_ns_{0};
    std::thread thread_;
};

std::optional<velquin::vornax::targets::Target> display_target() {
    auto all = velquin::vornax::targets::get_all_targets();
    if (!all || all->empty()) return std::nullopt;
    return all->front();
}

velquin::vornax::ws::StreamConfig config_1080p(uint32_t target, bool cursor) {
    velquin::vornax::ws::StreamConfig c;
    c.kind = velquin::vornax::targets::Kind::Display;
    c.target = target;
    c.source_rect = {0, 0, 1920, 1080};
    c.width = 1920;
    c.height = 1080;
    c.fps = 60;
    c.shows_cursor = cursor;
    return c;
}

// One grab per iteration; `changing` repaints the screen between grabs (not
// timed) so that every grab produces a new frame rather than an idle one.
void grab_bench(benchmark::State& state, bool changing, bool cursor) {
    if (!BenchDisplay::get().problem().empty()) {
        state.SkipWithError(BenchDisplay::get().problem().c_str());
        return;
    }
    Painter painter;
    auto target = display_target();
    if (!target) {
        state.SkipWithError("the X server lists no display");
        return;
    }
    auto grabber = velquin::platform::x11::Grabber::open(config_1080p(target->raw_id, cursor));
    if (!grabber) {
        state.SkipWithError(velquin::err_str(grabber.error()).c_str());
        return;
    }
    double total_ms = 0;
    int64_t complete = 0;
    for (auto _ : state) {
        if (changing) {
            state.PauseTiming();
            painter.next();
            state.ResumeTiming();
        }
        auto t0 = std::chrono::steady_clock::now();
        auto sample = (*grabber)->grab();
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!sample) {
            state.SkipWithError(velquin::err_str(sample.error()).c_str());
            return;
        }
        if (*sample && (*sample)->status == velquin::vornax::FrameStatus::Complete) ++complete;
        benchmark::DoNotOptimize(sample);
    }
    const double per_grab = total_ms / double(state.iterations());
    state.counters["grab_ms"] = per_grab;
    state.counters["interval_ms"] = kInterval60Ms;
    state.counters["share_of_interval"] = per_grab / kInterval60Ms;
    state.counters["new_frames"] = double(complete);
}

void BM_Grab1080pChanging(benchmark::State& state) { grab_bench(state, true, false); }
void BM_Grab1080pChangingWithCursor(benchmark::State& state) { grab_bench(state, true, true); }
void BM_Grab1080pIdle(benchmark::State& state) { grab_bench(state, false, true); }

// A running 60 fps stream read the way the recorder reads it, while the
// screen changes faster than the frame rate: frames per second delivered.
void BM_Stream1080p60(benchmark::State& state) {
    using namespace velquin;
    if (!BenchDisplay::get().problem().empty()) {
        state.SkipWithError(BenchDisplay::get().problem().c_str());
        return;
    }
    auto target = display_target();
    if (!target) {
        state.SkipWithError("the X server lists no display");
        return;
    }
    vornax::capturer::Options o;
    o.target = *target;
    o.crop_area = vornax::capturer::Area{0, 0, 1920, 1080};
    o.fps = 60;
    o.show_cursor = true;
    PaintingThread painter;
    double fps = 0;
    for (auto _ : state) {
        auto built = vornax::capturer::build_capturer(o);
        if (!built) {
            state.SkipWithError(err_str(built.error()).c_str());
            break;
        }
        capture::vornax_backend::VornaxCapture cap(o, built->stream_ended, std::move(built->stream),
                                                   std::move(built->samples), true);
        if (auto s = cap.start(); !s) {
            state.SkipWithError(err_str(s.error()).c_str());
            break;
        }
        // Counting starts at the first frame: setting up shared memory and
        // the first read of the screen take a few hundred milliseconds.
        for (int tries = 0; tries < 50; ++tries) {
            auto f = cap.next_frame();
            if (!f || *f) break;
        }
        int frames = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const auto span = std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() - t0 < span) {
            auto f = cap.next_frame();
            if (!f) break;
            frames += f->has_value();
        }
        fps = frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cap.stop();
    }
    painter.stop();
    state.counters["frames_per_s"] = fps;
    state.counters["target_fps"] = 60;
}

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The size of a file in MB, 0 when it cannot be read.
double file_mb(const std::string& path) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    return ec ? 0.0 : static_cast<double>(bytes) / 1e6;
}

// The longest stretch in seconds between two keyframes of a video (its end
// counting as one), as ffprobe lists the packets; -1 when ffprobe fails.
double longest_keyframe_gap(const std::string& path) {
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,duration_time,flags "
                                "-of csv=p=0 '" + path + "'";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    double last_key = 0, end = 0, gap = 0;
    char line[256];
    while (std::fgets(line, sizeof line, out)) {
        double t = 0, d = 0;
        char flags[16] = {};
        if (std::sscanf(line, "%lf,%lf,%15s", &t, &d, flags) != 3) continue;
        end = std::max(end, t + d);
        if (std::strchr(flags, 'K')) {
            gap = std::max(gap, t - last_key);
            last_key = t;
        }
    }
    if (::pclose(out) != 0) return -1;
    return std::max(gap, end - last_key);
}

// A 10 s recording of the whole 1920x1080 display at 60 fps while the screen
// changes all the time, against `ffmpeg -f x11grab` grabbing and encoding the
// same display for 10 s with the recorder's own x264 settings in one
// process: the CPU of the program and its encoder over the grabber's (the
// recording's figure includes its finish, a stream copy), and how long a
// start takes to answer. The two run alternately; medians are printed.
void BM_RecordingAgainstX11grab(benchmark::State& state) {
    using namespace velquin;
    if (!BenchDisplay::get().problem().empty()) {
        state.SkipWithError(BenchDisplay::get().problem().c_str());
        return;
    }
    const auto ffmpeg = encode::locate_ffmpeg();
    const auto targets = capture::list_capture_targets();
    if (!ffmpeg || !targets || targets->empty()) {
        state.SkipWithError("no ffmpeg or no display to record");
        return;
    }
    // As at the program's start-up.
    encode::start_h264_hardware_probe(*ffmpeg);
    StartRecordingOptions options;
    options.target_id = targets->front().id;
    options.fps = 60;
    const auto codec = recorder::choose_codec(std::nullopt, options.quality, 60, 1920, 1080);
    const auto dir = std::filesystem::temp_directory_path() / ("velquin-rec-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::string> grab = {"-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-framerate",
                                     "60", "-video_size", "1920x1080", "-draw_mouse", "1", "-i",
                                     std::getenv("DISPLAY"), "-t", "10"};
    const auto codec_args = encode::video_codec_args(codec, std::nullopt, std::nullopt, encode::AudioMode::None);
    grab.insert(grab.end(), codec_args.begin(), codec_args.end());
    grab.push_back((dir / "x11grab.mp4").string());

    PaintingThread painter;
    const char* env = std::getenv("VELQUIN_BENCH_ROUNDS");
    const int rounds = std::max(1, env ? std::atoi(env) : 3);
    std::vector<double> ratios, starts, ours, theirs, programs, sizes, gaps;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            const double s0 = cpu_seconds(RUSAGE_SELF);
            const double k0 = cpu_seconds(RUSAGE_CHILDREN);
            const double p0 = painter.cpu_seconds();
            const auto t0 = std::chrono::steady_clock::now();
            auto handle = recorder::start(options, *ffmpeg, (dir / ("rec-" + std::to_string(r))).string());
            const double start_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (!handle) {
                state.SkipWithError(err_str(handle.error()).c_str());
                break;
            }
            std::this_thread::sleep_for(std::chrono::seconds(10));
            auto meta = handle->stop();
            if (!meta) {
                state.SkipWithError(err_str(meta.error()).c_str());
                break;
            }
            const double program_s = cpu_seconds(RUSAGE_SELF) - s0 - (painter.cpu_seconds() - p0);
            const double ours_s = program_s + cpu_seconds(RUSAGE_CHILDREN) - k0;
            sizes.push_back(file_mb(meta->video_path));
            gaps.push_back(longest_keyframe_gap(meta->video_path));

            const double g0 = cpu_seconds(RUSAGE_CHILDREN);
            auto child = encode::Child::spawn(*ffmpeg, grab,
                                              {.in = encode::Stdio::Null, .out = encode::Stdio::Null,
                                               .err = encode::Stdio::Drained});
            if (!child || !encode::wait_checked(std::move(*child), "x11grab")) {
                state.SkipWithError("ffmpeg -f x11grab failed");
                break;
            }
            const double theirs_s = cpu_seconds(RUSAGE_CHILDREN) - g0;
            starts.push_back(start_ms);
            ours.push_back(ours_s);
            programs.push_back(program_s);
            theirs.push_back(theirs_s);
            ratios.push_back(ours_s / theirs_s);
        }
    }
    painter.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::printf("\nrecording 1080p60 10 s: program and encoder %.2f s of CPU (the program %.2f s), x11grab %.2f s, "
                "ratio %.2f; start answered after %.0f ms; file %.1f MB, longest keyframe gap %.2f s "
                "(medians of %zu)\n",
                median(ours), median(programs), median(theirs), median(ratios), median(starts), median(sizes),
                median(gaps), ratios.size());
    state.counters["cpu_ratio"] = median(ratios);
    state.counters["start_ms"] = median(starts);
    state.counters["file_mb"] = median(sizes);
    state.counters["keyframe_gap_s"] = median(gaps);
}

}  // namespace

BENCHMARK(BM_Grab1080pChanging)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_Grab1080pChangingWithCursor)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_Grab1080pIdle)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_Stream1080p60)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RecordingAgainstX11grab)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
