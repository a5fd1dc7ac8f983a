// Project files and the recovery copy.
//
// A project file ("*.screenproj", anywhere the user chooses) holds one
// `Project` in the pretty form; "recovery.screenproj" in the application data
// folder holds the unsaved project in the compact form. Both always carry
// format version 2: older files are migrated when read, newer ones refused.
// Every file is replaced through a flushed temporary sibling, so a crash
// never leaves a half-written document behind.
//
// Called by the command layer on the main thread, one call at a time; the
// only shared value is `LAST_RECOVERY_HASH`.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "types/project_doc.hpp"

namespace velquin::project {

inline constexpr std::string_view kRecoveryFileName = "recovery.screenproj";

// Reads a project file: "reading project file <path>" over a read failure,
// "parsing project file" over a JSON or record error, and "project version N
// is newer than this app supports" above version 2. Films and camera
// operators switched off in older files ("enabled": false) read with
// intensity 0.0. The result carries version 2.
Result<Project> load(const std::string& path);

// Replaces the file at `path` with `bytes`, creating its folder first:
// "creating project directory", "writing project temp file" or "replacing
// project file" over the system's text. The target is unchanged and no
// temporary file remains after a failure.
Status write_atomic(const std::string& path, std::string_view bytes);

// The fingerprint of a recovery copy's bytes: SipHash-1-3 with a zero key
// over the byte count (u64, little-endian) followed by the bytes.
uint64_t recovery_hash(std::string_view bytes);

// The fingerprint of the recovery copy this process last wrote; 0 at start.
inline std::atomic<uint64_t> LAST_RECOVERY_HASH{0};

// A project path must be absolute and end in a file name; anything else is
// refused with one line ("project path is empty", ...).
Status check_project_path(const std::string& path);

// save_project: writes the document (as version 2, pretty form) to `path`,
// then puts it at the front of the recent list in `config_folder` when that
// is known; a failure of the recent list is dropped. "unsupported project
// version N" above version 2. A document larger than a project file may be
// (`kMaxProjectFileBytes`, the most `load` reads) is refused with "the project
// is too large to save (N bytes; ...)", as it is by `save_recovery`.
Status save_file(const std::string& path, const Project& project, const std::optional<std::string>& config_folder);

// load_project: `load`, then the recent list as for `save_file`.
Result<Project> open_file(const std::string& path, const std::optional<std::string>& config_folder);

// save_recovery: writes the document (version 2, compact form) to the
// folder's recovery copy unless the same bytes were written last by this
// process and the file is still there.
Status save_recovery(const std::string& config_folder, const Project& project);

// load_recovery: the recovery copy, or nothing when there is none or it
// holds no project (the copy then stays). A copy whose recording video is
// gone is deleted. A copy that cannot be read at all (larger than any
// project file, not UTF-8, no permission) fails with "reading the recovery
// copy PATH" over the reader's text, and stays.
Result<std::optional<Project>> load_recovery(const std::string& config_folder);

// clear_recovery: deletes the copy; every failure is ignored.
void clear_recovery(const std::string& config_folder);

}  // namespace velquin::project
