/*
 * Tests FrameMailbox, the frame queue between one producer and one consumer. Its length is capped
 * by queue_limit, publishing past the cap supersedes the oldest frame and counts it as dropped,
 * and take_burst hands out the newest frames in arrival order, reporting any shortfall. With
 * Recycle::On, dropped and consumed buffers go to a pool that take_pool_buffer drains, and
 * wait_ready blocks until a publish, a stop or a timeout. The last tests cover crop_frame and
 * crop_into, which copy a rectangle of 4-byte pixels.
 */
#include "recorder/mailbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace velquin::recorder;

namespace {

// A small frame whose first byte carries its number.
FrameBuffer frame(uint8_t id, size_t bytes = 64) {
    FrameBuffer f(bytes, 0);
    f[0] = id;
    return f;
}

// The first byte of each frame in burst order; at(0) throws on an empty frame instead of reading
// past it.
std::vector<uint8_t> ids(const FrameBurst& b) {
    std::vector<uint8_t> out;
    for (const auto& f : b.frames) out.push_back(f.at(0));
    return out;
}

}  // namespace

// The limit is the frame count that fits in 64 MiB, clamped to 1..4. For 3840x2160, 33,177,600
// bytes per frame against 67,108,864 gives 2. For 2880x1800 it gives 3, and 1920x1080 would give
// 8, clamped to 4. An 8192x8192 frame would give 0, clamped to 1, and a zero-byte frame gets 4.
TEST(QueueLimit, SixtyFourMiBAtMostBetweenOneAndFourFrames) {
    struct Case {
        size_t w, h, limit;
    };
    for (const Case& c : {Case{1920, 1080, 4}, Case{2560, 1440, 4}, Case{2880, 1800, 3},
                          Case{3024, 1964, 2}, Case{3840, 2160, 2}, Case{5120, 2880, 1},
                          Case{0, 0, 4}, Case{8192, 8192, 1}})
        EXPECT_EQ(queue_limit(c.w * c.h * 4), c.limit) << c.w << "x" << c.h;
}

TEST(FrameMailbox, TakeBurstReturnsTheNewestOldestFirst) {
    struct Case {
        int queued;
        uint64_t n;
        std::vector<uint8_t> taken;
        uint64_t shortfall;
        uint64_t dropped;
        size_t left;
    };
    // Traced: with 4 queued, taking 2 returns 3 and 4 and counts 1 and 2 as dropped. One queued
    // and 3 asked gives a shortfall of 2. Taking 0 leaves all 3 queued, and an empty queue asked
    // for 2 falls short by 2.
    for (const Case& c : {Case{4, 2, {3, 4}, 0, 2, 0}, Case{1, 3, {1}, 2, 0, 0},
                          Case{3, 0, {}, 0, 0, 3}, Case{0, 2, {}, 2, 0, 0},
                          Case{4, 4, {1, 2, 3, 4}, 0, 0, 0}}) {
        FrameMailbox mb(Recycle::Off);
        for (int i = 1; i <= c.queued; ++i) mb.publish(frame(static_cast<uint8_t>(i)));
        FrameBurst b = mb.take_burst(c.n);
        SCOPED_TRACE(testing::Message() << c.queued << " queued, take " << c.n);
        EXPECT_EQ(ids(b), c.taken);
        EXPECT_EQ(b.shortfall, c.shortfall);
        EXPECT_EQ(mb.dropped(), c.dropped);
        EXPECT_EQ(mb.queued(), c.left);
    }
}

TEST(FrameMailbox, RecyclingKeepsAtMostTheLimitOfSpareBuffers) {
    FrameMailbox mb(Recycle::On);
    // The limit for 64-byte frames is 4, so frames 5 to 10 each supersede one, which gives 6
    // drops. The first 4 superseded buffers fill the pool.
    for (int i = 1; i <= 10; ++i) mb.publish(frame(static_cast<uint8_t>(i)));
    EXPECT_EQ(mb.dropped(), 6u);
    EXPECT_EQ(mb.pooled(), 4u);  // L = 4 for small frames; the other two were freed
    // The pool is already full, so consumed buffers are not kept.
    for (int i = 0; i < 3; ++i) mb.recycle_consumed(frame(99));
    EXPECT_EQ(mb.pooled(), 4u);

    // The pool hands out its last buffer, and an empty one when it runs dry.
    FrameBuffer spare = mb.take_pool_buffer();
    EXPECT_EQ(spare.size(), 64u);
    // The pool hands out its most recently added buffer first, here frame 4.
    EXPECT_EQ(spare[0], 4);  // the pool filled with 1..4; 5 and 6 were freed
    for (int i = 0; i < 3; ++i) (void)mb.take_pool_buffer();
    EXPECT_TRUE(mb.take_pool_buffer().empty());

    FrameMailbox off(Recycle::Off);
    off.recycle_consumed(frame(1));
    EXPECT_EQ(off.pooled(), 0u);
    EXPECT_TRUE(off.take_pool_buffer().empty());
}

