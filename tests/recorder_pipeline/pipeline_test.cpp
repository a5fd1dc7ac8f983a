// The recorder pipeline end to end: a private X server, a private sound
// server with a virtual microphone, the real ffmpeg. Each case records a few
// seconds of the screen and looks at the files with ffprobe.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "../capture/x11_test_client.hpp"
#include "base/diagnostics.hpp"
#include "recorder/recorder.hpp"
#include "support.hpp"
#include "types/cursor_data.hpp"

namespace velquin::recorder {
namespace {

using test::first_display;
using test::names_in;
using test::number;
using test::probe;
using test::real_ffmpeg;
using test::sleep_ms;
using test::TempDir;

// Log lines (warnings of the recorder and the audio tracks) go to standard
// error, where a failing case shows them.
const bool kLogging = [] {
    diagnostics::init();
    return true;
}();

StartRecordingOptions display_options(uint32_t fps) {
    StartRecordingOptions o;
    o.target_kind = CaptureTargetKind::Display;
    o.target_id = first_display();
    o.fps = fps;
    o.capture_microphone = false;
    return o;
}

// Waits until the live file holds its first fragments (the encoder needs a
// moment to start), then a little more.
void wait_for_live_video(const std::string& folder) {
    auto size = [&] {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(folder + "/video_raw.mp4", ec);
        return ec ? 0 : bytes;
    };
    for (int i = 0; i < 200 && size() < 4000; ++i) sleep_ms(50);
    sleep_ms(500);
}

// The video's frame count at its frame rate, in ms.
double video_ms(const std::string& file, uint32_t fps) {
    return number(probe(file, "v:0", "stream=nb_read_frames", true), "nb_read_frames") * 1000.0 / fps;
}

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Stops the recording, noting the recording clock's readings in ms just
// before and after: its length lies between them. The clock, not the wall,
// decides the length, so a sleep that a busy machine stretches changes
// both alike.
struct Stopped {
    Result<RecordingMeta> meta;
    double from_ms = 0;
    double to_ms = 0;
};

Stopped stop_noting_the_clock(RecordingHandle& handle) {
    Stopped s{fail("not stopped")};
    s.from_ms = handle.clock().elapsed_secs() * 1000.0;
    s.meta = handle.stop();
    s.to_ms = handle.clock().elapsed_secs() * 1000.0;
    return s;
}

// The length is the clock's at the stop, to a frame (`frame_ms`) either way.
void expect_clock_length(const Stopped& s, double frame_ms) {
    ASSERT_TRUE(s.meta.has_value());
    const double d = static_cast<double>(s.meta->duration_ms);
    EXPECT_GE(d, s.from_ms - frame_ms - 1.0) << "the clock read " << s.from_ms << " ms before the stop";
    EXPECT_LE(d, s.to_ms + frame_ms + 1.0) << "the clock read " << s.to_ms << " ms after the stop";
}

TEST(Pipeline, DisplayWithMicrophoneGivesH264AndAacOfTheClocksLength) {
    TempDir dir;
    test::TonePlayer tone(dir, 6.0);
    const std::string folder = dir / "rec";
    auto options = display_options(30);
    options.capture_microphone = true;
    auto handle = start(options, real_ffmpeg(), folder);
    ASSERT_TRUE(handle.has_value()) << err_str(handle.error());
    sleep_ms(3000);
    const Stopped stopped = stop_noting_the_clock(*handle);
    const auto& meta = stopped.meta;
    ASSERT_TRUE(meta.has_value()) << err_str(meta.error());

    EXPECT_EQ(names_in(folder), (std::set<std::string>{"recording.mp4", "cursor.json"}));
    const std::string video = folder + "/recording.mp4";
    EXPECT_EQ(meta->video_path, video);
    EXPECT_EQ(meta->cursor_data_path, folder + "/cursor.json");
    auto v = probe(video, "v:0", "stream=codec_name,pix_fmt,width,height,r_frame_rate");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["r_frame_rate"], "30/1");
    EXPECT_EQ(number(v, "width"), 1920);
    EXPECT_EQ(number(v, "height"), 1080);
    EXPECT_EQ(probe(video, "a:0", "stream=codec_name")["codec_name"], "aac");
    // The editor seeks the recording: a keyframe at least every second.
    EXPECT_LE(test::longest_keyframe_gap(video), 1.0 + 1e-3) << ::testing::PrintToString(test::keyframes_and_end(video));

