// The pacing of "recorder-encode" against an encoder that only records what
// it is given, with the clock on a hand-moved time source: which frame fills
// which slot is exact, whatever the machine's speed.
#include "recorder/encode_feed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../support/fake_time.hpp"

using namespace velquin;
using namespace velquin::recorder;
using namespace velquin::test;

namespace {

struct EncoderLog {
    std::mutex mutex;
    std::vector<uint8_t> written;  // first byte of every frame written
    int finish_calls = 0;
    bool destroyed = false;
    // Set up by the test before the thread starts.
    int fail_at = -1;   // the write (0-based) that fails
    int throw_at = -1;  // the write that throws
    bool fail_finish = false;

    size_t count() {
        std::lock_guard l(mutex);
        return written.size();
    }
};

class FakeEncoder {
public:
    explicit FakeEncoder(std::shared_ptr<EncoderLog> log) : log_(std::move(log)) {}
    FakeEncoder(FakeEncoder&&) = default;
    ~FakeEncoder() {
        if (log_) {
            std::lock_guard l(log_->mutex);
            log_->destroyed = true;
        }
    }

    Status write_frame(std::span<const uint8_t> frame) {
        std::lock_guard l(log_->mutex);
        const int index = static_cast<int>(log_->written.size());
        if (index == log_->throw_at) throw std::runtime_error("boom");
        if (index == log_->fail_at) return fail("writing frame to ffmpeg");
        log_->written.push_back(frame.empty() ? 0 : frame[0]);
        return {};
    }
    Status splice_frame(std::span<const uint8_t> frame) { return write_frame(frame); }
    Status finish() {
        std::lock_guard l(log_->mutex);
        ++log_->finish_calls;
        if (log_->fail_finish) return fail("ffmpeg encode failed (exit status: 1): bad");
        return {};
    }

private:
    std::shared_ptr<EncoderLog> log_;
};

FrameBuffer frame(uint8_t id) {
    FrameBuffer f(16, 0);
    f[0] = id;
    return f;
}

class FeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_fake_secs(0);
        clock = std::make_shared<RecordingClock>(&fake_now);
        clock->rebase();
    }

    EncodeThread start(uint8_t first = 0, uint32_t fps = 30) {
        EncodeFeedInputs<FakeEncoder> in{frame(first), FakeEncoder(log), clock, mailbox,
                                         stop_flag, fps};
        auto t = EncodeThread::spawn(std::move(in));
        EXPECT_TRUE(t.has_value());
        return std::move(*t);
    }

    // Waits (real time) until the encoder holds n frames besides frame 0.
    void wait_for_writes(size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (log->count() < n) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "only " << log->count();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Long enough for the thread to have made several passes (its period is
    // at most 50 ms).
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }

    std::vector<uint8_t> written() {
        std::lock_guard l(log->mutex);
        return log->written;
    }

    std::shared_ptr<EncoderLog> log = std::make_shared<EncoderLog>();
    std::shared_ptr<RecordingClock> clock;
    std::shared_ptr<FrameMailbox> mailbox = std::make_shared<FrameMailbox>(Recycle::Off);
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
};

std::vector<uint8_t> repeat(uint8_t id, size_t n) { return std::vector<uint8_t>(n, id); }

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(FeedTest, AnImmediateStopGivesOneFrame) {
    EncodeThread t = start();
    mailbox->signal_stop(0);
    auto r = t.join();
    ASSERT_TRUE(r.has_value()) << err_str(r.error());
    EXPECT_EQ(*r, 1u);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(log->finish_calls, 1);
}

TEST_F(FeedTest, NothingIsWrittenBeforeItIsDue) {
    EncodeThread t = start();
    mailbox->publish(frame(1));
    settle();
    EXPECT_TRUE(written().empty());
    set_fake_secs(1.0 / 30 + 1e-6);  // still only frame 0 is due
    settle();
    EXPECT_TRUE(written().empty());
    set_fake_secs(2.0 / 30 + 1e-6);  // frame 1 is due
    wait_for_writes(1);
    EXPECT_EQ(written(), (std::vector<uint8_t>{1}));
    mailbox->signal_stop(1);
    EXPECT_EQ(t.join().value(), 2u);
}

