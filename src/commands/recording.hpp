// The recording commands: start, stop and cancel the one recording the
// program runs at a time (async: their blocking work goes to the runtime's
// pool), and pause, resume and read it (sync, on the main thread, a few
// microseconds under the slot's mutex).
//
// `AppState::starting` orders a start against stops and cancels: a start
// stores its handle before it clears the flag, so a stop that waited for the
// flag finds the handle of a successful start. A recording that stopped
// recording by itself (its capture stream or encoder gave out) has already
// finished its files; it reads as idle, and stop or cancel still collect it.
#pragma once

#include <cstdint>
#include <string>

#include "async/runtime.hpp"
#include "types/command_records.hpp"
#include "types/status_records.hpp"
#include "app.hpp"
#include "call.hpp"
#include "recorder/folder.hpp"

namespace velquin::commands {

async::Task<Answer> start_recording(App& app, StartRecordingOptions options);
async::Task<Answer> stop_recording(App& app);
async::Task<Answer> cancel_recording(App& app);

Answer pause_recording(App& app);
Answer resume_recording(App& app);
RecordingState get_recording_state(App& app);

// Returns once no start is pending, or after at most 20 s; polls on the
// blocking pool and reports nothing.
async::Task<void> await_pending_start(SharedFlag starting);

// Makes and locks the folder of a recording started at `secs`: "rec-" + secs
// inside `root`, or, when something has that name (two starts in one second,
// in this program or another), the first "rec-" + secs + "-" + n for n = 2,
// 3, ... that this call could create itself.
Result<recorder::FolderClaim> create_recording_folder(const std::string& root, uint64_t secs);

}  // namespace velquin::commands