TEST(FrameMailbox, WaitReadyEndsOnPublishStopOrTimeout) {
    FrameMailbox mb(Recycle::Off);
    auto t0 = std::chrono::steady_clock::now();
    // Nothing published and no stop means false at the timeout. The 25 ms bound leaves room for
    // timer slack.
    EXPECT_FALSE(mb.wait_ready(true, std::chrono::milliseconds(30)));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));

    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mb.publish(frame(1));
    });
    t0 = std::chrono::steady_clock::now();
    // A publish wakes the wait long before its timeout, and it still answers false because nothing
    // stopped.
    EXPECT_FALSE(mb.wait_ready(true, std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    producer.join();

    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mb.signal_stop(42);
    });
    t0 = std::chrono::steady_clock::now();
    // A spurious wake-up may end the first wait early; the stop answers true.
    while (!mb.wait_ready(true, std::chrono::seconds(10))) {
        ASSERT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    }
    stopper.join();
    EXPECT_EQ(mb.stop_target(), 42u);
    // Once stopped it never waits again.
    EXPECT_TRUE(mb.wait_ready(true, std::chrono::seconds(10)));
}

// One producer, one consumer, as fast as they go: every frame is either
// taken once, in order, or counted as superseded.
TEST(FrameMailbox, ProducerAndConsumerAccountForEveryFrame) {
    FrameMailbox mb(Recycle::On);
    constexpr uint32_t kFrames = 20000;
    std::thread producer([&] {
        for (uint32_t i = 1; i <= kFrames; ++i) {
            // An empty buffer from a dry pool is sized by assign, so both paths give 64 bytes.
            FrameBuffer b = mb.take_pool_buffer();
            b.assign(64, 0);
            std::memcpy(b.data(), &i, sizeof i);
            mb.publish(std::move(b));
        }
        mb.signal_stop(0);
    });
    uint64_t taken = 0;
    uint32_t last = 0;
    bool ordered = true;
    for (;;) {
        // The stop state is read before the take, so frames published just before the stop are
        // still drained. The loop ends only once stopped with an empty queue.
        const bool stopped = mb.wait_ready(true, std::chrono::milliseconds(1));
        FrameBurst b = mb.take_burst(3);
        for (auto& f : b.frames) {
            uint32_t id;
            std::memcpy(&id, f.data(), sizeof id);
            ordered = ordered && id > last;
            last = id;
            ++taken;
            mb.recycle_consumed(std::move(f));
        }
        if (stopped && mb.queued() == 0) break;
    }
    producer.join();
    EXPECT_TRUE(ordered);
    // The last frame published is never superseded, so the consumer's last id is kFrames.
    EXPECT_EQ(last, kFrames);  // the newest frame is never superseded
    // Every frame was either taken or dropped, never both and never lost.
    EXPECT_EQ(taken + mb.dropped(), kFrames);
    EXPECT_LE(mb.pooled(), 4u);
}

TEST(CropInto, CopiesTheRectangleRowByRow) {
    // 4 × 3 source; pixel (x, y) holds bytes x, y, 7, 9.
    FrameBuffer src;
    // The source is 4 by 3 pixels, 48 bytes, with rows laid out without padding.
    for (uint8_t y = 0; y < 3; ++y)
        for (uint8_t x = 0; x < 4; ++x) src.insert(src.end(), {x, y, 7, 9});

    // A rectangle at (1,1), 2 wide and 2 high, picks pixels (1,1), (2,1), (1,2) and (2,2) in row
    // order.
    const FrameBuffer out = crop_frame(src, 4, CropRect{1, 1, 2, 2});
    EXPECT_EQ(out, (FrameBuffer{1, 1, 7, 9, 2, 1, 7, 9, 1, 2, 7, 9, 2, 2, 7, 9}));

    FrameBuffer whole = crop_frame(src, 4, CropRect{0, 0, 4, 3});
    EXPECT_EQ(whole, src);

    // Height 0 leaves the destination empty but keeps its storage.
    FrameBuffer dest(1000, 5);
    const size_t cap = dest.capacity();
    crop_into(dest, src, 4, CropRect{0, 0, 4, 0});
    EXPECT_TRUE(dest.empty());
    EXPECT_EQ(dest.capacity(), cap);
    // Refilling reuses that storage.
    crop_into(dest, src, 4, CropRect{2, 0, 2, 3});
    EXPECT_EQ(dest.size(), 2u * 3 * 4);
    EXPECT_EQ(dest.capacity(), cap);
}

TEST(CropIntoDeathTest, ARowPastTheSourceIsABug) {
    FrameBuffer src(4 * 4 * 2, 0);
    FrameBuffer dest;
    // The source has only rows 0 and 1, and a 2-row rectangle starting at row 1 needs row 2, so
    // the call must abort.
    EXPECT_DEATH(crop_into(dest, src, 4, CropRect{0, 1, 4, 2}), "past the source");
}
