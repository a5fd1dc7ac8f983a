/*
 * Holds each registered child by pidfd and lets a watcher thread kill them all once the shared
 * cancel flag turns true. The mutex guards the descriptor list and both flags. fired_ makes a
 * child added after the cancel die at once.
 */
#include "export/stopper.hpp"

#include <chrono>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/diagnostics.hpp"
#include "base/log.hpp"

namespace velquin::exporter {

namespace {

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void pidfd_kill(int fd) { ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0); }

}  // namespace

ChildStopper::ChildStopper(std::shared_ptr<std::atomic<bool>> cancel) : cancel_(std::move(cancel)) {}

ChildStopper::~ChildStopper() {
    {
        // The destructor joins the watcher before closing descriptors, so a kill never goes
        // through a closed descriptor.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    for (int fd : pidfds_) ::close(fd);
}

void ChildStopper::add(pid_t pid) {
    if (pid <= 0) return;
    const int fd = pidfd_open(pid);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    pidfds_.push_back(fd);
    if (fired_) pidfd_kill(fd);
}

void ChildStopper::start() {
    auto t = Thread::start("export-cancel", [this] { watch(); });
    if (t) {
        thread_ = std::move(*t);
    } else {
        log::warn("velquin_lib::export", "cancel watcher not started: " + err_str(t.error()));
    }
}

void ChildStopper::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (cancel_->load()) {
            fired_ = true;
            kill_all_locked();
            return;
        }
        // Setting the cancel flag does not notify this variable, so the wait times out every 20 ms
        // to check the flag again.
        wake_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void ChildStopper::kill_all_locked() {
    for (int fd : pidfds_) pidfd_kill(fd);
}

}  // namespace velquin::exporter
