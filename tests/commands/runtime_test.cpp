/*
 * Tests for the async runtime. A coroutine task started with async::spawn runs on a thread named
 * "async-worker". Work handed to async::blocking runs on an "async-blocking" thread, and the task
 * then resumes on a worker. The tests also check that an exception thrown in blocking work reaches
 * the awaiting task, that a task waiting on blocking work does not hold a worker, and that
 * post_blocking never runs more than kMaxBlockingThreads jobs at once. The helpers
 * this_thread_name and eventually read thread names and poll a condition with a deadline.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>

#include "async/runtime.hpp"

namespace velquin {
namespace {

std::string this_thread_name() {
    // The buffer is zeroed first, so a failed lookup yields an empty name rather than garbage.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Waits until `pred` holds or ten seconds pass.
template <class Pred>
bool eventually(Pred pred) {
    // steady_clock keeps the ten-second deadline unaffected by wall-clock changes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The predicate is checked before each 2 ms sleep, so a condition that already holds returns
    // true at once.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

async::Task<int> add_on_pool(int a, int b) {
    auto work = [a, b] { return a + b; };
    // The task suspends here; the lambda's return value, computed on the blocking pool, becomes r.
    int r = co_await async::blocking(work);
    co_return r;
}

async::Task<int> fails_on_pool() {
    // The exception is thrown on the pool thread and resurfaces from co_await in the awaiting
    // task, so co_return 0 is never reached.
    auto work = [] { throw std::runtime_error("pool failure"); };
    co_await async::blocking(work);
    co_return 0;
}

TEST(AsyncRuntime, BlockingWorkRunsOnThePoolAndTheTaskGoesOnOnAWorker) {
    // Each promise lets the test thread block in get() until the task reaches that stage.
    std::promise<std::string> task_thread, work_thread, after_thread;
    auto body = [&]() -> async::Task<void> {
        task_thread.set_value(this_thread_name());
        auto work = [&] { work_thread.set_value(this_thread_name()); };
        co_await async::blocking(work);
        after_thread.set_value(this_thread_name());
    };
    async::spawn(body());
    EXPECT_EQ(task_thread.get_future().get(), "async-worker");
    EXPECT_EQ(work_thread.get_future().get(), "async-blocking");
    EXPECT_EQ(after_thread.get_future().get(), "async-worker");
}

TEST(AsyncRuntime, TasksAwaitTasksAndSeeTheirFailures) {
    std::promise<std::string> out;
    auto body = [&]() -> async::Task<void> {
        // Awaiting another Task yields its co_return value, here 2 + 3 = 5.
        int sum = co_await add_on_pool(2, 3);
        std::string text = std::to_string(sum);
        try {
            co_await fails_on_pool();
            text += " no error";
        } catch (const std::runtime_error& e) {
            // The expected text is "5 pool failure"; " no error" would show that the exception was
            // lost.
            text += std::string(" ") + e.what();
        }
        out.set_value(text);
    };
    async::spawn(body());
    EXPECT_EQ(out.get_future().get(), "5 pool failure");
}

// Blocking work that waits until `n` such works have started.
async::Task<void> meet_on_pool(std::atomic<int>* started, std::atomic<int>* finished, std::atomic<bool>* all_met,
                               int n) {
    // Each work counts itself started and then waits for all n to start, which can only happen if
    // all n run at the same time. If ten seconds pass first, it clears all_met.
    auto work = [started, all_met, n] {
        (*started)++;
        if (!eventually([&] { return started->load() >= n; })) *all_met = false;
    };
    co_await async::blocking(work);
    (*finished)++;
}

// A task that waits for its blocking work does not hold a worker: more tasks
// than workers all get their blocking work started at once.
TEST(AsyncRuntime, WaitingTasksDoNotOccupyTheWorkers) {
    // At least 2 plus 4, e.g. 12 with 8 hardware threads, so more tasks than hardware threads wait
    // on blocking work at once.
    const int n = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 4;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<bool> all_met{true};
    for (int i = 0; i < n; ++i) async::spawn(meet_on_pool(&started, &finished, &all_met, n));
    ASSERT_TRUE(eventually([&] { return finished.load() == n; }));
    EXPECT_TRUE(all_met.load());
}

TEST(AsyncRuntime, TheBlockingPoolIsBounded) {
    const int jobs = async::kMaxBlockingThreads + 16;
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> done{0};
    for (int i = 0; i < jobs; ++i) {
        // The lambda captures locals by reference; the test waits until done reaches jobs before
        // they go out of scope.
        async::post_blocking([&] {
            int now = ++running;
            int seen = peak.load();
            // On failure compare_exchange_weak reloads seen, so the loop ends once peak is at
            // least now; spurious failures just retry.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // The 60 ms sleep keeps jobs overlapping, so peak reflects how many the pool runs at
            // once.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            --running;
            ++done;
        });
    }
    ASSERT_TRUE(eventually([&] { return done.load() == jobs; }));
    EXPECT_LE(peak.load(), async::kMaxBlockingThreads);
    // A peak above 1 shows the bound still allows real parallelism.
    EXPECT_GT(peak.load(), 1);
}

}  // namespace
}  // namespace velquin
