#include "runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "base/diagnostics.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"

namespace velquin::async {

namespace {

// A pool of detached threads that grows on demand up to `max_threads`; idle
// threads beyond `keep` leave after `idle_timeout`.
class Pool {
public:
    Pool(std::string name, int max_threads, int keep, std::chrono::milliseconds idle_timeout)
        : name_(std::move(name)), max_threads_(max_threads), keep_(keep), idle_timeout_(idle_timeout) {}

    void post(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        // An idle thread takes it, unless the idle ones are already spoken for.
        if (static_cast<size_t>(idle_) >= jobs_.size()) {
            cv_.notify_one();
            return;
        }
        if (threads_ >= max_threads_) return;  // a busy thread takes it later
        ++threads_;
        lock.unlock();
        if (auto started = Thread::start_detached(name_, [this] { loop(); }); !started) {
            lock.lock();
            --threads_;
            bool none = threads_ == 0;
            lock.unlock();
            log::error("velquin_lib::async", "could not start a " + name_ + " thread: " + err_str(started.error()));
            // With no thread at all the job would wait forever; run it here.
            if (none) run_queued_here();
        }
    }

private:
    void run_queued_here() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty() || threads_ > 0) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            diagnostics::catch_panic("thread " + name_, job);
        }
    }

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                ++idle_;
                bool woke = cv_.wait_for(lock, idle_timeout_, [this] { return !jobs_.empty(); });
                --idle_;
                if (!woke && threads_ > keep_) {
                    --threads_;
                    return;
                }
                continue;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            diagnostics::catch_panic("thread " + name_, job);
            job = nullptr;
            lock.lock();
        }
    }

    const std::string name_;
    const int max_threads_;
    const int keep_;
    const std::chrono::milliseconds idle_timeout_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    int threads_ = 0;
    int idle_ = 0;
};

int worker_count() {
    unsigned n = std::thread::hardware_concurrency();
    return n < 2 ? 2 : static_cast<int>(n);
}

// Created on first use and never destroyed: detached threads may still run
// while the process exits.
Pool& workers() {
    static Pool* pool = new Pool("async-worker", worker_count(), worker_count(), std::chrono::hours(24));
    return *pool;
}

Pool& blocking_pool() {
    static Pool* pool = new Pool("async-blocking", kMaxBlockingThreads, 0, std::chrono::seconds(10));
    return *pool;
}

// Owns a spawned task until it ends; destroys its own frame at the end.
struct Detached {
    struct promise_type {
        Detached get_return_object() { return Detached{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() {
            diagnostics::report_panic("async task", diagnostics::current_exception_text());
        }
    };
    std::coroutine_handle<promise_type> handle;
};

Detached run_detached(Task<void> task) { co_await std::move(task); }

}  // namespace

void post(std::function<void()> job) { workers().post(std::move(job)); }

void post_blocking(std::function<void()> job) { blocking_pool().post(std::move(job)); }

void spawn(Task<void> task) {
    Detached d = run_detached(std::move(task));
    post([h = d.handle] { h.resume(); });
}

}  // namespace velquin::async
