// The export's threads: named, with an optional stack size, and an error value
// (the system's own text) when the system refuses to create one. A thread
// that is not joined is detached when its handle is dropped; everything it
// touches must then be its own.
#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>
#include <string>

#include "base/error.hpp"

namespace velquin::exporter {

class NamedThread {
public:
    // Starts `body` on a new thread called `name` (at most 15 characters);
    // `stack_bytes` 0 keeps the system's default stack size.
    static Result<NamedThread> spawn(std::string name, size_t stack_bytes, std::function<void()> body);
    // Starts a thread that nobody joins.
    static Status spawn_detached(std::string name, size_t stack_bytes, std::function<void()> body);

    NamedThread(NamedThread&& o) noexcept : id_(o.id_), joinable_(o.joinable_) { o.joinable_ = false; }
    NamedThread& operator=(NamedThread&&) = delete;
    NamedThread(const NamedThread&) = delete;
    ~NamedThread();

    void join();

private:
    explicit NamedThread(pthread_t id) : id_(id), joinable_(true) {}
    pthread_t id_{};
    bool joinable_ = false;
};

}  // namespace velquin::exporter
