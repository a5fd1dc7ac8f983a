// The webcam clip sent as still frames, where the webview cannot record
// video: one image per call into the recording folder's "camera.mp4", then
// the end of the clip or its removal. Synchronous commands; the folder is
// checked as for `append_camera_file`.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "app.hpp"
#include "call.hpp"

namespace velquin::commands {

// One JPEG image as the raw body, with the headers "x-recording-dir" (the
// folder, percent-encoded), "x-frame-ms" (its time in the clip, decimal
// milliseconds) and "x-first" ("1" starts a new clip). Gives the clip's path.
Result<std::string> append_camera_frame(App& app, const Request& request);

// Ends the clip open in `dir` at `duration_ms` and waits for its file.
Result<std::string> finish_camera_frames(App& app, const std::string& dir, uint64_t duration_ms);

// Stops the clip open in `dir` and removes its file; nothing when none is open.
Status discard_camera_frames(App& app, const std::string& dir);

}  // namespace velquin::commands
