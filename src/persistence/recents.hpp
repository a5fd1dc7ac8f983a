// The recent-projects list ("recent-projects.json" in the application data
// folder): the project files saved or opened last, newest first, at most 12,
// one entry per path text. Called by the command layer on the main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "types/recent_project.hpp"

namespace velquin::project {

inline constexpr std::string_view kRecentsFileName = "recent-projects.json";
inline constexpr size_t kMaxRecents = 12;

// The stored entries whose files still exist, in stored order. A missing,
// unreadable or malformed list (one bad entry is enough) reads as empty;
// nothing is reported and the file is not rewritten.
std::vector<RecentProject> list_recents(const std::string& config_folder);

// Puts `path` at the front with `name` and the current time, dropping its
// older entry and the entries whose files are gone, keeping 12. Fails with
// "creating config directory" or "writing recents" over the system's text;
// the file is replaced whole, so a failure leaves the previous list.
Status remember_recent(const std::string& config_folder, const std::string& path, const std::string& name);

}  // namespace velquin::project
