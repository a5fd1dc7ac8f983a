// The recordings library: the finished recordings under the recordings
// folder, newest first, and deleting one of them. Main thread (synchronous
// commands).
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "../types/command_records.hpp"
#include "app.hpp"

namespace velquin::commands {

// Every folder of the recordings folder that holds a regular file
// "recording.mp4", newest folder first (equal times keep the listing's
// order). A missing or unreadable recordings folder gives an empty list;
// fails only when the application data folder cannot be resolved.
Result<std::vector<RecordingAsset>> list_recording_assets(const App& app);

// Deletes the folder `dir` with everything in it, only when its canonical
// path lies strictly inside the canonical recordings folder. Links inside are
// removed as links.
Status delete_recording_asset(const App& app, const std::string& dir);

}  // namespace velquin::commands
