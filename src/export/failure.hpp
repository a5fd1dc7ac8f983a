// The words an export's failure reaches the user in. Most failures read as
// their chain of causes; one that ran out of room (the disk full, the quota
// spent, the file-size limit reached: in our own writes or, as its standard
// error names them, in ffmpeg's) reads as the recorder's does, naming the
// file that could not be written, instead of ffmpeg's raw lines.
#pragma once

#include <string>

#include "base/error.hpp"

namespace velquin::exporter {

// Whether a system error number means nothing more can be written.
bool is_no_room(int errnum);

// "not enough disk space to export OUTPUT: the disk is full (WHY)" when
// `error` carries such an error number (WHY being the system's words for
// it), else the error with its chain of causes.
std::string failure_text(const Error& error, const std::string& output_path);

}  // namespace velquin::exporter
