// What the machine offers before a recording: capture access, the ffmpeg
// executable, the capture targets and where they lie, and whether system
// audio can be recorded. Bodies of synchronous commands: each runs on the
// main thread, keeps no state and fails only by its arguments, except the
// target listing when the window system cannot be asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "../types/command_records.hpp"
#include "../types/status_records.hpp"

namespace velquin::commands {

// X11 has no separate screen-recording permission: a client that the X
// server accepts may read the screen. Asking changes nothing, so
// `request_permissions` answers what `check_permissions` answers.
PermissionStatus check_permissions();
PermissionStatus request_permissions();

// Whether ffmpeg was found, its path and the first line of its "-version"
// output.
FfmpegStatus ffmpeg_status();
// The same for a given lookup result.
FfmpegStatus ffmpeg_status_of(const std::optional<std::string>& path);
// The "version" of a "-version" output: its first line (without a carriage
// return before the line feed), invalid UTF-8 replaced, white space trimmed;
// none for an empty output.
std::optional<std::string> version_line(std::string_view output);

// The displays, then the recordable windows, sorted for the page.
Result<std::vector<CaptureTarget>> list_capture_targets();

// A display's bounds (always, a zero rectangle for an unknown id) or a
// window's when it exists with a positive size; none otherwise.
std::optional<DisplayBounds> get_display_bounds(CaptureTargetKind kind, uint32_t id);

// True when a device that carries what the computer plays exists (a loopback
// input, or the monitor of the default output); opens nothing.
bool system_audio_available();

}  // namespace velquin::commands
