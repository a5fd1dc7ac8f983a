// "recorder-encode" end to end: a synthetic frame source, the real clock and
// mailbox, the real RawEncoder with ffmpeg, and ffprobe counting what landed
// in the file.
#include "recorder/encode_feed.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "../support/child.hpp"
#include "base/diagnostics.hpp"
#include "encode/encoder.hpp"
#include "encode/ffmpeg.hpp"

using namespace velquin;
using namespace velquin::recorder;
using namespace velquin::test;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kW = 64, kH = 48, kFps = 30;

// Frame k is one flat grey, distinct from its neighbours after x264.
uint8_t level(uint64_t k) { return static_cast<uint8_t>(10 + std::lround(2.5 * static_cast<double>(k))); }

FrameBuffer frame(uint64_t k) { return FrameBuffer(size_t{kW} * kH * 4, level(k)); }

class FeedEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        diagnostics::init();
        dir = std::filesystem::temp_directory_path() /
              ("velquin-feed-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        auto found = encode::locate_ffmpeg();
        ASSERT_TRUE(found) << "ffmpeg is needed";
        ffmpeg = *found;
        out = (dir / "video_raw.mp4").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The recorder's set-up: start the encoder, prime it with frame 0, set
    // the clock's zero and hand everything to "recorder-encode".
    void start(const std::string& program) {
        auto enc = encode::RawEncoder::start_with(
            program, "bgra", kW, kH, kFps, encode::VideoCodec{encode::VideoCodec::X264{19, "ultrafast"}},
            std::nullopt, std::nullopt, std::nullopt, out);
        ASSERT_TRUE(enc.has_value()) << err_str(enc.error());
        const FrameBuffer first = frame(0);
        ASSERT_TRUE(enc->write_frame(first).has_value());
        clock->rebase();
        auto t = EncodeThread::spawn(EncodeFeedInputs<encode::RawEncoder>{
            first, std::move(*enc), clock, mailbox, stop_flag, kFps});
        ASSERT_TRUE(t.has_value()) << err_str(t.error());
        thread.emplace(std::move(*t));
    }

    // Publishes frame k half a frame into slot k's interval, until the clock
    // reads `until` seconds; `skip` tells which frames the source never
    // delivers (a screen that does not change). A slot is written at the end
    // of its interval with the newest frame, so slot k shows frame k.
    template <class Skip>
    void run_source(double until, Skip skip) {
        while (clock->elapsed_secs() < until && !stop_flag->load()) {
            const uint64_t k = frames_due(clock->elapsed_secs() - 0.5 / kFps, kFps);
            if (k > published) {
                published = k;
                if (!skip(k)) mailbox->publish(frame(k));
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    void run_source(double until) {
        run_source(until, [](uint64_t) { return false; });
    }

    // The recorder's finish: the stop target from the clock, then the join.
    Result<uint64_t> stop() {
        stopped_at = clock->elapsed_secs();
        mailbox->signal_stop(frames_due(stopped_at, kFps));
        return thread->join();
    }

    // The frame count the stop asked for: the clock's at the stop, which a
    // busy machine may reach well after the source's last second.
    double due_at_stop() const { return static_cast<double>(frames_due(stopped_at, kFps)); }

    struct Probe {
        uint64_t frames = 0;
        std::string rate;
    };
    Probe probe() {
        std::string text;
        EXPECT_EQ(run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                       "-show_entries", "stream=nb_read_frames,r_frame_rate", "-of",
                       "default=noprint_wrappers=1", out},
                      &text),
                  0);
        Probe p;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("r_frame_rate=", 0) == 0) p.rate = line.substr(13);
            if (line.rfind("nb_read_frames=", 0) == 0) p.frames = std::stoull(line.substr(15));
        }
        return p;
    }

    // The frame index each decoded frame shows.
    std::vector<int> decoded_indices() {
        std::string raw;
        EXPECT_EQ(run({ffmpeg, "-v", "error", "-i", out, "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                      &raw),
                  0);
        std::vector<int> idx;
        const size_t plane = size_t{kW} * kH;
        for (size_t off = 0; off + plane <= raw.size(); off += plane) {
            const double v = static_cast<uint8_t>(raw[off + plane / 2 + kW / 2]);
            idx.push_back(static_cast<int>(std::lround((v - 10) / 2.5)));
        }
        return idx;
    }

    // Frames appear in order and never before their slot. A thread that was
    // held up (the source, or the encoder while x264 starts) makes a slot
    // repeat an older frame, so most slots, not all, show their own frame.
    template <class Expected>
    static void expect_slots(const std::vector<int>& idx, Expected expected) {
        size_t exact = 0;
        for (size_t i = 0; i < idx.size(); ++i) {
            EXPECT_LE(idx[i], expected(i) + 1) << "slot " << i;
            if (i > 0) {
                EXPECT_GE(idx[i], idx[i - 1]) << "slot " << i;
            }
            exact += idx[i] == expected(i);
        }
        EXPECT_GE(exact, idx.size() * 8 / 10);
    }

    // A stand-in for ffmpeg that fails in a chosen way (the real one cannot
    // be made to).
    std::string stand_in(const std::string& body) {
        const std::string path = (dir / "fake-ffmpeg").string();
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }

    std::filesystem::path dir;
    std::string ffmpeg;
    std::string out;
    uint64_t published = 0;
    double stopped_at = 0;
    std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>();
    std::shared_ptr<FrameMailbox> mailbox = std::make_shared<FrameMailbox>(Recycle::Off);
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
    std::optional<EncodeThread> thread;
};

}  // namespace

