// The async runtime of the asynchronous commands: a few worker threads
// ("async-worker") that run tasks, and a bounded pool of threads
// ("async-blocking") for blocking work. A task never blocks a worker: it
// awaits `blocking(work)`, which runs the work on the pool and resumes the
// task on a worker with its result.
//
//   async::Task<Answer> peaks(App& app, std::string path, uint32_t buckets) {
//       auto work = [path, buckets] { return analysis::peak_levels(path, buckets); };
//       auto levels = co_await async::blocking(work);
//       co_return Answer::value(levels);
//   }
//   async::spawn(run_call(app, std::move(call)));   // fire and forget
//
// GCC 12 destroys a lambda (or an aggregate) that owns non-trivial members
// twice when it is created inside a co_await expression. Name such values
// before the co_await, as above; `blocking` takes its work by reference so
// that a lambda written in place does not compile.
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

// What both kinds of task share: owning the coroutine and starting it when
// awaited, with the awaiting coroutine as its continuation.
template <class Promise>
class TaskHandle {
public:
    TaskHandle(TaskHandle&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    TaskHandle& operator=(TaskHandle&& other) noexcept {
        if (this != &other) {
            if (h_) h_.destroy();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    ~TaskHandle() {
        if (h_) h_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        h_.promise().continuation = caller;
        return h_;
    }

protected:
    explicit TaskHandle(std::coroutine_handle<Promise> h) : h_(h) {}
    // The promise after the task ended, its exception rethrown.
    Promise& finished() {
        if (h_.promise().error) std::rethrow_exception(h_.promise().error);
        return h_.promise();
    }

private:
    std::coroutine_handle<Promise> h_;
};

template <class T>
struct ValuePromise;
struct VoidPromise;

}  // namespace detail

template <class T>
class [[nodiscard]] Task : public detail::TaskHandle<detail::ValuePromise<T>> {
public:
    using promise_type = detail::ValuePromise<T>;
    T await_resume() { return std::move(*this->finished().value); }

private:
    friend promise_type;
    using detail::TaskHandle<promise_type>::TaskHandle;
};

template <>
class [[nodiscard]] Task<void> : public detail::TaskHandle<detail::VoidPromise> {
public:
    using promise_type = detail::VoidPromise;
    void await_resume() { (void)finished(); }

private:
    friend promise_type;
    using detail::TaskHandle<promise_type>::TaskHandle;
};

namespace detail {

template <class T>
struct ValuePromise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() { return Task<T>(std::coroutine_handle<ValuePromise>::from_promise(*this)); }
    FinalAwaiter<ValuePromise> final_suspend() noexcept { return {}; }
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

struct VoidPromise : PromiseBase {
    Task<void> get_return_object() { return Task<void>(std::coroutine_handle<VoidPromise>::from_promise(*this)); }
    FinalAwaiter<VoidPromise> final_suspend() noexcept { return {}; }
    void return_void() {}
};

}  // namespace detail

// Starts the task on a worker and keeps no handle to it. An exception that
// escapes it is reported as a panic of "async task".
void spawn(Task<void> task);

// Awaitable: runs `work` on the blocking pool, then resumes the awaiting task
// on a worker with its result (or rethrows what it threw). The work object
// must stay alive until the co_await ends (a named local does).
template <class F>
class BlockingAwaiter {
public:
    using R = std::invoke_result_t<F&>;

    explicit BlockingAwaiter(F& work) : work_(&work) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // Nothing of this awaiter is touched after the job is queued: the
        // task may already run again on a worker.
        post_blocking([this, h] {
            try {
                if constexpr (std::is_void_v<R>) {
                    (*work_)();
                } else {
                    result_.emplace((*work_)());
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
    F* work_;
    std::conditional_t<std::is_void_v<R>, char, std::optional<R>> result_{};
    std::exception_ptr error_;
};

template <class F>
BlockingAwaiter<F> blocking(F& work) {
    return BlockingAwaiter<F>(work);
}

}  // namespace velquin::async
