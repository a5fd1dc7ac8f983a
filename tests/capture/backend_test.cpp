// The backend's own rules (deadlines, the end flag, the newest-frame choice,
// start and stop bookkeeping) over a stream whose samples the test feeds by
// hand. The real X11 stream is exercised in the X11 tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capture/vornax_backend.hpp"

using namespace std::chrono_literals;
using namespace velquin;
using namespace velquin::vornax;
using capture::vornax_backend::captured_frame;
using capture::vornax_backend::VornaxCapture;

namespace {

struct CountingStream : ws::Stream {
    int* starts;
    int* stops;
    std::optional<std::string> refuse_start;
    CountingStream(int* a, int* b) : starts(a), stops(b) {}
    Status start() override {
        ++*starts;
        if (refuse_start) return fail(*refuse_start);
        return {};
    }
    Status stop() override {
        ++*stops;
        return fail("the stream already stopped");
    }
};

std::shared_ptr<PixelBuffer> solid(uint32_t w, uint32_t h, uint8_t v) {
    auto b = std::make_shared<PixelBuffer>();
    b->configure(PixelFormat::Bgra, w, h);
    std::fill(b->bytes.begin(), b->bytes.end(), v);
    return b;
}

SamplePair pair(FrameStatus st, std::shared_ptr<const PixelBuffer> img = nullptr) {
    return SamplePair{Sample{st, 1.0, std::move(img)}, StreamOutputType::Screen};
}

struct Rig {
    int starts = 0, stops = 0;
    std::optional<Sender<SamplePair>> sender;
    capturer::engine::StreamEnded ended = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<VornaxCapture> cap;
    CountingStream* stream = nullptr;

    Rig() {
        auto [tx, rx] = channel<SamplePair>();
        sender.emplace(std::move(tx));
        auto s = std::make_unique<CountingStream>(&starts, &stops);
        stream = s.get();
        cap = std::make_unique<VornaxCapture>(capturer::Options{}, ended, std::move(s), std::move(rx), true);
    }
    void send(SamplePair p) { sender->send(std::move(p)); }
};

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST(VornaxCapture, NextFrameDeadlineAndEndFlag) {
    Rig rig;
    EXPECT_TRUE(rig.cap->crops_at_source());
    // Nothing arrives: none after about 100 ms.
    auto t0 = std::chrono::steady_clock::now();
    auto r = rig.cap->next_frame();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_GE(ms_since(t0), 99.0);

    // Raised during the wait: the wait is cut short, an ended stream is no
    // "none" at the deadline. Should the raiser come late, or the waiting
    // thread wake only past the deadline (a busy machine), the call may give
    // none; then the next one fails at once.
    std::atomic<std::chrono::steady_clock::time_point> raised_at{};
    std::thread raiser([&] {
        std::this_thread::sleep_for(30ms);
        raised_at.store(std::chrono::steady_clock::now());
        rig.ended->store(true);
    });
    t0 = std::chrono::steady_clock::now();
    r = rig.cap->next_frame();
    const auto returned_at = std::chrono::steady_clock::now();
    raiser.join();
    if (r && (raised_at.load() - t0 >= 80ms || returned_at - t0 >= 150ms)) {
        EXPECT_FALSE(*r);
        r = rig.cap->next_frame();
    } else {
        EXPECT_LE(raised_at.load(), returned_at) << "the call ended before the flag was raised";
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "capture stream ended");

    // Raised before the call: fails at once even with frames queued.
    rig.send(pair(FrameStatus::Complete, solid(2, 2, 7)));
    EXPECT_FALSE(rig.cap->next_frame());
    EXPECT_FALSE(rig.cap->take_latest_frame());
}

TEST(VornaxCapture, IdleEndsTheWaitBlankDoesNot) {
    Rig rig;
    // An idle sample ends the wait with none: the frame queued behind it is
    // the next call's (a wait that skipped idle samples would return it now).
    rig.send(pair(FrameStatus::Idle));
    rig.send(pair(FrameStatus::Complete, solid(1, 1, 5)));
    auto r = rig.cap->next_frame();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    r = rig.cap->next_frame();
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->width, 1u);

