#include "recents.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>

#include "base/utf8.hpp"
#include "json/codec.hpp"

namespace velquin::project {

namespace {

// Kept-aside lists beyond this many are not made: the new list is then not
// written either, so none is lost.
constexpr int kMaxKeptAside = 100;

uint64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The stored list as written, or nothing when it cannot be read or parsed.
std::optional<std::vector<RecentProject>> read_list(const std::string& file) {
    auto text = read_utf8_file(file, kMaxRecentsFileBytes);
    if (!text) return std::nullopt;
    auto entries = json::read_stream<std::vector<RecentProject>>(*text);
    if (!entries) return std::nullopt;
    return std::move(*entries);
}

std::vector<RecentProject> existing(std::vector<RecentProject> entries) {
    std::erase_if(entries, [](const RecentProject& e) { return !is_regular_file(e.path); });
    return entries;
}

// The text cut to at most `max` bytes without splitting a character (the
// text is valid UTF-8, as every JSON string is).
void cut_utf8(std::string& text, size_t max) {
    if (text.size() <= max) return;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

// Renames the unreadable list to the first free kept-aside name; an existing
// kept-aside file is never replaced.
Status keep_aside(const std::string& file) {
    for (int i = 1; i <= kMaxKeptAside; ++i) {
        std::string target = file + std::string(kUnreadableRecentsSuffix);
        if (i > 1) target += "-" + std::to_string(i);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
        int e = errno;
        if (e == EINVAL || e == ENOSYS) {
            // A file system without the no-replace rename: a hard link
            // refuses an existing name just as well.
            if (::link(file.c_str(), target.c_str()) == 0) {
                if (::unlink(file.c_str()) != 0) return std::unexpected(Error::os(errno));
                return {};
            }
            e = errno;
        }
        if (e != EEXIST) return std::unexpected(Error::os(e));
    }
    return fail("too many unreadable lists kept aside already");
}

}  // namespace

std::vector<RecentProject> list_recents(const std::string& config_folder) {
    auto entries = read_list(join_path(config_folder, kRecentsFileName));
    if (!entries) return {};
    return existing(std::move(*entries));
}

Status remember_recent(const std::string& config_folder, const std::string& path, const std::string& name) {
    const std::string file = join_path(config_folder, kRecentsFileName);
    struct stat st;
    const bool stored = ::lstat(file.c_str(), &st) == 0;
    auto read = stored ? read_list(file) : std::optional<std::vector<RecentProject>>(std::vector<RecentProject>{});
    auto entries = read ? existing(std::move(*read)) : std::vector<RecentProject>{};

    std::string text = to_utf8_lossy(path);
    std::erase_if(entries, [&](const RecentProject& e) { return e.path == text; });
    entries.insert(entries.begin(), RecentProject{text, name, now_ms()});
    if (entries.size() > kMaxRecents) entries.resize(kMaxRecents);
    for (auto& e : entries) cut_utf8(e.name, kMaxRecentNameBytes);

    // The reader refuses a larger list as a whole: the oldest entries make
    // way, and a path that does not fit alone is not remembered at all.
    std::string bytes = json::to_pretty(entries);
    while (bytes.size() > kMaxRecentsFileBytes && entries.size() > 1) {
        entries.pop_back();
        bytes = json::to_pretty(entries);
    }
    if (bytes.size() > kMaxRecentsFileBytes) return fail("the project's path is too long for the recent list");

    std::error_code ec;
    std::filesystem::create_directories(config_folder, ec);
    if (ec) return Error::os(ec.value()).context("creating config directory");
    if (stored && !read) VQ_CHECK(keep_aside(file).context("keeping the unreadable recent list aside"));
    // Replaced through a temporary file: an interrupted write must not cost
    // the user the whole list.
    auto r = replace_file(file, bytes);
    if (!r) return std::move(r.error().error).context("writing recents");
    return {};
}

}  // namespace velquin::project
