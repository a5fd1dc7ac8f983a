// Locating ffmpeg, checking finished children, the dimension and hardware
// probes, the audio mux, and the child-process rules they share.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>

#include "encode/ffmpeg.hpp"
#include "encode/log.hpp"
#include "support.hpp"

namespace velquin::encode::test {
namespace {

// ---------------------------------------------------------------- locating

class LocateFfmpeg : public ::testing::Test {
protected:
    void SetUp() override {
        save("SCREEN_RECORDER_FFMPEG");
        save("PATH");
        cwd_ = fs::current_path();
        ::unsetenv("SCREEN_RECORDER_FFMPEG");
        fs::create_directories(dir_.path() / "a");
        fs::create_directories(dir_.path() / "b");
        fs::create_directories(dir_.path() / "work");
    }
    void TearDown() override {
        fs::current_path(cwd_);
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void save(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::string file(const std::string& rel) {
        std::string p = dir_ / rel;
        write_text(p, "#!/bin/sh\n");
        return p;
    }
    static bool fixed_paths_present() {
        struct stat st {};
        return ::stat("/opt/homebrew/bin/ffmpeg", &st) == 0 ||
               ::stat("/usr/local/bin/ffmpeg", &st) == 0;
    }

    TempDir dir_;
    fs::path cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(LocateFfmpeg, VariableNamingAFileWinsAndIsKeptAsGiven) {
    std::string b = file("b/ffmpeg");
    std::string custom = file("a/my-ffmpeg");
    ::setenv("PATH", (dir_ / "b").c_str(), 1);
    ::setenv("SCREEN_RECORDER_FFMPEG", custom.c_str(), 1);
    EXPECT_EQ(locate_ffmpeg(), custom);

    // A relative value stays relative.
    fs::current_path(dir_.path());
    ::setenv("SCREEN_RECORDER_FFMPEG", "a/my-ffmpeg", 1);
    EXPECT_EQ(locate_ffmpeg(), "a/my-ffmpeg");
    (void)b;
}

TEST_F(LocateFfmpeg, VariableNamingADirectoryOrNothingIsIgnored) {
    std::string b = file("b/ffmpeg");
    ::setenv("PATH", (dir_ / "b").c_str(), 1);
    for (std::string value : {dir_ / "a", dir_ / "a/missing", std::string()}) {
        ::setenv("SCREEN_RECORDER_FFMPEG", value.c_str(), 1);
        EXPECT_EQ(locate_ffmpeg(), b) << "SCREEN_RECORDER_FFMPEG=" << value;
    }
}

TEST_F(LocateFfmpeg, PathWithAnEmptyElementTriesTheWorkingDirectoryInItsPlace) {
    std::string a = dir_ / "a";
    std::string b = dir_ / "b";
    std::string b_ffmpeg = file("b/ffmpeg");
    file("work/ffmpeg");
    fs::current_path(dir_.path() / "work");
    ::setenv("PATH", (a + "::" + b).c_str(), 1);

    // A has none: the relative "ffmpeg" in the working directory comes next.
    EXPECT_EQ(locate_ffmpeg(), "ffmpeg");

    // Without one in the working directory, B is next.
    fs::current_path(dir_.path() / "a");
    EXPECT_EQ(locate_ffmpeg(), b_ffmpeg);

    // A has one: it is first.
    std::string a_ffmpeg = file("a/ffmpeg");
    fs::current_path(dir_.path() / "work");
    EXPECT_EQ(locate_ffmpeg(), a_ffmpeg);

    // A leading or trailing empty element counts too.
    ::setenv("PATH", (":" + b).c_str(), 1);
    EXPECT_EQ(locate_ffmpeg(), "ffmpeg");
    ::setenv("PATH", (a + "/:").c_str(), 1);
    EXPECT_EQ(locate_ffmpeg(), a + "/ffmpeg");
}

TEST_F(LocateFfmpeg, OnlyRegularFilesCountAndLinksAreFollowedButKept) {
    fs::create_directories(dir_.path() / "a" / "ffmpeg");  // a directory of that name
    std::string target = file("b/real-ffmpeg");
    fs::create_symlink(target, dir_.path() / "b" / "ffmpeg");
    fs::create_symlink(dir_ / "nowhere", dir_.path() / "work" / "ffmpeg");  // dangling
    ::setenv("PATH", ((dir_ / "a") + ":" + (dir_ / "work") + ":" + (dir_ / "b")).c_str(), 1);
    EXPECT_EQ(locate_ffmpeg(), dir_ / "b/ffmpeg");
}

TEST_F(LocateFfmpeg, NothingFoundGivesNoPathAndTheFixedMessage) {
    if (fixed_paths_present()) GTEST_SKIP() << "an ffmpeg is installed at a fixed location";
    ::setenv("PATH", (dir_ / "a").c_str(), 1);
    ::setenv("SCREEN_RECORDER_FFMPEG", (dir_ / "a/none").c_str(), 1);
    EXPECT_EQ(locate_ffmpeg(), std::nullopt);
    ::unsetenv("PATH");
    EXPECT_EQ(locate_ffmpeg(), std::nullopt);

    EXPECT_EQ(kFfmpegNotFound,
              "ffmpeg not found. Install it (macOS: `brew install ffmpeg`, Linux: `sudo apt "
              "install ffmpeg`, Windows: https://ffmpeg.org) or set SCREEN_RECORDER_FFMPEG to "
              "the binary path.");
}

// ---------------------------------------------------------------- children

TEST(ExitStatusText, ExitCodesAndSignals) {
    struct Case {
        int status;
        const char* text;
    };
    const Case cases[] = {
        {0, "exit status: 0"},
        {1 << 8, "exit status: 1"},
        {255 << 8, "exit status: 255"},
        {SIGKILL, "signal: 9 (SIGKILL)"},
        {SIGPIPE, "signal: 13 (SIGPIPE)"},
        {SIGSEGV | 0x80, "signal: 11 (SIGSEGV) (core dumped)"},
    };
    for (const auto& c : cases) EXPECT_EQ(exit_status_text(c.status), c.text);
}

// What wait_checked makes of children that end in different ways.
TEST(WaitChecked, ReportsStatusAndTrimmedStandardError) {
    TempDir dir;
    struct Case {
        const char* script;
        const char* want;  // nullptr: success
    };
    const Case cases[] = {
        {"exit 0", nullptr},
        {"echo 'ignored on success' >&2; exit 0", nullptr},
        {"echo boom >&2; exit 1", "ffmpeg decode failed (exit status: 1): boom"},
        {"exit 1", "ffmpeg decode failed (exit status: 1): "},
        {"printf '\\n  two\\n  lines \\t\\n\\n' >&2; exit 4",
         "ffmpeg decode failed (exit status: 4): two\n  lines"},
        {"printf 'bad \\377 byte' >&2; exit 2", "ffmpeg decode failed (exit status: 2): bad \xEF\xBF\xBD byte"},
        {"echo dying >&2; kill -9 $$", "ffmpeg decode failed (signal: 9 (SIGKILL)): dying"},
    };
    for (const auto& c : cases) {
        std::string script = make_script(dir, "standin", c.script);
        auto child = Child::spawn(script, {}, {.err = Stdio::Drained});
        ASSERT_TRUE(child) << err_str(child.error());
        auto result = wait_checked(std::move(*child), "decode");
        if (!c.want) {
            EXPECT_TRUE(result) << c.script << ": " << err_str(result.error());
        } else {
            ASSERT_FALSE(result) << c.script;
            EXPECT_EQ(err_str(result.error()), c.want) << c.script;
        }
    }
}

// ffmpeg names a write that found no room only in the system's words: its
// failure carries the system's number, and only for those words (anything
// else ffmpeg says, or a clean end, carries none).
TEST(WaitChecked, AnOutputWithoutRoomCarriesTheSystemsNumber) {
    TempDir dir;
    struct Case {
        const char* script;
        std::optional<int> errnum;
        const char* how = "exit status: 1";
    };
    const Case cases[] = {
        {"echo 'av_interleaved_write_frame(): No space left on device' >&2; exit 1", ENOSPC},
        {"echo 'Error writing trailer of out.mp4: Disk quota exceeded' >&2; exit 1", EDQUOT},
        {"echo 'Error closing file out.mp4: File too large' >&2; exit 1", EFBIG},
        {"echo 'out.mp4: Permission denied' >&2; exit 1", std::nullopt},
        {"echo 'Conversion failed!' >&2; exit 1", std::nullopt},
        // ffmpeg's own status says nothing of a trailer it could not write.
        {"echo 'Error writing trailer of out.mp4: File too large' >&2; exit 0", EFBIG, "its output was not written whole"},
        {"echo 'Error closing file out.mp4: No space left on device' >&2; exit 0", ENOSPC, "its output was not written whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto child = Child::spawn(make_script(dir, "standin", c.script), {}, {.err = Stdio::Drained});
        ASSERT_TRUE(child) << err_str(child.error());
        auto result = wait_checked(std::move(*child), "mux");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().os_error(), c.errnum);
        // The words stay as ffmpeg said them.
        EXPECT_TRUE(err_str(result.error()).starts_with("ffmpeg mux failed (" + std::string(c.how) + "): "))
            << err_str(result.error());
    }
    EXPECT_EQ(no_room_error("Broken pipe"), std::nullopt);
    EXPECT_EQ(no_room_error(""), std::nullopt);
}

// A child that writes far more to standard error than a pipe holds, before
// it even looks at its input, must neither stall nor flood the message: the
// error keeps the end of what it wrote.
TEST(WaitChecked, ChattyChildIsDrainedIntoABoundedTail) {
    TempDir dir;
    std::string script = make_script(
        dir, "chatty",
        "i=0; while [ $i -lt 4000 ]; do echo \"progress line $i of a chatty ffmpeg run\" >&2; "
        "i=$((i+1)); done; cat >/dev/null; echo 'the real error' >&2; exit 1");
    Watchdog guard(60, "chatty child");
    auto child = Child::spawn(script, {}, {.in = Stdio::Pipe, .err = Stdio::Drained});
    ASSERT_TRUE(child);
    // Give it time to fill a pipe that nobody would read, then end its input.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto result = wait_checked(std::move(*child), "encode");
    ASSERT_FALSE(result);
    std::string text = err_str(result.error());
    EXPECT_TRUE(text.starts_with("ffmpeg encode failed (exit status: 1): ")) << text.substr(0, 80);
    EXPECT_TRUE(text.ends_with("the real error"));
    EXPECT_LE(text.size(), kStderrTailBytes + 64);
    EXPECT_GT(text.size(), kStderrTailBytes / 2);
}

// Descriptors of this process never reach a child, and its standard input is
// the null device unless it is a pipe.
TEST(Child, SeesOnlyItsThreeStandardStreams) {
    TempDir dir;
    int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(leaky, 0);
    auto other = Child::spawn(make_script(dir, "sleeper", "exec sleep 30"), {},
                              {.in = Stdio::Pipe, .out = Stdio::Pipe, .err = Stdio::Drained});
    ASSERT_TRUE(other);

    std::string listing = dir / "fds";
    std::string script = make_script(
        dir, "lister", "ls /proc/self/fd > '" + listing + "'; readlink /proc/self/fd/0 >> '" +
                           listing + "'");
    auto child = Child::spawn(script, {}, {.err = Stdio::Drained});
    ASSERT_TRUE(child);
    ASSERT_TRUE(wait_checked(std::move(*child), "list"));
    std::istringstream lines(read_text(listing));
    std::vector<std::string> fds;
    std::string null_target;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("/")) null_target = line;
        else fds.push_back(line);
    }
    // 0, 1, 2 and the descriptor ls itself opens for the listing.
    EXPECT_LE(fds.size(), 4u) << read_text(listing);
    for (const auto& fd : fds) EXPECT_LE(std::stoi(fd), 3) << read_text(listing);
    EXPECT_EQ(null_target, "/dev/null");
    ::close(leaky);
}

// Dropping a child that is still running kills and reaps it, even when a
// process it started keeps its standard error open.
TEST(Child, DroppedChildIsKilledAndReaped) {
    TempDir dir;
    Watchdog guard(30, "dropping a child");
    pid_t pid;
    {
        auto child = Child::spawn(make_script(dir, "standin", "sleep 5 & echo started >&2; wait"),
                                  {}, {.in = Stdio::Pipe, .err = Stdio::Drained});
        ASSERT_TRUE(child);
        pid = child->pid();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(process_gone(pid));
}

TEST(Child, SpawnFailureIsTheSystemError) {
    auto child = Child::spawn("/nonexistent/ffmpeg", {}, {});
    ASSERT_FALSE(child);
    EXPECT_EQ(err_str(child.error()), "No such file or directory (os error 2)");
}

// ---------------------------------------------------------------- dimension probe

TEST(ParseProbeDimensions, TakesTheFirstSizeTokenOfVideoStreamLines) {
    struct Case {
        const char* output;
        std::optional<std::pair<uint32_t, uint32_t>> want;
    };
    using P = std::pair<uint32_t, uint32_t>;
    const Case cases[] = {
        {"  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), "
         "1920x1080 [SAR 1:1 DAR 16:9], 30 fps\n",
         P{1920, 1080}},
        {"Stream #0:0: Video: rawvideo (RGBA / 0x41424752), rgba, 640x360, 30 tbr\r\n",
         P{640, 360}},
        // Audio streams and lines that do not start with "Stream" are skipped.
        {"Input #0, wav, from 'a.wav':\n  Stream #0:0: Audio: pcm_s16le, 44100 Hz, 1 channels\n"
         "Duration: 640x480, Video: 1x1\n",
         std::nullopt},
        // A size below 16 in either direction does not count; a later
        // stream may still give one.
        {"Stream #0:0: Video: ffv1, bgr0, 15x15, 30 fps\n", std::nullopt},
        {"Stream #0:0: Video: ffv1, 16x15\nStream #0:1: Video: png, rgba, 16x16\n", P{16, 16}},
        // One leading "+" is allowed; anything else around the numbers is not.
        {"Stream #0:0: Video: x, +32x+48\n", P{32, 48}},
        {"Stream #0:0: Video: x, -32x48, 20x(30), 0x00000010, 64x64\n", P{64, 64}},
        {"Stream #0:0: Video: x, 4294967296x20, 4294967295x20\n", P{4294967295u, 20}},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_probe_dimensions(c.output), c.want) << c.output;
}

TEST(ProbeDimensions, RealFiles) {
    TempDir dir;
    std::string ff = real_ffmpeg();
    for (auto [w, h] : {std::pair{15, 15}, std::pair{16, 16}, std::pair{641, 361}}) {
        std::string out = dir / ("v" + std::to_string(w) + ".mkv");
        // A lossless codec in an RGB format keeps odd sizes exactly.
        make_media({"-f", "lavfi", "-i",
                    "nullsrc=s=" + std::to_string(w) + "x" + std::to_string(h) +
                        ":d=0.2:r=10,format=bgr0",
                    "-c:v", "ffv1", out});
        auto size = probe_dimensions(ff, out);
        if (w < 16) {
            ASSERT_FALSE(size);
            EXPECT_EQ(err_str(size.error()), "could not parse video dimensions from ffmpeg output");
        } else {
            ASSERT_TRUE(size) << err_str(size.error());
            EXPECT_EQ(*size, std::make_pair(uint32_t(w), uint32_t(h)));
        }
    }

    // No video stream, and no file at all, fail the same way.
    std::string wav = dir / "a.wav";
    make_media({"-f", "lavfi", "-i", "sine=d=0.2", wav});
    for (const std::string& input : {wav, dir / "missing.mp4"}) {
        auto size = probe_dimensions(ff, input);
        ASSERT_FALSE(size) << input;
        EXPECT_EQ(err_str(size.error()), "could not parse video dimensions from ffmpeg output");
    }

    auto none = probe_dimensions(dir / "no-ffmpeg", wav);
    ASSERT_FALSE(none);
    EXPECT_EQ(err_str(none.error()), "running ffmpeg probe: No such file or directory (os error 2)");
}

// The probe reads standard output and standard error together, so a child
// that fills one while ffmpeg's text goes to the other cannot stall it.
TEST(ProbeDimensions, ArgumentsAndBothStreamsCollected) {
    TempDir dir;
    std::string args_file = dir / "args";
    std::string script = make_script(
        dir, "standin",
        "printf '%s\\n' \"$@\" > '" + args_file +
            "'; head -c 300000 /dev/zero; echo '  Stream #0:0: Video: h264, yuv420p, 320x240' >&2; "
            "head -c 300000 /dev/zero | tr '\\0' 'x' >&2; exit 1");
    Watchdog guard(30, "dimension probe");
    auto size = probe_dimensions(script, "in put.mp4");
    ASSERT_TRUE(size) << err_str(size.error());
    EXPECT_EQ(*size, std::make_pair(320u, 240u));
    EXPECT_EQ(read_text(args_file), "-hide_banner\n-i\nin put.mp4\n");
}

// ---------------------------------------------------------------- hardware probe

// The probe's cache lives for the whole process.
// Each probe runs in a forked child of a process that has never probed.
class HardwareProbe : public ::testing::Test {};

// Two threads probe at once with a failing program, then a working one is
// asked: all three answers are none.
bool concurrent_probes_find_none(const std::string& failing, const std::string& working) {
    std::optional<std::string> a;
    std::optional<std::string> b;
    std::thread t1([&] { a = probe_h264_hardware(failing); });
    std::thread t2([&] { b = probe_h264_hardware(failing); });
    t1.join();
    t2.join();
    return !a && !b && !probe_h264_hardware(working);
}

TEST_F(HardwareProbe, RealFfmpegHasNoneAndSaysSo) {
    std::string ff = real_ffmpeg();
    EXPECT_EXIT(
        {
            auto found = probe_h264_hardware(ff);
            std::_Exit(found ? 1 : 0);
        },
        ::testing::ExitedWithCode(0),
        "\\[INFO\\] velquin_lib::encode::ffmpeg \xE2\x80\x94 no working hardware H.264 encoder; "
        "using libx264");
}

TEST_F(HardwareProbe, RunsOnceWithItsArgumentsAndKeepsTheFirstAnswer) {
    TempDir dir;
    std::string runs = dir / "runs";
    std::string works = make_script(dir, "works",
                                    "printf '%s ' \"$@\" >> '" + runs + "'; echo >> '" + runs +
                                        "'; exit 0");
    std::string fails = make_script(dir, "fails", "echo run >> '" + runs + "'; exit 1");
    EXPECT_EXIT(
        {
            auto first = probe_h264_hardware(works);
            auto second = probe_h264_hardware(fails);
            bool ok = first == "h264_videotoolbox" && second == first;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "hardware H.264 encoder available: h264_videotoolbox");
    EXPECT_EQ(read_text(runs),
              "-hide_banner -loglevel error -f lavfi -i color=c=black:s=64x64:d=1:r=30 -frames:v "
              "1 -c:v h264_videotoolbox -pix_fmt yuv420p -f null - \n");

    // A failed first probe is not retried either, and concurrent callers
    // share the one run.
    ::unlink(runs.c_str());
    std::string slow_fail = make_script(dir, "slow", "echo run >> '" + runs + "'; sleep 0.3; exit 1");
    EXPECT_EXIT(std::_Exit(concurrent_probes_find_none(slow_fail, works) ? 0 : 1),
                ::testing::ExitedWithCode(0), "no working hardware H.264 encoder; using libx264");
    EXPECT_EQ(read_text(runs), "run\n");

    // A program that cannot be started is a failed probe, not an error.
    EXPECT_EXIT(
        {
            auto found = probe_h264_hardware(dir / "missing");
            std::_Exit(found ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "no working hardware H.264 encoder; using libx264");
}

// The probe started in the background answers nobody until it ends; then
// every caller has its answer, and a caller that needs it waits for the
// running probe instead of starting another.
TEST_F(HardwareProbe, BackgroundProbeIsNotWaitedForUntilAnAnswerIsNeeded) {
    TempDir dir;
    std::string gate = dir / "gate";
    std::string runs = dir / "runs";
    std::string gated = make_script(dir, "gated",
                                    "echo run >> '" + runs + "'; while [ ! -e '" + gate +
                                        "' ]; do sleep 0.01; done; exit 0");
    std::string fails = make_script(dir, "fails", "echo other >> '" + runs + "'; exit 1");
    Watchdog guard(30, "background hardware probe");
    EXPECT_EXIT(
        {
            int code = 0;
            if (h264_hardware_if_known()) code |= 2;
            start_h264_hardware_probe(gated);
            // The gate is shut: the probe cannot have answered.
            if (h264_hardware_if_known()) code |= 4;
            start_h264_hardware_probe(fails);
            std::ofstream(gate) << "open";
            const auto found = probe_h264_hardware(fails);
            const auto known = h264_hardware_if_known();
            if (found != "h264_videotoolbox" || !known || *known != found) code |= 8;
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "hardware H.264 encoder available: h264_videotoolbox");
    EXPECT_EQ(read_text(runs), "run\n");
}

// ---------------------------------------------------------------- audio mux

TEST(MuxCommandLine, OneTwoAndThreeTracks) {
    expect_args(mux_command_line("V", {"M"}, "OUT"),
                {"-hide_banner", "-loglevel", "error", "-y", "-i", "V", "-i", "M", "-map", "0:v:0",
                 "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-shortest",
                 "-movflags", "+faststart", "OUT"});
    expect_args(mux_command_line("V", {"M", "S"}, "OUT"),
                {"-hide_banner", "-loglevel", "error", "-y", "-i", "V", "-i", "M", "-i", "S",
                 "-filter_complex", "[1:a][2:a]amix=inputs=2:duration=longest:normalize=0[aout]",
                 "-map", "0:v:0", "-map", "[aout]", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
                 "-shortest", "-movflags", "+faststart", "OUT"});
    auto three = mux_command_line("V", {"A", "B", "C"}, "OUT");
    EXPECT_EQ(three[13], "[1:a][2:a][3:a]amix=inputs=3:duration=longest:normalize=0[aout]");
}

class AudioMux : public ::testing::Test {
protected:
    void SetUp() override {
        ff_ = real_ffmpeg();
        video_ = dir_ / "video_raw.mp4";
        make_media({"-f", "lavfi", "-i", "testsrc=s=160x120:d=1:r=30", "-c:v", "libx264",
                    "-preset", "ultrafast", "-pix_fmt", "yuv420p", video_});
        mic_ = dir_ / "mic.wav";
        system_ = dir_ / "system.wav";
        make_media({"-f", "lavfi", "-i", "sine=f=440:d=3", mic_});  // longer than the video
        make_media({"-f", "lavfi", "-i", "sine=f=660:d=0.5", system_});
    }
    // The video packets of a file, hashed one by one.
    std::string video_packets(const std::string& file) {
        return run_tool(ff_, {"-hide_banner", "-loglevel", "error", "-i", file, "-map", "0:v:0",
                              "-c", "copy", "-f", "framemd5", "-"});
    }

    TempDir dir_;
    std::string ff_, video_, mic_, system_;
};

TEST_F(AudioMux, TwoTracksMixIntoOneAacStreamAndTheVideoIsCopied) {
    std::string out = dir_ / "recording.mp4";
    write_text(out, "an older file that is replaced");
    auto result = mux_audio_mix(ff_, video_, {mic_, system_}, out);
    ASSERT_TRUE(result) << err_str(result.error());

    EXPECT_EQ(stream_types(out), (std::map<std::string, int>{{"audio", 1}, {"video", 1}}));
    EXPECT_EQ(probe_stream(out, "a:0")["codec_name"], "aac");
    std::string before = video_packets(video_);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(video_packets(out), before);
    // The three-second track is cut where the one-second video ends.
    EXPECT_NEAR(format_duration(out), 1.0, 0.1);
}

TEST_F(AudioMux, OneTrackIsMappedDirectly) {
    std::string out = dir_ / "recording.mp4";
    ASSERT_TRUE(mux_audio_mix(ff_, video_, {mic_}, out));
    EXPECT_EQ(stream_types(out), (std::map<std::string, int>{{"audio", 1}, {"video", 1}}));
    EXPECT_EQ(probe_stream(out, "a:0")["codec_name"], "aac");
    EXPECT_EQ(video_packets(out), video_packets(video_));
    EXPECT_NEAR(format_duration(out), 1.0, 0.1);

    // A single track shorter than the video ends the file with it.
    ASSERT_TRUE(mux_audio_mix(ff_, video_, {system_}, out));
    EXPECT_NEAR(format_duration(out), 0.5, 0.1);
}

// The real ffmpeg under a file-size limit: the mux fails for want of room,
// and the failure says so by number. The video is large, so the room runs out
// while ffmpeg writes its packets (one that runs out only at the trailer,
// ffmpeg reports and yet exits with 0).
TEST_F(AudioMux, AMuxWithoutRoomCarriesTheSystemsNumber) {
    Watchdog guard(60, "mux without room");
    const std::string video = dir_ / "large.mp4";
    make_media({"-f", "lavfi", "-i", "testsrc=s=640x480:d=4:r=30", "-c:v", "libx264", "-preset", "ultrafast",
                "-qp", "0", video});
    ASSERT_GT(fs::file_size(video), 512u * 1024);
    const std::string out = dir_ / "recording.mp4";
    Status result;
    {
        FileSizeLimit limit(64 * 1024);
        result = mux_audio_mix(ff_, video, {mic_}, out);
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().os_error(), std::optional<int>(EFBIG)) << err_str(result.error());
    EXPECT_NE(err_str(result.error()).find("File too large"), std::string::npos) << err_str(result.error());
}

// A file that runs out of room only when ffmpeg writes its trailer: ffmpeg
// exits with 0 and leaves a file cut short, which must not pass for a
// finished recording.
TEST_F(AudioMux, ARemuxWhoseTrailerFindsNoRoomFails) {
    Watchdog guard(60, "remux without room for the trailer");
    const std::string video = dir_ / "small.mp4";
    make_media({"-f", "lavfi", "-i", "testsrc=s=320x240:d=2:r=30", "-c:v", "libx264", "-preset", "ultrafast", "-qp",
                "10", video});
    ASSERT_GT(fs::file_size(video), 64u * 1024);
    ASSERT_LT(fs::file_size(video), 128u * 1024);
    const std::string out = dir_ / "recording.mp4";
    Status result;
    {
        FileSizeLimit limit(64 * 1024);
        result = remux_faststart(ff_, video, out);
    }
    ASSERT_FALSE(result) << "a remux cut short at " << fs::file_size(out) << " bytes passed";
    EXPECT_EQ(result.error().os_error(), std::optional<int>(EFBIG)) << err_str(result.error());
    EXPECT_TRUE(err_str(result.error()).starts_with("ffmpeg remux failed (")) << err_str(result.error());
}

TEST_F(AudioMux, FailuresCarryFfmpegsWords) {
    std::string out = dir_ / "recording.mp4";
    auto missing = mux_audio_mix(ff_, video_, {dir_ / "gone.wav"}, out);
    ASSERT_FALSE(missing);
    std::string text = err_str(missing.error());
    EXPECT_TRUE(text.starts_with("ffmpeg mux failed (exit status: 1): ")) << text;
    EXPECT_NE(text.find("gone.wav"), std::string::npos) << text;

    auto no_program = mux_audio_mix(dir_ / "no-ffmpeg", video_, {mic_}, out);
    ASSERT_FALSE(no_program);
    EXPECT_EQ(err_str(no_program.error()),
              "spawning ffmpeg mux: No such file or directory (os error 2)");

    EXPECT_FALSE(mux_audio_mix(ff_, video_, {}, out));
}

}  // namespace
}  // namespace velquin::encode::test
