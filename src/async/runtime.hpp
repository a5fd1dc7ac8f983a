// The async runtime of the asynchronous commands: a few worker threads
// ("async-worker") that run tasks, and a bounded pool of threads
// ("async-blocking") for blocking work. A task never blocks a worker: it
// awaits `blocking(f)`, which runs f on the pool and resumes the task on a
// worker with f's result.
//
//   async::Task<Answer> stop(App& app) {
//       auto meta = co_await async::blocking([h = std::move(handle)]() mutable { return h.stop(); });
//       ...
//   }
//   async::spawn(run_call(app, std::move(call)));   // fire and forget
//
// Both pools start on first use and live for the rest of the process; work
// queued when the process ends is abandoned. An exception thrown by the
// blocking work is rethrown from the co_await.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace velquin::async {

// Threads of the blocking pool at most; further work waits in its queue.
inline constexpr int kMaxBlockingThreads = 64;

// Runs a job on a worker thread.
void post(std::function<void()> job);
// Runs a job on the blocking pool.
void post_blocking(std::function<void()> job);

// A lazily started coroutine that yields a T. Await it from another task, or
// hand a Task<void> to `spawn`.
template <class T>
class Task;

namespace detail {

template <class Promise>
struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept {
        auto next = h.promise().continuation;
        return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
};

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::PromiseBase {
        std::optional<T> value;
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        detail::FinalAwaiter<promise_type> final_suspend() noexcept { return {}; }
        template <class U>
        void return_value(U&& v) {
            value.emplace(std::forward<U>(v));
        }
    };

    Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (h_) h_.destroy();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (h_) h_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        h_.promise().continuation = caller;
        return h_;
    }
    T await_resume() {
        auto& p = h_.promise();
        if (p.error) std::rethrow_exception(p.error);
        return std::move(*p.value);
    }

private:
    explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
    std::coroutine_handle<promise_type> h_;
};

template <>
class [[nodiscard]] Task<void> {
public:
    struct promise_type : detail::PromiseBase {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        detail::FinalAwaiter<promise_type> final_suspend() noexcept { return {}; }
        void return_void() {}
    };

    Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (h_) h_.destroy();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (h_) h_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        h_.promise().continuation = caller;
        return h_;
    }
    void await_resume() {
        if (h_.promise().error) std::rethrow_exception(h_.promise().error);
    }

private:
    explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
    std::coroutine_handle<promise_type> h_;
};

// Starts the task on a worker and keeps no handle to it. An exception that
// escapes it is reported as a panic of "async task".
void spawn(Task<void> task);

// Awaitable: runs `f` on the blocking pool, then resumes the awaiting task on
// a worker with f's result (or rethrows what f threw).
template <class F>
class BlockingAwaiter {
public:
    using R = std::invoke_result_t<F&>;

    explicit BlockingAwaiter(F f) : f_(std::move(f)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // Nothing of this awaiter is touched after the job is queued: the
        // task may already run again on a worker.
        post_blocking([this, h] {
            try {
                if constexpr (std::is_void_v<R>) {
                    f_();
                } else {
                    result_.emplace(f_());
                }
            } catch (...) {
                error_ = std::current_exception();
            }
            post([h] { h.resume(); });
        });
    }
    R await_resume() {
        if (error_) std::rethrow_exception(error_);
        if constexpr (!std::is_void_v<R>) return std::move(*result_);
    }

private:
    F f_;
    std::conditional_t<std::is_void_v<R>, char, std::optional<R>> result_{};
    std::exception_ptr error_;
};

template <class F>
BlockingAwaiter<std::decay_t<F>> blocking(F&& f) {
    return BlockingAwaiter<std::decay_t<F>>(std::forward<F>(f));
}

}  // namespace velquin::async