    EXPECT_EQ(meta->width, 1920u);
    EXPECT_EQ(meta->height, 1080u);
    EXPECT_EQ(meta->fps, 30u);
    EXPECT_TRUE(meta->has_audio);
    EXPECT_TRUE(meta->cursor_reliable);
    EXPECT_TRUE(meta->cursor_captured);
    EXPECT_GE(meta->duration_ms, 3000u - 34u);
    expect_clock_length(stopped, 34.0);
    EXPECT_NEAR(video_ms(video, 30), static_cast<double>(meta->duration_ms), 34.0);
    EXPECT_NEAR(number(probe(video, "a:0", "stream=duration"), "duration") * 1000.0,
                static_cast<double>(meta->duration_ms), 100.0);
    auto cursor = read_cursor_file(meta->cursor_data_path);
    ASSERT_TRUE(cursor.has_value()) << err_str(cursor.error());
    EXPECT_FALSE(cursor->samples.empty());
}

TEST(Pipeline, PauseIsLeftOutAndTheRateIsLimited) {
    TempDir dir;
    const std::string folder = dir / "rec";
    const auto asked = Clock::now();
    auto handle = start(display_options(5), real_ffmpeg(), folder);
    ASSERT_TRUE(handle.has_value()) << err_str(handle.error());
    sleep_ms(1000);
    handle->clock().pause();
    const auto paused = Clock::now();
    sleep_ms(1000);
    const auto resuming = Clock::now();
    handle->clock().resume();
    sleep_ms(1000);
    // The second paused is not in the clock's reading, so not in the length;
    // nor, by the test's own clock, in the time that may have been recorded.
    const Stopped stopped = stop_noting_the_clock(*handle);
    const double most = ms_between(asked, Clock::now()) - ms_between(paused, resuming);
    const auto& meta = stopped.meta;
    ASSERT_TRUE(meta.has_value()) << err_str(meta.error());
    EXPECT_EQ(meta->fps, 10u);
    EXPECT_FALSE(meta->has_audio);
    EXPECT_GE(meta->duration_ms, 2000u - 100u);
    expect_clock_length(stopped, 100.0);
    EXPECT_LE(static_cast<double>(meta->duration_ms), most + 100.0) << "recorded for at most " << most << " ms";
    EXPECT_NEAR(video_ms(meta->video_path, 10), static_cast<double>(meta->duration_ms), 101.0);
    EXPECT_EQ(probe(meta->video_path, "v:0", "stream=r_frame_rate")["r_frame_rate"], "10/1");
}

TEST(Pipeline, StoppingWhilePausedEndsAtThePause) {
    TempDir dir;
    const auto asked = Clock::now();
    auto handle = start(display_options(30), real_ffmpeg(), dir / "rec");
    ASSERT_TRUE(handle.has_value()) << err_str(handle.error());
    sleep_ms(1000);
    handle->clock().pause();
    const auto paused = Clock::now();
    sleep_ms(1000);
    // The clock stands at the pause; so does the length (by the test's own
    // clock: at most from the start's request to the pause, and the stop).
    const auto stopping = Clock::now();
    const Stopped stopped = stop_noting_the_clock(*handle);
    const double most = ms_between(asked, paused) + ms_between(stopping, Clock::now());
    ASSERT_TRUE(stopped.meta.has_value()) << err_str(stopped.meta.error());
    EXPECT_GE(stopped.meta->duration_ms, 1000u - 34u);
    expect_clock_length(stopped, 34.0);
    EXPECT_LE(static_cast<double>(stopped.meta->duration_ms), most + 34.0) << "recorded for at most " << most << " ms";
}

// The cursor positions are fractions of what the video shows: a region at
// x 0.99 is cropped to the last 20 pixels of the display, and a pointer in
// their middle is at x 0.5 of the recording.
TEST(Pipeline, RegionRecordsItsCropAndTheCursorFollowsTheCrop) {
    TempDir dir;
    testing::TestClient client;
    client.warp_pointer(1910, 540);
    client.sync();
    auto options = display_options(30);
    options.region = RegionRect{0.99, 0.25, 0.5, 0.5};
    auto handle = start(options, real_ffmpeg(), dir / "rec");
    ASSERT_TRUE(handle.has_value()) << err_str(handle.error());
    sleep_ms(1000);
    auto meta = handle->stop();
    ASSERT_TRUE(meta.has_value()) << err_str(meta.error());
    EXPECT_EQ(meta->width, 20u);
    EXPECT_EQ(meta->height, 540u);
    auto v = probe(meta->video_path, "v:0", "stream=width,height");
    EXPECT_EQ(number(v, "width"), 20);
    EXPECT_EQ(number(v, "height"), 540);
    EXPECT_TRUE(meta->cursor_reliable);
    auto cursor = read_cursor_file(meta->cursor_data_path);
    ASSERT_TRUE(cursor.has_value()) << err_str(cursor.error());
    ASSERT_FALSE(cursor->samples.empty());
    EXPECT_NEAR(cursor->samples.front().x, 0.5, 1e-9);
    EXPECT_NEAR(cursor->samples.front().y, 0.5, 1e-9);
}

TEST(Pipeline, HalfTheDisplayWideAtAQuarter) {
    TempDir dir;
    auto options = display_options(30);
    options.region = RegionRect{0.25, 0.0, 0.5, 1.0};
    auto handle = start(options, real_ffmpeg(), dir / "rec");
    ASSERT_TRUE(handle.has_value()) << err_str(handle.error());
    sleep_ms(500);
    auto meta = handle->stop();
    ASSERT_TRUE(meta.has_value()) << err_str(meta.error());
    EXPECT_EQ(number(probe(meta->video_path, "v:0", "stream=width"), "width"), 960);
    EXPECT_EQ(meta->width, 960u);
    EXPECT_EQ(meta->height, 1080u);
}

// A recorded window that closes ends the capture stream: the recording
// finishes by itself with what it recorded, playable, with its cursor data.
TEST(Pipeline, ClosingTheRecordedWindowKeepsTheRecording) {
    TempDir dir;
    testing::TestClient client;
    const auto window = client.create(testing::titled_window(100, 100, 401, 301, "Closing soon", "Victim"));
    client.sync();
    sleep_ms(300);

    StartRecordingOptions options;
    options.target_kind = CaptureTargetKind::Window;
    options.target_id = window;
    options.fps = 30;
    options.region = RegionRect{0.5, 0.5, 0.1, 0.1};  // ignored for a window
    const std::string folder = dir / "rec";
    auto handle = start(options, real_ffmpeg(), folder);
    ASSERT_TRUE(handle.has_value()) << err_str(handle.error());
    sleep_ms(1500);
    EXPECT_FALSE(handle->ended_by_itself());
    const double closed_ms = handle->clock().elapsed_secs() * 1000.0;
    client.destroy(window);
    client.sync();
    for (int i = 0; i < 200 && !handle->ended_by_itself(); ++i) sleep_ms(50);
    EXPECT_TRUE(handle->ended_by_itself());
    const double ended_ms = handle->clock().elapsed_secs() * 1000.0;
    sleep_ms(1000);  // time that is no longer recorded
    auto meta = handle->stop();
    ASSERT_TRUE(meta.has_value()) << err_str(meta.error());
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"recording.mp4", "cursor.json"}));
    EXPECT_EQ(meta->width, 400u);
    EXPECT_EQ(meta->height, 300u);
    // As long as the window lived (the clock read between the close and the
    // recording's end seen), not until the stop.
    EXPECT_GE(static_cast<double>(meta->duration_ms), closed_ms - 34.0);
    EXPECT_LE(static_cast<double>(meta->duration_ms), ended_ms + 34.0);
    EXPECT_NEAR(video_ms(meta->video_path, 30), static_cast<double>(meta->duration_ms), 34.0);
    EXPECT_TRUE(read_cursor_file(meta->cursor_data_path).has_value());
}

