// The worker that runs the desktop's synchronous commands keeps their order,
// from several posting threads, and survives a job that throws.
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/ordered_worker.hpp"

namespace velquin::shell {
namespace {

// The jobs write to order and threads without a lock. That holds only because one worker thread
// runs them all, and the checks below read the vectors after the block, when the worker is gone.
TEST(OrderedWorker, RunsJobsInPostingOrderOnOneThread) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        auto started = OrderedWorker::start("test-worker");
        ASSERT_TRUE(started.has_value());
        OrderedWorker& worker = **started;
        for (int i = 0; i < 200; ++i) {
            // i is copied into each job; order and threads are captured by reference and outlive
            // the worker.
            worker.post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    }  // the destructor runs what was posted
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    // Every job ran on one thread, and that thread is not the test's own.
    for (auto id : threads) EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(OrderedWorker, EachPosterKeepsItsOrderAndAThrowingJobStopsNothing) {
    std::mutex m;
    std::vector<std::pair<int, int>> seen;
    {
        auto started = OrderedWorker::start("test-worker");
        ASSERT_TRUE(started.has_value());
        OrderedWorker& worker = **started;
        // The first job throws. All 400 jobs posted after it must still run, so the count of 400
        // below also shows that the worker went on.
        worker.post([] { throw std::runtime_error("job failed"); });
        std::vector<std::thread> posters;
        for (int p = 0; p < 4; ++p) {
            posters.emplace_back([&, p] {
                for (int i = 0; i < 100; ++i) {
                    // Jobs from the four posters may interleave, so only each poster's own
                    // sequence is checked. Appends to seen are made under m.
                    worker.post([&, p, i] {
                        std::lock_guard lock(m);
                        seen.emplace_back(p, i);
                    });
                }
            });
        }
        for (auto& t : posters) t.join();
    }
    ASSERT_EQ(seen.size(), 400u);
    // next[p] is the index still expected from poster p. For example, after (0,0), (2,0), (0,1) it
    // holds {2,0,1,0}.
    int next[4] = {0, 0, 0, 0};
    for (auto [p, i] : seen) EXPECT_EQ(i, next[p]++) << "poster " << p;
}

}  // namespace
}  // namespace velquin::shell
