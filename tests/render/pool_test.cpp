// The row pool: every row in exactly one chunk, chunks cut at the grain
// whatever the thread count, one thread when limited to one; loops started
// inside a chunk or from several threads at once all finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "render/pool.hpp"

namespace velquin::render {
namespace {

std::vector<std::pair<int64_t, int64_t>> chunks_of(int64_t begin, int64_t end, int64_t grain) {
    std::mutex mu;
    std::vector<std::pair<int64_t, int64_t>> chunks;
    parallel_rows(begin, end, grain, [&](int64_t a, int64_t b) {
        std::lock_guard lock(mu);
        chunks.push_back({a, b});
    });
    std::sort(chunks.begin(), chunks.end());
    return chunks;
}

TEST(RowPool, EveryRowOnceInChunksOfTheGrain) {
    std::vector<std::vector<std::pair<int64_t, int64_t>>> per_count;
    for (size_t threads : {1u, 2u, 8u}) {
        ThreadLimit limit(threads);
        auto chunks = chunks_of(-7, 1080, 37);
        int64_t next = -7;
        for (auto [a, b] : chunks) {
            ASSERT_EQ(a, next);
            ASSERT_GT(b, a);
            ASSERT_LE(b - a, 37);
            next = b;
        }
        EXPECT_EQ(next, 1080);
        per_count.push_back(chunks);
    }
    // The cut does not depend on the number of threads.
    EXPECT_EQ(per_count[0], per_count[1]);
    EXPECT_EQ(per_count[0], per_count[2]);

    EXPECT_TRUE(chunks_of(5, 5, 4).empty());
    EXPECT_TRUE(chunks_of(5, 2, 4).empty());
    // A grain below 1 counts as 1.
    EXPECT_EQ(chunks_of(0, 3, 0).size(), 3u);
    EXPECT_EQ(chunks_of(0, 3, 5), (std::vector<std::pair<int64_t, int64_t>>{{0, 3}}));
}

TEST(RowPool, OneThreadRunsEverythingOnTheCaller) {
    ThreadLimit limit(1);
    const auto caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    parallel_rows(0, 4000, 1, [&](int64_t, int64_t) {
        if (std::this_thread::get_id() != caller) ++elsewhere;
    });
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(RowPool, LoopsInsideChunksAndFromSeveralThreadsAllFinish) {
    // Each outer chunk runs an inner loop; four threads start such loops at
    // once, many times over. A pool that waited on itself would hang here;
    // every row of every inner loop is done exactly once.
    constexpr int64_t kOuter = 64, kInner = 300;
    const auto one_thread = [&] {
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> hits(static_cast<size_t>(kOuter * kInner));
            parallel_rows(0, kOuter, 3, [&](int64_t a, int64_t b) {
                for (int64_t o = a; o < b; ++o) {
                    parallel_rows(0, kInner, 7, [&](int64_t c, int64_t d) {
                        for (int64_t i = c; i < d; ++i) ++hits[static_cast<size_t>(o * kInner + i)];
                    });
                }
            });
            if (!std::all_of(hits.begin(), hits.end(), [](const auto& h) { return h.load() == 1; }))
                return false;
        }
        return true;
    };
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) threads.emplace_back([&] { good += one_thread() ? 1 : 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 4);
}

TEST(RowPool, RowsForPixels) {
    EXPECT_EQ(rows_for_pixels(1920, 2048), 2);
    EXPECT_EQ(rows_for_pixels(96, 2048), 22);
    EXPECT_EQ(rows_for_pixels(4096, 2048), 1);
    EXPECT_EQ(rows_for_pixels(0, 2048), 2048);
}

}  // namespace
}  // namespace velquin::render