// An encoder that goes away mid-recording ends the recording by itself; what
// was encoded stays: told to quit (its file complete) or killed outright (the
// live file ends at its last whole fragment).
TEST(Pipeline, AnEncoderThatQuitsOrIsKilledKeepsWhatItWrote) {
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        const std::string folder = dir / "rec";
        const auto started = std::chrono::steady_clock::now();
        auto handle = start(display_options(30), real_ffmpeg(), folder);
        ASSERT_TRUE(handle.has_value()) << err_str(handle.error());
        wait_for_live_video(folder);
        const double killed_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        const pid_t ffmpeg = test::own_child_with(folder + "/video_raw.mp4");
        ASSERT_NE(ffmpeg, 0);
        ASSERT_EQ(::kill(ffmpeg, signal), 0);
        for (int i = 0; i < 100 && !handle->ended_by_itself(); ++i) sleep_ms(50);
        EXPECT_TRUE(handle->ended_by_itself());
        auto meta = handle->stop();
        ASSERT_TRUE(meta.has_value()) << err_str(meta.error());
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"recording.mp4", "cursor.json"}));
        // As much as ffmpeg finished before it went (a busy machine may have
        // passed it fewer frames than were due), and the file agrees.
        EXPECT_GT(meta->duration_ms, 0u);
        EXPECT_LT(static_cast<double>(meta->duration_ms), killed_ms + 300.0);
        EXPECT_NEAR(video_ms(meta->video_path, 30), static_cast<double>(meta->duration_ms), 100.0);
        EXPECT_EQ(probe(meta->video_path, "v:0", "stream=codec_name").at("codec_name"), "h264");
    }
}

