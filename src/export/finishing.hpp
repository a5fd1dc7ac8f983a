// The name an export writes under until its file is complete: beside the
// destination, hidden, marked with the writing process, and with the
// destination's extension so that ffmpeg picks the same container:
// "<dir>/.<name>.part-<pid>.<ext>". Only a finished export is renamed to
// the destination, so a killed program never leaves a short file under the
// name the user chose (nor destroys a file that stood there before).
#pragma once

#include <sys/types.h>

#include <string>

namespace velquin::exporter {

// The work folders of an export (its click track) in the temporary folder:
// this prefix, the process id, "-" and a unique part.
inline constexpr const char* kWorkDirPrefix = "velquin-export-";

// "<dir>/.<stem>.part-<pid><.ext>" for "<dir>/<stem><.ext>"; a name without
// an extension gets none.
std::string finishing_path(const std::string& output, pid_t pid);

// Removes the finishing files of `output` that processes which are gone
// left beside it (a regular file of this user only). Failures are ignored.
void remove_abandoned_finishing_files(const std::string& output);

}  // namespace velquin::exporter
