#include "ordered_worker.hpp"

#include <pthread.h>

#include "base/diagnostics.hpp"

namespace velquin::shell {

OrderedWorker::OrderedWorker(std::string name) : name_(std::move(name)), thread_([this] { loop(); }) {}

OrderedWorker::~OrderedWorker() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void OrderedWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void OrderedWorker::loop() {
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        diagnostics::catch_panic("thread " + name_, job);
    }
}

}  // namespace velquin::shell
