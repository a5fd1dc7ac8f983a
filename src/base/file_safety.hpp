// What keeps the program's files whole whatever happens around it: a
// file-size limit that must not end the process, work folders that a killed
// process left behind, and large reads that a cancel can stop.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velquin {

// Makes a write past the process's file-size limit (RLIMIT_FSIZE) fail with
// EFBIG, which the program treats like a full disk, instead of ending the
// process with SIGXFSZ. The children inherit it, so an ffmpeg over the limit
// reports the same error. Called once at start-up by each program.
void ignore_file_size_signal();

// No process of that id exists any more (a process of another user still
// counts as existing).
bool process_gone(pid_t pid);

// Removes the work folders "<temp>/<prefix><pid>-XXXXXX" (`WorkDir`) of this
// user whose process is gone: killed before its guards could remove them.
// Answers how many went; failures are ignored.
size_t remove_abandoned_work_dirs(std::string_view prefix);

// The whole file as `read_file` reads it (refused above `max_bytes`), in
// pieces between which `stop` is looked at: once it is set the read fails
// with "reading stopped".
Result<std::string> read_file_until(const std::string& path, uint64_t max_bytes, const std::atomic<bool>& stop);

}  // namespace velquin
