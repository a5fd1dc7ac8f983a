// Writes the input track of a finished recording into "cursor.json": one
// compact JSON object with the arrays "samples", "clicks", "keys", "scrolls"
// and "windows", in the recording's order. Called once by the thread
// "recorder" after the video is complete.
#pragma once

#include <string>

#include "base/error.hpp"
#include "types/cursor_data.hpp"

namespace velquin::recorder {

// Creates or empties the file and streams the track into it through an
// 8 KiB buffer, so a long track never exists whole as text. Errors carry one
// of the contexts "creating cursor data file", "serializing cursor data" or
// "writing cursor data"; after a failure past the creation the file holds
// what was written until then.
Status write_cursor_data(const std::string& path, const CursorRecording& recording);

}  // namespace velquin::recorder
