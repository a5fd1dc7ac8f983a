/*
 * Each function hands its target and message to the shared standard-error line writer, tagged with
 * a fixed level.
 */
#include "encode/log.hpp"

#include "base/log_line.hpp"

namespace velquin::encode {

void log_info(std::string_view target, std::string_view message) {
    log::write_stderr_line("INFO", target, message);
}

void log_warn(std::string_view target, std::string_view message) {
    log::write_stderr_line("WARN", target, message);
}

}  // namespace velquin::encode