// A small file system of its own, mounted for the test's life.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& size) {
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
            ADD_FAILURE() << "cannot mount a tmpfs (the tests run as root): " << std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    std::string path(const std::string& name) const { return dir_ / name; }
    bool mounted() const { return mounted_; }
    // Writes a file until the disk is full.
    void fill() const {
        const std::string filler = dir_ / "filler";
        FILE* f = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        static const char kBlock[64 * 1024] = {1};
        while (std::fwrite(kBlock, 1, sizeof kBlock, f) == sizeof kBlock) {
        }
        std::fclose(f);
    }

private:
    TempDir dir_;
    bool mounted_ = false;
};

// A start that cannot write is refused with the disk-full text and leaves
// nothing behind: a disk with almost no room, and a file-size limit that
// only a write shows.
TEST(Pipeline, AStartThatCannotWriteSaysTheDiskIsFull) {
    {
        SmallDisk disk("2m");
        ASSERT_TRUE(disk.mounted());
        auto refused = start(display_options(30), real_ffmpeg(), disk.path("rec"));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(err_str(refused.error()), "not enough disk space to record in " + disk.path("rec") +
                                                ": the disk is full (2 MiB free, at least 32 MiB needed)");
        EXPECT_EQ(refused.error().os_error(), std::optional<int>(ENOSPC));
        EXPECT_FALSE(std::filesystem::exists(disk.path("rec")));
    }
    {
        TempDir dir;
        const std::string folder = dir / "rec";
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
        auto refused = start(display_options(30), real_ffmpeg(), folder);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(err_str(refused.error()), "not enough disk space to record in " + folder +
                                                ": the disk is full (File too large (os error 27))");
        EXPECT_EQ(refused.error().os_error(), std::optional<int>(EFBIG));
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

// The disk fills up mid-recording: the recording ends at once (by itself),
// its stop says the disk is full, and the video up to then is kept. With a
// microphone, its track's write may be the first to find no room; without
// one, only ffmpeg's failure tells, by the system error it names.
void disk_fills_up(bool microphone) {
    SmallDisk disk("48m");
    ASSERT_TRUE(disk.mounted());
    TempDir tone_dir;
    std::optional<test::TonePlayer> tone;
    if (microphone) tone.emplace(tone_dir, 10.0);
    auto options = display_options(30);
    options.capture_microphone = microphone;
    const std::string folder = disk.path("rec");
    auto handle = start(options, real_ffmpeg(), folder);
    ASSERT_TRUE(handle.has_value()) << err_str(handle.error());
    wait_for_live_video(folder);
    ASSERT_NO_FATAL_FAILURE(disk.fill());
    for (int i = 0; i < 100 && !handle->ended_by_itself(); ++i) sleep_ms(50);
    EXPECT_TRUE(handle->ended_by_itself());
    auto stopped = handle->stop();
    ASSERT_FALSE(stopped.has_value());
    const std::string text = err_str(stopped.error());
    EXPECT_TRUE(text.starts_with("the disk is full: the recording ended after ")) << text;
    EXPECT_TRUE(text.ends_with(" s; what was recorded up to then is kept in " + folder)) << text;
    // The video up to the full disk plays.
    const std::string video = folder + "/recording.mp4";
    ASSERT_TRUE(std::filesystem::exists(video)) << text;
    EXPECT_GT(video_ms(video, 30), 0.0);
    EXPECT_EQ(probe(video, "v:0", "stream=codec_name").at("codec_name"), "h264");
}

TEST(Pipeline, ADiskThatFillsUpEndsTheRecordingAndKeepsWhatWasWritten) { disk_fills_up(true); }

TEST(Pipeline, ADiskThatFillsUpUnderTheVideoAloneIsKnownByTheSystemError) { disk_fills_up(false); }

// The system-audio device goes away after a second: its track is short, but
// the video keeps its whole length, the rest of the sound being silence.
TEST(Pipeline, ASystemTrackThatEndsEarlyKeepsTheWholeVideo) {
    TempDir dir;
    const std::string module = encode::test::run_tool(
        "/usr/bin/pactl", {"load-module", "module-null-sink", "sink_name=gone",
                           "sink_properties=device.description=LoopbackGone"});
    ASSERT_FALSE(module.empty());
    test::TonePlayer tone(dir, 10.0, "gone");
    auto options = display_options(30);
    options.capture_system_audio = true;
    const std::string folder = dir / "rec";
    auto handle = start(options, real_ffmpeg(), folder);
    ASSERT_TRUE(handle.has_value()) << err_str(handle.error());
    // A null sink's monitor may hold back its first block for a while: the
    // device goes away once its track holds sound.
    std::error_code ec;
    for (int i = 0; i < 100 && std::filesystem::file_size(folder + "/system.wav", ec) < 20000; ++i) sleep_ms(50);
    sleep_ms(300);
    encode::test::run_tool("/usr/bin/pactl", {"unload-module", std::string(encode::trim_ascii(module))});
    // Where the file stands when the device is gone: the clock's reading.
    const double gone_secs = handle->clock().elapsed_secs();
    sleep_ms(1500);
    const Stopped stopped = stop_noting_the_clock(*handle);
    const auto& meta = stopped.meta;
    ASSERT_TRUE(meta.has_value()) << err_str(meta.error());
    EXPECT_TRUE(meta->has_audio);
    EXPECT_GE(static_cast<double>(meta->duration_ms), gone_secs * 1000.0 + 1500.0 - 34.0);
    expect_clock_length(stopped, 34.0);
    EXPECT_NEAR(video_ms(meta->video_path, 30), static_cast<double>(meta->duration_ms), 34.0);
    EXPECT_NEAR(number(probe(meta->video_path, "a:0", "stream=duration"), "duration") * 1000.0,
                static_cast<double>(meta->duration_ms), 100.0);
    // The tone while the device was there, silence after it went.
    EXPECT_GT(test::max_volume_db(meta->video_path, 0.0), -40.0);
    EXPECT_LT(test::max_volume_db(meta->video_path, gone_secs + 0.3), -60.0);
}

// The start answers without waiting for the encoder to take the first
// frame, so an encoder that gives out before taking it ends the recording by
// itself, and the stop answers the failure.
TEST(Pipeline, AnEncoderThatNeverTakesTheFirstFrameEndsTheRecordingWithItsError) {
    struct Case {
        const char* name;
        const char* body;  // of the stand-in for ffmpeg
    };
    const Case cases[] = {
        {"quits at once", "echo 'Unknown encoder' >&2\nexit 1"},
        {"quits before reading", "sleep 1\necho 'Conversion failed!' >&2\nexit 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string ffmpeg = encode::test::make_script(dir, "fake-ffmpeg", c.body);
        const std::string folder = dir / "rec";
        auto handle = start(display_options(30), ffmpeg, folder);
        ASSERT_TRUE(handle.has_value()) << err_str(handle.error());
        for (int i = 0; i < 200 && !handle->ended_by_itself(); ++i) sleep_ms(50);
        EXPECT_TRUE(handle->ended_by_itself());
        auto meta = handle->stop();
        ASSERT_FALSE(meta.has_value());
        const std::string text = err_str(meta.error());
        EXPECT_EQ(text.rfind("priming video encoder: writing frame to ffmpeg", 0), 0u) << text;
    }
}

TEST(Pipeline, SetUpFailuresReachTheCaller) {
    TempDir dir;
    auto options = display_options(30);
    options.target_id = 0xDEAD;
    auto missing = start(options, real_ffmpeg(), dir / "a");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(err_str(missing.error()), "capture target no longer exists (id 57005)");
    EXPECT_TRUE(names_in(dir / "a").empty());

    // An ffmpeg that cannot start: the encoder's spawn error.
    auto broken = start(display_options(30), dir / "no-ffmpeg", dir / "b");
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(err_str(broken.error()).find("spawning ffmpeg encoder"), std::string::npos) << err_str(broken.error());

    // A folder that cannot be made.
    encode::test::write_text(dir / "file", "x");
    auto blocked = start(display_options(30), real_ffmpeg(), dir / "file/rec");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(err_str(blocked.error()).rfind("creating recording directory: ", 0), 0u) << err_str(blocked.error());

    // A folder that exists already is never recorded into.
    std::filesystem::create_directories(dir / "taken");
    auto taken = start(display_options(30), real_ffmpeg(), dir / "taken");
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(err_str(taken.error()), "creating recording directory: File exists (os error 17)");
    EXPECT_TRUE(names_in(dir / "taken").empty());
}

}  // namespace
}  // namespace velquin::recorder
