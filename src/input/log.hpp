// Warnings of the input track, one line each on standard error:
// "[WARN] velquin_lib::cursor — message". The target names the module that
// speaks ("velquin_lib::cursor", "velquin_lib::input").
#pragma once

#include <string_view>

namespace velquin::input {

void log_warn(std::string_view target, std::string_view message);

}  // namespace velquin::input
