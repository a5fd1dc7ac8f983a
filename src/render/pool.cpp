#include "render/pool.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/log.hpp"
#include "base/thread.hpp"

namespace velquin::render {
namespace {

// The pool's workers sleep on a condition variable between loops and never
// spin: a frame runs a handful of loops with idle gaps between them (waiting
// on the decoder or the encoder), and a worker that polls for work through
// those gaps burns as much CPU as the loops themselves. A loop's chunks are
// claimed one at a time from a shared counter by the workers and the caller
// alike. One loop runs at a time; a loop started from inside a chunk (or
// while the pool's threads are all the caller may use) runs on its caller.
class Pool {
public:
    static Pool& get() {
        // Never destroyed: its threads sleep through the process's exit.
        static Pool* pool = new Pool(worker_count());
        return *pool;
    }

    void run(int64_t begin, int64_t end, int64_t grain, RowChunkFn fn, void* ctx) {
        const int64_t chunks = (end - begin + grain - 1) / grain;
        const size_t helpers = std::min(workers_, allowed() - 1);
        if (in_chunk_ || helpers == 0) {
            run_inline(begin, end, grain, fn, ctx);
            return;
        }
        std::lock_guard one_loop(submit_);
        std::unique_lock lock(mu_);
        // A worker that woke late for the last loop may still be looking at
        // it (and finding nothing left): the loop must not change under it.
        finished_.wait(lock, [&] { return active_ == 0; });
        job_ = {fn, ctx, begin, end, grain, chunks, helpers};
        next_.store(0, std::memory_order_relaxed);
        done_ = 0;
        ++generation_;
        lock.unlock();
        wake_.notify_all();
        const int64_t mine = work();
        lock.lock();
        done_ += mine;
        finished_.wait(lock, [&] { return done_ == job_.chunks && active_ == 0; });
    }

    void set_limit(size_t threads, bool add) {
        std::lock_guard lock(limits_mu_);
        if (add) {
            limits_.insert(threads);
        } else {
            limits_.erase(limits_.find(threads));
        }
        limit_.store(limits_.empty() ? std::numeric_limits<size_t>::max() : *limits_.begin(),
                     std::memory_order_relaxed);
    }

private:
    struct Job {
        RowChunkFn fn = nullptr;
        void* ctx = nullptr;
        int64_t begin = 0, end = 0, grain = 1, chunks = 0;
        size_t helpers = 0;  // the workers that may take part
    };

    explicit Pool(size_t workers) {
        for (size_t i = 0; i < workers; ++i) {
            // The loops share out among the workers the system let start.
            auto started = Thread::start_detached("render-" + std::to_string(i + 1), [this, i] { serve(i); });
            if (!started) {
                log::warn("velquin_lib::render", "the render pool runs with " + std::to_string(i) + " of " +
                                                     std::to_string(workers) +
                                                     " workers: " + err_str(started.error()));
                break;
            }
            ++workers_;
        }
    }

    static size_t worker_count() {
        cpu_set_t set;
        size_t cpus = 0;
        if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<size_t>(CPU_COUNT(&set));
        if (cpus == 0) cpus = std::max(1u, std::thread::hardware_concurrency());
        return cpus - 1;
    }

    size_t allowed() const { return std::max<size_t>(limit_.load(std::memory_order_relaxed), 1); }

    static void run_inline(int64_t begin, int64_t end, int64_t grain, RowChunkFn fn, void* ctx) {
        for (int64_t first = begin; first < end; first += grain) {
            fn(ctx, first, std::min(end, first + grain));
        }
    }

    // Takes chunks of the current job until none is left; returns how many.
    int64_t work() {
        in_chunk_ = true;
        int64_t taken = 0;
        for (int64_t i = next_.fetch_add(1, std::memory_order_relaxed); i < job_.chunks;
             i = next_.fetch_add(1, std::memory_order_relaxed)) {
            const int64_t first = job_.begin + i * job_.grain;
            job_.fn(job_.ctx, first, std::min(job_.end, first + job_.grain));
            ++taken;
        }
        in_chunk_ = false;
        return taken;
    }

    void serve(size_t index) {
        uint64_t seen = 0;
        std::unique_lock lock(mu_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (index >= job_.helpers) continue;
            ++active_;
            lock.unlock();
            const int64_t taken = work();
            lock.lock();
            done_ += taken;
            if (--active_ == 0) finished_.notify_one();
        }
    }

    size_t workers_ = 0;  // set before the first loop
    std::mutex submit_;  // one loop at a time
    std::mutex mu_;
    std::condition_variable wake_;      // workers: a new loop began
    std::condition_variable finished_;  // the caller: every chunk is done
    // The current loop. Written under mu_ while no worker works on it; read
    // by the workers after they see its generation under mu_.
    Job job_;
    uint64_t generation_ = 0;
    std::atomic<int64_t> next_{0};
    int64_t done_ = 0;  // chunks done, under mu_
    size_t active_ = 0; // workers between taking part and reporting, under mu_

    std::mutex limits_mu_;
    std::multiset<size_t> limits_;
    std::atomic<size_t> limit_{std::numeric_limits<size_t>::max()};

    static thread_local bool in_chunk_;
};

thread_local bool Pool::in_chunk_ = false;

}  // namespace

void parallel_rows_raw(int64_t begin, int64_t end, int64_t grain, RowChunkFn fn, void* ctx) {
    if (end <= begin) return;
    grain = std::max<int64_t>(grain, 1);
    if (end - begin <= grain) {
        fn(ctx, begin, end);
        return;
    }
    Pool::get().run(begin, end, grain, fn, ctx);
}

int64_t rows_for_pixels(int64_t cols, int64_t pixels) {
    if (cols <= 0) return std::max<int64_t>(pixels, 1);
    return std::max<int64_t>((pixels + cols - 1) / cols, 1);
}

struct ThreadLimit::Impl {
    size_t threads;
};

ThreadLimit::ThreadLimit(size_t threads) : impl_(new Impl{std::max<size_t>(threads, 1)}) {
    Pool::get().set_limit(impl_->threads, true);
}

ThreadLimit::~ThreadLimit() { Pool::get().set_limit(impl_->threads, false); }

}  // namespace velquin::render
