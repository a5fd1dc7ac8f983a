// The webcam clip sent as still frames, where the webview cannot record
// video: one image per call while the clip records (into a work file in the
// recordings folder, as the recording's own folder does not exist yet), then
// the end of the clip, moved into the recording folder as "camera.mp4", or
// its removal. The images and the removal are synchronous commands; the end
// is asynchronous, as ffmpeg completes the file on the blocking pool.
#pragma once

#include <cstdint>
#include <string>

#include "async/runtime.hpp"
#include "base/error.hpp"
#include "app.hpp"
#include "call.hpp"

namespace velquin::commands {

// The work file of the clip being recorded, inside the recordings folder.
inline constexpr const char* kCameraWorkFile = ".camera-frames.mp4";

// One JPEG image as the raw body, with the headers "x-frame-ms" (its time in
// the clip, decimal milliseconds) and "x-first" ("1" starts a new clip).
Status append_camera_frame(App& app, const Request& request);

// Ends the open clip at `duration_ms` and moves it to "camera.mp4" in `dir`,
// which is checked as for `append_camera_file`. Answers the clip's path.
async::Task<Answer> finish_camera_frames(App& app, std::string dir, uint64_t duration_ms);

// Stops the open clip and removes its file, and stops a finish under way;
// nothing when there is neither. The program's shutdown does the same.
void discard_camera_frames(App& app);

}  // namespace velquin::commands
