// One thread that runs jobs one after another in the order they were
// posted: the desktop shell runs the synchronous commands there (they read
// and write files), so the user-interface thread never waits on the disk
// and the page's calls keep their order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.hpp"
#include "base/thread.hpp"

namespace velquin::shell {

class OrderedWorker {
public:
    // Starts the thread, named `name` (at most 15 characters show); fails
    // with the system's error when it cannot.
    static Result<std::unique_ptr<OrderedWorker>> start(std::string name);
    // Runs the jobs already posted, then ends the thread.
    ~OrderedWorker();
    OrderedWorker(const OrderedWorker&) = delete;
    OrderedWorker& operator=(const OrderedWorker&) = delete;

    // From any thread. An exception escaping a job is reported as a panic;
    // later jobs still run.
    void post(std::function<void()> job);

private:
    explicit OrderedWorker(std::string name) : name_(std::move(name)) {}
    void loop();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::string name_;
    Thread thread_;
};

}  // namespace velquin::shell
