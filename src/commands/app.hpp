// The application as the commands see it: the shell (the application handle:
// folders, windows, events) and the state registered with it once at start,
// `AppState` and `MediaServerState`. One `App` lives for the whole process;
// every command call receives it.
//
// Lock order: the recording slot's mutex before a RecordingClock's writer
// lock; the slot's mutex is never held across starting, stopping or joining a
// recorder; the diagnostics file's mutex is never held with another lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "services/camera_frames.hpp"
#include "services/media_server.hpp"
#include "shell.hpp"

namespace velquin::recorder {
class RecordingHandle;
}

namespace velquin::commands {

// A flag that a thread can keep after the command that started it has
// answered (the export thread holds `export_running` and `export_cancel`).
// Set, cleared and swapped with sequentially consistent operations.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

inline SharedFlag make_flag() { return std::make_shared<std::atomic<bool>>(false); }

// The slot of the running recording: a handle is put in by a successful
// start and taken out whole by stop or cancel. The mutex is held only while a
// handle is put in, taken out or looked at.
class RecordingSlot {
public:
    using Handle = std::shared_ptr<recorder::RecordingHandle>;

    bool occupied() const {
        std::lock_guard lock(mutex_);
        return handle_ != nullptr;
    }
    void put(Handle handle) {
        std::lock_guard lock(mutex_);
        handle_ = std::move(handle);
    }
    // Empties the slot; null when it was empty.
    Handle take() {
        std::lock_guard lock(mutex_);
        return std::exchange(handle_, nullptr);
    }
    // Runs f with the handle (null when empty) while the slot is locked.
    template <class F>
    auto with(F&& f) {
        std::lock_guard lock(mutex_);
        return f(handle_.get());
    }

private:
    mutable std::mutex mutex_;
    Handle handle_;
};

// The one shared state of the commands: at most one recording and one export
// at a time. Lives until the process ends.
struct AppState {
    RecordingSlot active_recording;
    // A start_recording call holds the start claim.
    SharedFlag starting = make_flag();
    // An export was claimed and its thread has not ended yet.
    SharedFlag export_running = make_flag();
    // The running export is asked to stop.
    SharedFlag export_cancel = make_flag();
};

// The loopback media server's address, or nothing when it did not start.
struct MediaServerState {
    struct Running {
        uint16_t port = 0;
        std::string token;
    };
    std::optional<Running> running;
};

struct App {
    explicit App(shell::Shell& shell) : shell(shell) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    shell::Shell& shell;
    AppState state;
    // Registered by the setup hook before the first call.
    MediaServerState server;
    // The files the media server may serve: what the commands and the
    // shell's dialogs have handed to the page.
    std::shared_ptr<media_server::Grants> media_grants = std::make_shared<media_server::Grants>();
    // The webcam clip being sent as still frames, if any.
    services::CameraFrames camera_frames;
};

}  // namespace velquin::commands