TEST_F(FeedEndToEnd, ThreeSecondsAtThirtyFramesPerSecond) {
    start(ffmpeg);
    run_source(3.0);
    auto n = stop();
    ASSERT_TRUE(n.has_value()) << err_str(n.error());
    const Probe p = probe();
    EXPECT_EQ(p.rate, "30/1");
    EXPECT_GE(p.frames, 89u);
    EXPECT_NEAR(static_cast<double>(p.frames), due_at_stop(), 1);
    EXPECT_EQ(p.frames, *n);
    // Slot k shows frame k.
    const auto idx = decoded_indices();
    ASSERT_EQ(idx.size(), p.frames);
    expect_slots(idx, [](size_t i) { return static_cast<int>(i); });
}

TEST_F(FeedEndToEnd, APauseInTheMiddleIsCutOut) {
    start(ffmpeg);
    run_source(1.0);
    clock->pause();
    std::this_thread::sleep_for(1s);
    clock->resume();
    run_source(2.0);
    auto n = stop();
    ASSERT_TRUE(n.has_value()) << err_str(n.error());
    // The clock stood still for the second paused, so the stop asks for
    // about 60 frames, not 90.
    EXPECT_GE(probe().frames, 59u);
    EXPECT_NEAR(static_cast<double>(probe().frames), due_at_stop(), 1);
}

TEST_F(FeedEndToEnd, AStalledSourceRepeatsItsLastFrameWithoutAGap) {
    start(ffmpeg);
    run_source(3.0, [](uint64_t k) { return k >= 30 && k < 60; });
    auto n = stop();
    ASSERT_TRUE(n.has_value()) << err_str(n.error());
    EXPECT_GE(probe().frames, 89u);
    EXPECT_NEAR(static_cast<double>(probe().frames), due_at_stop(), 1);
    const auto idx = decoded_indices();
    ASSERT_GE(idx.size(), 89u);
    expect_slots(idx, [](size_t i) { return (i >= 30 && i < 60) ? 29 : static_cast<int>(i); });
    for (size_t i = 31; i < 59; ++i) EXPECT_EQ(idx[i], 29) << i;
}

TEST_F(FeedEndToEnd, AnImmediateStopGivesOneFrame) {
    start(ffmpeg);
    mailbox->signal_stop(0);
    auto n = thread->join();
    ASSERT_TRUE(n.has_value()) << err_str(n.error());
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(probe().frames, 1u);
}

TEST_F(FeedEndToEnd, FfmpegFailingAtTheEndEndsTheThreadWithItsError) {
    start(stand_in("cat >/dev/null\necho 'No space left on device' >&2\nexit 1"));
    run_source(0.3);
    auto n = stop();
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(err_str(n.error()), "ffmpeg encode failed (exit status: 1): No space left on device");
}

TEST_F(FeedEndToEnd, FfmpegDyingMidwayStopsTheRecording) {
    // Takes the primed frame and a few more, then dies.
    start(stand_in("head -c 60000 >/dev/null\necho 'Conversion failed!' >&2\nexit 1"));
    run_source(60.0);  // ends early: the failed write raises the stop flag
    EXPECT_TRUE(stop_flag->load());
    auto n = stop();
    ASSERT_FALSE(n.has_value());
    const std::string text = err_str(n.error());
    EXPECT_EQ(text.rfind("writing frame to ffmpeg (ffmpeg exited exit status: 1): Conversion failed!", 0),
              0u)
        << text;
}
