// Log lines of the audio module and the recorder, one per record, on standard
// error: "[LEVEL] target — message".
#pragma once

#include <string>
#include <string_view>

namespace velquin::audio {

void log_line(std::string_view level, std::string_view target, std::string_view message);

}  // namespace velquin::audio
