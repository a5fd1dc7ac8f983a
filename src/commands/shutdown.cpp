#include "commands/shutdown.hpp"

#include <chrono>
#include <thread>

#include "base/log.hpp"
#include "services/media_server.hpp"
#include "recorder/recorder.hpp"

namespace velquin::commands {

namespace {

void wait_until_clear(const commands::SharedFlag& flag) {
    while (flag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

void shut_down(commands::App& app, RunningExport running_export) {
    commands::AppState& state = app.state;
    // The page that sent the camera clip's frames is going: its clip, still
    // being written or finished, will never be asked for.
    app.camera_frames.discard();
    if (running_export == RunningExport::Cancel && state.export_running->load()) state.export_cancel->store(true);
    wait_until_clear(state.export_running);

    // A start still in flight puts its handle in the slot before it answers.
    wait_until_clear(state.starting);
    if (auto handle = state.active_recording.take()) {
        if (auto meta = handle->stop(); !meta) {
            log::warn("velquin_lib", "finishing the recording at exit failed: " + err_str(meta.error()));
        }
    }

    media_server::stop_all();
}

}  // namespace velquin::commands
