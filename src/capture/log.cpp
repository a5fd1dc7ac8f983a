#include "log.hpp"

#include <cstdio>
#include <string>

namespace velquin::capture {

void log_warn(std::string_view message) {
    std::string line = "[WARN] velquin_lib::capture \xE2\x80\x94 ";
    line.append(message);
    line.push_back('\n');
    // One write per line so that lines of several threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace velquin::capture
