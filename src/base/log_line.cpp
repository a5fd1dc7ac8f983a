/*
 * Builds "[LEVEL] target — message\n" in one buffer and writes it to standard error.
 */
#include "log_line.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace velquin::log {

void write_stderr_line(std::string_view level, std::string_view target, std::string_view message) {
    std::string line;
    line.reserve(level.size() + target.size() + message.size() + 16);
    line += '[';
    line += level;
    line += "] ";
    line += target;
    line += " \u2014 ";
    line += message;
    line += '\n';
    const char* p = line.data();
    size_t left = line.size();
    // The loop goes on after short writes and EINTR; any other error drops the rest of the line
    // without a report.
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace velquin::log
