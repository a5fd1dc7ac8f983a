/*
 * Runs posted jobs on one dedicated thread, first in, first out. post appends under the mutex and
 * wakes the loop, and the loop pops one job at a time and runs it outside the lock. Destruction
 * sets closing_, wakes the thread and joins it.
 */
#include "ordered_worker.hpp"

#include "base/diagnostics.hpp"

namespace velquin::shell {

Result<std::unique_ptr<OrderedWorker>> OrderedWorker::start(std::string name) {
    std::unique_ptr<OrderedWorker> worker(new OrderedWorker(name));
    // The lambda keeps a raw pointer to the worker; the destructor joins the thread, so the
    // pointer outlives the loop.
    worker->thread_ = VQ_TRY(Thread::start(std::move(name), [w = worker.get()] { w->loop(); }));
    return worker;
}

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
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            // The queue is empty here only once closing_ is set, so queued jobs drain before the
            // thread returns.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        diagnostics::catch_panic("thread " + name_, job);
    }
}

}  // namespace velquin::shell
