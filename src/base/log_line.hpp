// Log lines written before (or without) the process-wide logger: one line
// "[LEVEL] target — message" straight to standard error, in one write so
// that lines of different threads do not interleave. A line that cannot be
// written is dropped. Any thread.
#pragma once

#include <string_view>

namespace velquin::log {

void write_stderr_line(std::string_view level, std::string_view target, std::string_view message);

}  // namespace velquin::log
