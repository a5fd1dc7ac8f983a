// The channel between threads (capture samples, export frames): order, the end of the stream
// once every sender is gone, refusal once the receiver is gone, and buffers
// circulating between two threads as the export passes them.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/channel.hpp"

namespace velquin::chan {
namespace {

TEST(ExportChannel, DeliversInOrderThenEndsWhenEverySenderIsGone) {
    auto [tx, rx] = channel<int>();
    Sender<int> copy = tx;
    std::thread a([s = std::move(tx)]() mutable {
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(s.send(i));
    });
    std::vector<int> got;
    for (int i = 0; i < 1000; ++i) got.push_back(*rx.recv());
    a.join();
    // One copy still lives: the stream has not ended, what it sends arrives.
    EXPECT_TRUE(copy.send(7));
    copy.reset();
    EXPECT_EQ(rx.recv(), 7);
    EXPECT_EQ(rx.recv(), std::nullopt);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], i);
}

TEST(ExportChannel, QueuedItemsOutliveTheSendersAndSendsFailWithoutReceiver) {
    auto [tx, rx] = channel<std::vector<uint8_t>>();
    tx.send(std::vector<uint8_t>(3, 1));
    tx.reset();
    EXPECT_EQ(rx.recv()->size(), 3u);
    EXPECT_EQ(rx.recv(), std::nullopt);

    auto [tx2, rx2] = channel<std::vector<uint8_t>>();
    rx2.close();
    EXPECT_FALSE(tx2.send(std::vector<uint8_t>(5, 2)));
}

TEST(ExportChannel, ThreeBuffersCirculateBetweenTwoThreads) {
    auto [full_tx, full_rx] = channel<std::vector<uint8_t>>();
    auto [empty_tx, empty_rx] = channel<std::vector<uint8_t>>();
    for (int i = 0; i < 3; ++i) empty_tx.send(std::vector<uint8_t>(64, 0));
    std::thread writer([rx = std::move(full_rx), tx = empty_tx]() mutable {
        while (auto buf = rx.recv()) {
            for (uint8_t b : *buf) ASSERT_EQ(b, (*buf)[0]);
            tx.send(std::move(*buf));
        }
    });
    empty_tx.reset();
    for (int n = 0; n < 500; ++n) {
        auto buf = empty_rx.recv();
        ASSERT_TRUE(buf);
        std::fill(buf->begin(), buf->end(), static_cast<uint8_t>(n));
        ASSERT_TRUE(full_tx.send(std::move(*buf)));
    }
    full_tx.reset();
    writer.join();
    // The writer is gone and its sender with it: the three buffers are back.
    int left = 0;
    while (empty_rx.recv()) ++left;
    EXPECT_EQ(left, 3);
}

}  // namespace
}  // namespace velquin::chan
