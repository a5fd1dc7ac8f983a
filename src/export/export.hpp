// The export of an edited project to a video file. `run` is the body of the
// detached thread "export" that `export_video` starts: it plans the export,
// starts "export-writer" and "export-decoder" around its own render loop,
// reports its progress through the job's callback, and on every ending removes
// what the export began (the file being written once the encoder had started,
// the click track) before it frees the export slot. The file is written
// under a finishing name beside the destination (`finishing_path`) and
// renamed to the destination only when it is complete.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "export/progress.hpp"
#include "types/cursor_data.hpp"
#include "types/project_doc.hpp"

namespace velquin::exporter {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

struct ExportJob {
    ProgressSink progress;  // called on the export thread; must be set
    std::string ffmpeg;
    ExportRequest request;
    SharedFlag cancel;   // set to ask the export to stop
    SharedFlag running;  // cleared by the thread as its last act
};

// What the thread body needs to know after `run_inner` returned.
struct RunState {
    bool encoder_started = false;  // the file at `finishing_path` is this export's own
    std::string finishing_path;
};

// The cursor track the export draws from, when the project needs one; none
// when it cannot be read. The read looks at `cancel` between its pieces and
// gives up once it is set, so a cancel never waits for a track of hundreds
// of MB.
CursorRecording read_cursor(const Project& p, const SharedFlag& cancel);

// The whole export; success after "done" was reported.
Status run_inner(const ProgressSink& progress, const std::string& ffmpeg, const ExportRequest& request,
                 const SharedFlag& cancel, RunState& state);

// The thread body: `run_inner`, then the final report on failure ("cancelled"
// when the cancel flag is set, else "error" with the error's chain), the
// removal of a started file, and `running` cleared. An exception escaping
// the export counts as an error of the export.
void run(ExportJob job) noexcept;

// Starts the detached thread "export" (2 MiB stack) running `run`. On failure
// the job is dropped and the system's error is returned.
Status start(ExportJob job);

}  // namespace velquin::exporter
