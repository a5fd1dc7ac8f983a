// Log lines of the encode module. Until the process-wide logger exists these
// write "[LEVEL] target — message" straight to standard error, one write per
// line so that lines of different threads do not interleave.
#pragma once

#include <string_view>

namespace velquin::encode {

inline constexpr std::string_view kLogTarget = "velquin_lib::encode::ffmpeg";

void log_info(std::string_view target, std::string_view message);
void log_warn(std::string_view target, std::string_view message);

}  // namespace velquin::encode
