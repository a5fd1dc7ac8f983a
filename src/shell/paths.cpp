/*
 * Works out the user's home, data and "Documents" folders from the environment, falling back to
 * the password database for the home folder. `data_dir_from` holds the rule on plain values;
 * `linux_data_dir` supplies it with the environment's values and the home folder found here.
 */
#include "paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace velquin::shell {

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Adds a slash only when `dir` lacks a trailing one, so "/home/a/" and "/home/a" both give
// "/home/a/Documents"; an empty `dir` gives "/Documents".
std::string join(std::string dir, std::string_view name) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    dir += name;
    return dir;
}

// An unset, empty or relative value counts as unusable, so callers fall through to the next
// source.
bool usable_absolute(const std::optional<std::string>& p) { return p && !p->empty() && (*p)[0] == '/'; }

}  // namespace

Result<std::string> data_dir_from(const std::optional<std::string>& xdg_data_home,
                                  const std::optional<std::string>& home) {
    if (usable_absolute(xdg_data_home)) return join(*xdg_data_home, kAppIdentifier);
    if (!usable_absolute(home)) return fail("unknown path");
    return join(join(*home, ".local/share"), kAppIdentifier);
}

Result<std::string> linux_home_dir() {
    auto home = env("HOME");
    if (usable_absolute(home)) return *home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit; 16384 bytes is then used.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return std::string(found->pw_dir);
    }
    return fail("unknown path");
}

Result<std::string> linux_data_dir() {
    auto home = linux_home_dir();
    // A failed home lookup becomes "no home", so an absolute XDG_DATA_HOME alone still yields a
    // data folder.
    return data_dir_from(env("XDG_DATA_HOME"), home ? std::optional<std::string>(*home) : std::nullopt);
}

Result<std::string> linux_document_dir() {
    auto home = VQ_TRY(linux_home_dir());
    return join(home, "Documents");
}

}  // namespace velquin::shell
