/*
 * Creates a uniquely named work folder with mkdtemp under the temporary folder and removes it with
 * everything in it when its owner drops or replaces it; a moved-from WorkDir holds an empty path,
 * so its removal does nothing.
 */
#include "work_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velquin {

std::string temp_dir() {
    // A relative TMPDIR would put the folder wherever the program happens to
    // run from.
    const char* t = std::getenv("TMPDIR");
    if (t && t[0] == '/') return t;
    return "/tmp";
}

Result<WorkDir> WorkDir::create(std::string_view prefix) {
    std::string tmpl = temp_dir();
    if (tmpl.back() != '/') tmpl += '/';
    tmpl += prefix;
    tmpl += std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp rewrites the six X's in place, so it needs a writable, NUL-terminated copy of the
    // template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) return std::unexpected(Error::os(errno));
    return WorkDir(std::string(buf.data()));
}

WorkDir& WorkDir::operator=(WorkDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void WorkDir::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

}  // namespace velquin
