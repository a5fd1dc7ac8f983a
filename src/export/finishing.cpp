/*
 * Builds the hidden name an export writes under beside its destination, and deletes such files
 * left behind by processes that are gone. Both functions split the destination path the same way,
 * so a name made by finishing_path matches the pattern the sweep looks for.
 */
#include "export/finishing.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

#include "base/file_safety.hpp"

namespace velquin::exporter {

namespace {

struct Parts {
    std::string dir;   // with its trailing slash, or empty
    std::string stem;  // the name without its extension
    std::string ext;   // ".mp4", or empty
};

// Example: "out/clip.mp4" gives dir "out/", stem "clip", ext ".mp4", while ".rc" keeps ".rc" as
// its stem with no extension.
Parts split(const std::string& output) {
    Parts p;
    const size_t slash = output.rfind('/');
    p.dir = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0) {
        p.stem = name;
    } else {
        p.stem = name.substr(0, dot);
        p.ext = name.substr(dot);
    }
    return p;
}

}  // namespace

std::string finishing_path(const std::string& output, pid_t pid) {
    const Parts p = split(output);
    // Example: "out/clip.mp4" with pid 42 gives "out/.clip.part-42.mp4".
    return p.dir + "." + p.stem + ".part-" + std::to_string(pid) + p.ext;
}

void remove_abandoned_finishing_files(const std::string& output) {
    const Parts p = split(output);
    const std::string prefix = "." + p.stem + ".part-";
    const std::string dir = p.dir.empty() ? "." : p.dir;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        // The length check requires at least one character between the prefix and the extension
        // for the pid.
        if (!name.starts_with(prefix) || !name.ends_with(p.ext) || name.size() <= prefix.size() + p.ext.size())
            continue;
        const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - p.ext.size());
        pid_t pid = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        // A pid that does not cover all the digits or is not positive means the name was not made
        // by finishing_path.
        if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) continue;
        if (pid == ::getpid() || !process_gone(pid)) continue;
        const std::string path = p.dir + std::string(name);
        struct stat st {};
        // lstat does not follow links, so only a regular file owned by the current user is
        // unlinked.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        ::unlink(path.c_str());
    }
    ::closedir(d);
}

}  // namespace velquin::exporter
