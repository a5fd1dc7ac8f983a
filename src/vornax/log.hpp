// Warnings of the capture engine and its X11 layer, written under the target
// of the capture module, whose part they are: one line per record on standard
// error, "[WARN] velquin_lib::capture — message"; the process-wide logger
// takes these lines over once it exists.
#pragma once

#include <string_view>

#include "base/log_line.hpp"

namespace velquin::vornax {

inline void log_warn(std::string_view message) {
    log::write_stderr_line("WARN", "velquin_lib::capture", message);
}

}  // namespace velquin::vornax
