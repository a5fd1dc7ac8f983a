// Warnings of the scan until the process-wide logger is in place.
#pragma once

#include <string>
#include <string_view>
#include <unistd.h>

namespace velquin::ocr {

inline void log_warn(std::string_view target, std::string_view message) {
    std::string line = "[WARN] " + std::string(target) + " — " + std::string(message) + "\n";
    ssize_t n = ::write(2, line.data(), line.size());
    (void)n;
}

}  // namespace velquin::ocr
