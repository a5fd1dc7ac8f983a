#include "base/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "../support/fake_time.hpp"

using velquin::frames_due;
using velquin::RecordingClock;
using velquin::to_secs_f64;
using namespace velquin::test;

namespace {

double secs(const RecordingClock& c) { return c.elapsed_secs(); }

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { set_fake_secs(0); }
};

}  // namespace

TEST_F(ClockTest, CountsFromTheRebaseAndStandsStillWhilePaused) {
    RecordingClock clock(&fake_now);
    advance_fake(2.0);  // set-up time before the first frame is not recording time
    EXPECT_DOUBLE_EQ(secs(clock), 2.0);
    clock.rebase();
    EXPECT_DOUBLE_EQ(secs(clock), 0.0);
    advance_fake(3.0);
    EXPECT_DOUBLE_EQ(secs(clock), 3.0);

    clock.pause();
    EXPECT_TRUE(clock.is_paused());
    advance_fake(5.0);
    EXPECT_DOUBLE_EQ(secs(clock), 3.0);
    clock.pause();  // a second pause changes nothing
    advance_fake(5.0);
    EXPECT_DOUBLE_EQ(secs(clock), 3.0);

    clock.resume();
    EXPECT_FALSE(clock.is_paused());
    EXPECT_DOUBLE_EQ(secs(clock), 3.0);
    advance_fake(0.25);
    EXPECT_DOUBLE_EQ(secs(clock), 3.25);
    clock.resume();  // a second resume changes nothing
    advance_fake(0.25);
    EXPECT_DOUBLE_EQ(secs(clock), 3.5);
}

TEST_F(ClockTest, ResumeWithoutPauseChangesNothing) {
    RecordingClock clock(&fake_now);
    clock.rebase();
    advance_fake(1.5);
    clock.resume();
    EXPECT_FALSE(clock.is_paused());
    EXPECT_DOUBLE_EQ(secs(clock), 1.5);
}

TEST_F(ClockTest, RebaseWhilePausedRestartsThePauseAtTheNewZero) {
    RecordingClock clock(&fake_now);
    advance_fake(1.0);
    clock.pause();
    advance_fake(1.0);
    clock.rebase();
    EXPECT_TRUE(clock.is_paused());
    advance_fake(4.0);
    EXPECT_DOUBLE_EQ(secs(clock), 0.0);
    clock.resume();
    advance_fake(0.5);
    EXPECT_DOUBLE_EQ(secs(clock), 0.5);
}

TEST_F(ClockTest, SeveralPausesAreAllRemoved) {
    RecordingClock clock(&fake_now);
    clock.rebase();
    for (int i = 0; i < 3; ++i) {
        advance_fake(1.0);
        clock.pause();
        advance_fake(10.0);
        clock.resume();
    }
    EXPECT_DOUBLE_EQ(secs(clock), 3.0);
    // A later rebase clears the pause total too.
    advance_fake(1.0);
    clock.rebase();
    advance_fake(0.75);
    EXPECT_DOUBLE_EQ(secs(clock), 0.75);
}

TEST_F(ClockTest, InstantsBeforeTheStartCountAsTheStart) {
    set_fake_secs(5.0);
    RecordingClock clock(&fake_now);
    set_fake_secs(4.0);  // a source that went back must not wrap around
    EXPECT_EQ(clock.elapsed().count(), 0);
    EXPECT_FALSE(clock.is_paused());
}

TEST_F(ClockTest, SecondsAndFrameCountsTruncate) {
    EXPECT_DOUBLE_EQ(to_secs_f64(std::chrono::nanoseconds(1'999'900'000)), 1.9999);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::nanoseconds(1'999'900'000))
                  .count(),
              1999);
    struct Case {
        double secs;
        uint32_t rate;
        uint64_t due;
    };
    for (const Case& c : {Case{0.0, 30, 0}, Case{0.0333, 30, 0}, Case{0.034, 30, 1},
                          Case{3.0, 30, 90}, Case{10.0333, 30, 300}, Case{-1.0, 30, 0},
                          Case{1e30, 60, UINT64_MAX}, Case{std::nan(""), 30, 0}})
        EXPECT_EQ(frames_due(c.secs, c.rate), c.due) << c.secs << " s at " << c.rate;
}

TEST(ClockRealTime, FollowsTheRawMonotonicClock) {
    RecordingClock clock;
    const auto t0 = std::chrono::steady_clock::now();
    clock.rebase();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double e = clock.elapsed_secs();
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // At least the sleep, at most what the test's own clock saw pass (a busy
    // machine may stretch the sleep a long way).
    EXPECT_GE(e, 0.049);
    EXPECT_LE(e, spent + 0.005);
}

// Readers race the writers: every reading must come from one consistent
// state, which shows as elapsed time that never goes backwards while the
// writers pause and resume as fast as they can and time moves on.
TEST_F(ClockTest, ReadersNeverSeeAMixedState) {
    RecordingClock clock(&fake_now);
    clock.rebase();
    std::atomic<bool> done{false};
    std::atomic<int> readers_ready{0};

    constexpr int kReaders = 3;
    std::vector<std::thread> readers;
    std::atomic<int> failures{0};
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            readers_ready.fetch_add(1);
            int64_t last = 0;
            while (!done.load()) {
                const int64_t now = clock.elapsed().count();
                if (now < last) failures.fetch_add(1);
                last = now;
            }
        });
    }
    while (readers_ready.load() < kReaders) std::this_thread::yield();

    // Time moves 1 µs before every write; half of it is paused.
    constexpr int kCycles = 20000;
    std::thread pauser([&] {
        for (int i = 0; i < kCycles; ++i) {
            advance_fake(1e-6);
            clock.pause();
            advance_fake(1e-6);
            clock.resume();
        }
    });
    pauser.join();
    done.store(true);
    for (auto& t : readers) t.join();

    EXPECT_EQ(failures.load(), 0);
    // 2 × kCycles µs passed, half of it paused (the µs steps are exact in
    // nanoseconds).
    EXPECT_EQ(clock.elapsed().count(), int64_t{kCycles} * 1000);
}

// Two writers at once: the writer lock keeps every pause paired with its
// resume, so the total comes out exact.
TEST_F(ClockTest, WritersExcludeEachOther) {
    RecordingClock clock(&fake_now);
    clock.rebase();
    auto worker = [&] {
        for (int i = 0; i < 5000; ++i) {
            clock.pause();
            clock.resume();
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    advance_fake(2.0);
    EXPECT_DOUBLE_EQ(secs(clock), 2.0);
    EXPECT_FALSE(clock.is_paused());
}