// The encoder fell a second behind while two new frames arrived: the slots
// without a frame repeat the current one first, the new frames come last.
TEST_F(FeedTest, RepeatsComeBeforeNewFrames) {
    EncodeThread t = start(7);
    mailbox->publish(frame(1));
    mailbox->publish(frame(2));
    set_fake_secs(31.0 / 30 + 1e-6);  // 31 slots due, frame 0 written: 30 to write
    wait_for_writes(30);
    EXPECT_EQ(written(), (repeat(7, 28) + std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(mailbox->dropped(), 0u);
    mailbox->signal_stop(31);
    EXPECT_EQ(t.join().value(), 31u);
}

TEST_F(FeedTest, AStalledSourceRepeatsTheLastFrame) {
    EncodeThread t = start(0, 10);
    mailbox->publish(frame(1));
    set_fake_secs(0.2 + 1e-6);
    wait_for_writes(1);
    set_fake_secs(1.2 + 1e-6);  // a second without frames
    wait_for_writes(11);
    EXPECT_EQ(written(), (std::vector<uint8_t>{1} + repeat(1, 10)));
    mailbox->signal_stop(12);
    EXPECT_EQ(t.join().value(), 12u);
}

TEST_F(FeedTest, FramesPublishedDuringAPauseSupersedeEachOther) {
    EncodeThread t = start(0, 10);
    set_fake_secs(0.5 + 1e-6);
    wait_for_writes(4);
    clock->pause();
    for (uint8_t i = 10; i < 16; ++i) mailbox->publish(frame(i));  // 10, 11 superseded
    set_fake_secs(3.0);
    settle();
    EXPECT_EQ(written().size(), 4u);  // nothing is due while paused
    clock->resume();
    set_fake_secs(3.1 + 1e-6);  // one slot after the resume
    wait_for_writes(5);
    EXPECT_EQ(written(), (repeat(0, 4) + std::vector<uint8_t>{15}));
    EXPECT_EQ(mailbox->dropped(), 2u + 3u);
    mailbox->signal_stop(6);
    EXPECT_EQ(t.join().value(), 6u);
}

TEST_F(FeedTest, TheFinalPhaseWritesUpToTheStopTarget) {
    EncodeThread t = start(0, 30);
    set_fake_secs(3.0 / 30 + 1e-6);
    wait_for_writes(2);
    // The capture saw more time pass than the encoder did.
    mailbox->publish(frame(4));
    mailbox->publish(frame(5));
    mailbox->signal_stop(8);
    EXPECT_EQ(t.join().value(), 8u);
    EXPECT_EQ(written(), (repeat(0, 2) + repeat(0, 3) + std::vector<uint8_t>{4, 5}));
}

TEST_F(FeedTest, AStopTargetBelowTheWrittenFramesWritesNothingMore) {
    EncodeThread t = start(0, 30);
    set_fake_secs(10.0 / 30 + 1e-6);
    wait_for_writes(9);
    mailbox->signal_stop(5);
    EXPECT_EQ(t.join().value(), 10u);
    EXPECT_EQ(written().size(), 9u);
}

TEST_F(FeedTest, AFailedWriteRaisesTheStopFlagAndDiscardsTheEncoder) {
    log->fail_at = 2;
    EncodeThread t = start(0, 30);
    set_fake_secs(1.0);
    auto r = t.join();  // ends by itself, no stop needed
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(err_str(r.error()), "writing frame to ffmpeg");
    EXPECT_TRUE(stop_flag->load());
    EXPECT_TRUE(log->destroyed);
    EXPECT_EQ(log->finish_calls, 0);
}

TEST_F(FeedTest, AFailedWriteInTheFinalPhaseEndsWithTheError) {
    log->fail_at = 0;
    EncodeThread t = start();
    mailbox->signal_stop(5);
    auto r = t.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(err_str(r.error()), "writing frame to ffmpeg");
    EXPECT_EQ(log->finish_calls, 0);
}

TEST_F(FeedTest, FfmpegFailingAtTheEndGivesItsError) {
    log->fail_finish = true;
    EncodeThread t = start();
    mailbox->signal_stop(1);
    auto r = t.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(err_str(r.error()), "ffmpeg encode failed (exit status: 1): bad");
}

TEST_F(FeedTest, AnUnhandledFailureBecomesEncoderThreadPanicked) {
    log->throw_at = 0;
    EncodeThread t = start();
    set_fake_secs(1.0);
    auto r = t.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(err_str(r.error()), "encoder thread panicked");
}

// The real clock and a producer at about 30 frames per second, under
// whatever scheduling the machine gives: the count follows the clock.
TEST(FeedRealTime, TheFrameCountFollowsTheClock) {
    auto log = std::make_shared<EncoderLog>();
    auto clock = std::make_shared<RecordingClock>();
    auto mailbox = std::make_shared<FrameMailbox>(Recycle::On);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    clock->rebase();
    auto t = EncodeThread::spawn(
        EncodeFeedInputs<FakeEncoder>{frame(0), FakeEncoder(log), clock, mailbox, stop, 30});
    ASSERT_TRUE(t.has_value());
    for (int i = 1; i <= 30; ++i) {
        FrameBuffer b = mailbox->take_pool_buffer();
        b.assign(16, static_cast<uint8_t>(i));
        mailbox->publish(std::move(b));
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    const uint64_t target = frames_due(clock->elapsed_secs(), 30);
    mailbox->signal_stop(target);
    auto r = t->join();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, std::max<uint64_t>(target, 1));
    EXPECT_EQ(log->count() + 1, *r);
    // Frames come out in order.
    auto w = log->written;
    EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
}
