// Warnings of the capture module and engine. One line per record on standard
// error, "[WARN] velquin_lib::capture — message"; the process-wide logger
// takes these lines over once it exists.
#pragma once

#include <string_view>

namespace velquin::capture {

void log_warn(std::string_view message);

}  // namespace velquin::capture
