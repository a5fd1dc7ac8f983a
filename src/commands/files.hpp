// Moving files between the page and the desktop: the webcam clip uploaded
// chunk by chunk into its recording folder, a file put on the clipboard, a
// file shown in the file manager. Main thread (synchronous commands).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <string>

#include "base/error.hpp"
#include "app.hpp"
#include "call.hpp"

namespace velquin::commands {

// The largest body one upload call may carry. The page sends pieces of about
// a second of video (a few hundred kilobytes).
inline constexpr size_t kMaxCameraChunk = size_t{64} << 20;

// Writes the raw body into "camera.mp4" or "camera.webm" inside the folder
// named by the "x-recording-dir" header, which must lie in the recordings
// folder: the first chunk ("x-first" "1") starts the file over, later ones
// append. Gives the file's path as text.
Result<std::string> append_camera_file(const App& app, const Request& request);

// The canonical path of a folder the page names for a camera clip, refused
// unless it lies in the recordings folder; from a request, the folder comes
// percent-encoded in the "x-recording-dir" header.
Result<std::string> camera_clip_folder(const App& app, const std::string& folder);
Result<std::string> camera_clip_folder(const App& app, const Request& request);

// A request header whose bytes are all visible ASCII or tabs; none otherwise.
std::optional<std::string_view> clean_header(const Request& request, std::string_view name);

// Whether `path` names an existing regular file (links followed): the editor
// says at once that a project's recording is gone, instead of failing only at
// export.
bool file_exists(const std::string& path);

// Puts the regular file `path` on the clipboard as a file.
Status copy_file_to_clipboard(App& app, const std::string& path);

// Shows `path` selected in the file manager. Once the path resolves the call
// succeeds: a desktop that cannot show it only leaves a warning in the log.
Status reveal_in_folder(App& app, const std::string& path);

}  // namespace velquin::commands
