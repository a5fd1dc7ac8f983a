// The recent-projects list ("recent-projects.json" in the application data
// folder): the project files saved or opened last, newest first, at most 12,
// one entry per path text. Called by the command layer on the main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/fs_util.hpp"
#include "types/recent_project.hpp"

namespace velquin::project {

inline constexpr std::string_view kRecentsFileName = "recent-projects.json";
inline constexpr size_t kMaxRecents = 12;
// The most bytes of a project's name an entry keeps (cut at a character's
// boundary): the card shows a line of it, and twelve entries of names this
// long stay far below what the list's reader accepts.
inline constexpr size_t kMaxRecentNameBytes = 1024;
// The list is never written larger than its reader accepts.
inline constexpr uint64_t kMaxRecentsFileBytes = kMaxConfigFileBytes;
// What an unreadable list is renamed to before a new one is written
// ("recent-projects.json.unreadable", then "...unreadable-2" and on; an
// earlier one is never replaced).
inline constexpr std::string_view kUnreadableRecentsSuffix = ".unreadable";

// The stored entries whose files still exist, in stored order. A missing,
// unreadable or malformed list (one bad entry is enough) reads as empty;
// nothing is reported and the file is not rewritten.
std::vector<RecentProject> list_recents(const std::string& config_folder);

// Puts `path` at the front with `name` (cut to `kMaxRecentNameBytes`) and the
// current time, dropping its older entry and the entries whose files are
// gone, keeping 12, and the oldest beyond what fits in the reader's limit. A
// list that exists but cannot be read is first kept aside under the
// unreadable suffix, never overwritten. Fails with "creating config
// directory", "keeping the unreadable recent list aside" or "writing recents"
// over the system's text, or when the path alone does not fit; the file is
// replaced whole, so a failure leaves the previous list.
Status remember_recent(const std::string& config_folder, const std::string& path, const std::string& name);

}  // namespace velquin::project