    rig.send(pair(FrameStatus::Blank));
    rig.send(pair(FrameStatus::Suspended));
    rig.send(pair(FrameStatus::Complete, solid(3, 2, 9)));
    r = rig.cap->next_frame();
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->width, 3u);
    EXPECT_EQ((*r)->height, 2u);
    EXPECT_EQ((*r)->data, std::vector<uint8_t>(24, 9));

    // A blank sample alone leaves the call waiting until its deadline.
    rig.send(pair(FrameStatus::Blank));
    auto t0 = std::chrono::steady_clock::now();
    r = rig.cap->next_frame();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_GE(ms_since(t0), 99.0);
}

TEST(VornaxCapture, TakeLatestFrameChoosesNewestUsable) {
    Rig rig;
    // Empty and open: none at once.
    auto r = rig.cap->take_latest_frame();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);

    auto a = solid(2, 2, 1);
    rig.send(pair(FrameStatus::Complete, a));
    rig.send(pair(FrameStatus::Complete, solid(2, 2, 2)));
    rig.send(pair(FrameStatus::Idle));
    r = rig.cap->take_latest_frame();
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->data, std::vector<uint8_t>(16, 2));
    // The older pair was released with the call.
    EXPECT_EQ(a.use_count(), 1);

    // Closed with queued pairs: the newest usable one, no error.
    rig.send(pair(FrameStatus::Complete, solid(2, 2, 3)));
    rig.send(pair(FrameStatus::Blank));
    rig.sender.reset();
    r = rig.cap->take_latest_frame();
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->data, std::vector<uint8_t>(16, 3));
    // Closed and empty: the stream has ended.
    r = rig.cap->take_latest_frame();
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "capture stream ended");
    auto n = rig.cap->next_frame();
    ASSERT_FALSE(n);
    EXPECT_EQ(err_str(n.error()), "capture stream ended");
}

TEST(VornaxCapture, StartAndStopBookkeeping) {
    Rig rig;
    rig.cap->stop();
    EXPECT_EQ(rig.stops, 0);
    ASSERT_TRUE(rig.cap->start());
    ASSERT_TRUE(rig.cap->start());
    EXPECT_EQ(rig.starts, 1);
    EXPECT_TRUE(rig.cap->running());
    // A refused stop still leaves the capture stopped.
    rig.ended->store(true);
    rig.cap->stop();
    EXPECT_EQ(rig.stops, 1);
    EXPECT_FALSE(rig.cap->running());
    rig.cap->stop();
    EXPECT_EQ(rig.stops, 1);
}

TEST(VornaxCapture, RefusedStartNamesItsCause) {
    Rig rig;
    rig.stream->refuse_start = "window 5 does not exist";
    auto r = rig.cap->start();
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "Failed to start capture: window 5 does not exist");
    EXPECT_FALSE(rig.cap->running());
}

TEST(CapturedFrame, StridesShortFramesAndOtherLayouts) {
    using frame::BgraFrame;
    std::vector<uint8_t> padded(24);
    for (size_t i = 0; i < padded.size(); ++i) padded[i] = uint8_t(i);
    auto r = captured_frame(BgraFrame{0, 2, 2, padded});
    ASSERT_TRUE(r && *r);
    std::vector<uint8_t> want = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19};
    EXPECT_EQ((*r)->data, want);

    std::vector<uint8_t> exact(padded.begin(), padded.begin() + 16);
    r = captured_frame(BgraFrame{0, 2, 2, exact});
    EXPECT_EQ((*r)->data, exact);

    r = captured_frame(BgraFrame{0, 2, 2, std::vector<uint8_t>(15)});
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "short frame: 15 bytes for 2x2");

    // 1 x 3 with 14 bytes: stride 14 / 3 = 4, the trailing bytes dropped.
    std::vector<uint8_t> odd(14);
    for (size_t i = 0; i < odd.size(); ++i) odd[i] = uint8_t(i);
    r = captured_frame(BgraFrame{0, 1, 3, odd});
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->data, std::vector<uint8_t>(odd.begin(), odd.begin() + 12));

    EXPECT_FALSE(*captured_frame(BgraFrame{}));
    EXPECT_FALSE(*captured_frame(frame::RgbFrame{0, 1, 1, {1, 2, 3}}));
    EXPECT_FALSE(*captured_frame(frame::YuvFrame{}));
}
