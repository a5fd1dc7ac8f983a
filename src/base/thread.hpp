// The one way the program starts a thread. Every thread has a name (what
// `top -H`, a debugger and the panic report show; the system keeps at most
// 15 bytes of it), an exception that escapes its body is reported as a panic
// "thread <name>" into the diagnostics net (see diagnostics.hpp) instead of
// ending the process, and a thread the system refuses to create (no memory,
// too many threads) is an error in the system's own words rather than an
// exception.
//
// A thread that is never joined is detached when its handle is dropped (or
// assigned over): everything it touches must then be its own.
//
// The README's table "Threads" lists the program's threads, their owners and
// who joins them.
#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>
#include <string>

#include "base/error.hpp"

namespace velquin {

class Thread {
public:
    // The longest name the system keeps; a longer one is cut.
    static constexpr size_t kMaxNameBytes = 15;

    // Starts `body` on a new thread called `name`; `stack_bytes` 0 keeps the
    // system's default stack size. Fails with the system's error (for
    // example "Resource temporarily unavailable (os error 11)").
    static Result<Thread> start(std::string name, std::move_only_function<void()> body, size_t stack_bytes = 0);
    // The same for a thread that nobody joins.
    static Status start_detached(std::string name, std::move_only_function<void()> body, size_t stack_bytes = 0);

    // No thread.
    Thread() = default;
    Thread(Thread&& o) noexcept : id_(o.id_), joinable_(o.joinable_) { o.joinable_ = false; }
    Thread& operator=(Thread&& o) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { detach(); }

    // True from a successful start until join or detach.
    bool joinable() const { return joinable_; }
    // Waits for the thread to end; does nothing without one.
    void join();
    void detach();

private:
    explicit Thread(pthread_t id) : id_(id), joinable_(true) {}
    pthread_t id_{};
    bool joinable_ = false;
};

}  // namespace velquin
