// Makes a cancel stop the export's ffmpeg children at once. A child can keep
// its owner blocked for long (the encoder finishing a long GIF palette pass,
// a full frame pipe, a stalled decoder); while the export runs, a watcher
// thread looks at the cancel flag every 20 ms and, once it is set, kills every
// child registered here. The children are held by pidfd, so a child that its
// owner has already reaped can never be confused with another process that
// got its number.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "base/thread.hpp"

namespace velquin::exporter {

class ChildStopper {
public:
    explicit ChildStopper(std::shared_ptr<std::atomic<bool>> cancel);
    ~ChildStopper();
    ChildStopper(const ChildStopper&) = delete;
    ChildStopper& operator=(const ChildStopper&) = delete;

    // Registers a child that has not been reaped yet (its owner holds it). A
    // pid of -1 is ignored. When a cancel has already been seen, the child is
    // killed at once.
    void add(pid_t pid);

    // Starts watching the cancel flag; without the thread a cancel still
    // stops the export, only less promptly.
    void start();

private:
    void watch();
    void kill_all_locked();

    std::shared_ptr<std::atomic<bool>> cancel_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<int> pidfds_;
    bool stopping_ = false;
    bool fired_ = false;
    Thread thread_;
};

}  // namespace velquin::exporter
