// How the analysis hands a user's media path to ffmpeg. ffmpeg reads an input
// name such as "http:..." or "concat:a|b" as a protocol, so the path must name
// a regular file and goes to ffmpeg behind the "file:" protocol prefix, which
// makes it read exactly that file.
#pragma once

#include <string>
#include <sys/stat.h>

namespace velquin {

// An existing regular file (symbolic links followed).
inline bool is_regular_file(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline std::string ffmpeg_file_input(const std::string& path) { return "file:" + path; }

}  // namespace velquin
