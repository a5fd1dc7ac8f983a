#include "recents.hpp"

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

#include "base/fs_util.hpp"
#include "json/codec.hpp"
#include "base/utf8.hpp"

namespace velquin::project {

namespace {

uint64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<RecentProject> list_recents(const std::string& config_folder) {
    auto text = read_utf8_file(join_path(config_folder, kRecentsFileName), kMaxConfigFileBytes);
    if (!text) return {};
    auto entries = json::read_stream<std::vector<RecentProject>>(*text);
    if (!entries) return {};
    std::vector<RecentProject> out;
    for (auto& e : *entries) {
        if (is_regular_file(e.path)) out.push_back(std::move(e));
    }
    return out;
}

Status remember_recent(const std::string& config_folder, const std::string& path, const std::string& name) {
    auto entries = list_recents(config_folder);
    std::string text = to_utf8_lossy(path);
    std::erase_if(entries, [&](const RecentProject& e) { return e.path == text; });
    entries.insert(entries.begin(), RecentProject{text, name, now_ms()});
    if (entries.size() > kMaxRecents) entries.resize(kMaxRecents);

    std::error_code ec;
    std::filesystem::create_directories(config_folder, ec);
    if (ec) return Error::os(ec.value()).context("creating config directory");
    // Replaced through a temporary file: an interrupted write must not cost
    // the user the whole list.
    auto r = replace_file(join_path(config_folder, kRecentsFileName), json::to_pretty(entries));
    if (!r) return std::move(r.error().error).context("writing recents");
    return {};
}

}  // namespace velquin::project
