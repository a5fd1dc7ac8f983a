#include "audio/local_log.hpp"

#include <cstdio>

namespace velquin::audio {

void log_line(std::string_view level, std::string_view target, std::string_view message) {
    std::string line;
    line.reserve(level.size() + target.size() + message.size() + 12);
    line += '[';
    line += level;
    line += "] ";
    line += target;
    line += " \u2014 ";
    line += message;
    line += '\n';
    // One write per record so lines of concurrent threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace velquin::audio
