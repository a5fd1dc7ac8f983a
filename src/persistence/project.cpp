#include "project.hpp"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs_util.hpp"
#include "json/value.hpp"
#include "recents.hpp"
#include "base/siphash.hpp"
#include "base/utf8.hpp"

namespace velquin::project {

namespace {

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Older files switch a film look or camera operator off with "enabled":
// false; the records have no such key, so the switch becomes intensity 0.
void migrate(json::Value& doc) {
    json::Object* top = doc.as_object();
    if (!top) return;
    for (const char* key : {"cameraOperator", "film"}) {
        auto it = top->find(key);
        if (it == top->end()) continue;
        json::Object* member = it->second.as_object();
        if (!member) continue;
        auto enabled = member->find("enabled");
        if (enabled == member->end()) continue;
        const bool* on = enabled->second.as_bool();
        if (!on || *on) continue;
        (*member)["intensity"] = json::Value(json::Number::real(0.0));
    }
}

Status check_version(uint32_t version) {
    if (version > kProjectFormatVersion) return fail("unsupported project version " + std::to_string(version));
    return {};
}

Status check_size(size_t bytes) {
    if (bytes <= kMaxProjectFileBytes) return {};
    return fail("the project is too large to save (" + std::to_string(bytes) + " bytes; a project file holds at most " +
                std::to_string(kMaxProjectFileBytes >> 20) + " MiB, the most this app reads back)");
}

// The document of a project file's text: migrated, version 2.
Result<Project> from_text(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc) return doc.error().to_error().context("parsing project file");
    migrate(*doc);
    auto project = json::read_value<Project>(*doc);
    if (!project) return project.error().to_error().context("parsing project file");
    if (project->version > kProjectFormatVersion) {
        return fail("project version " + std::to_string(project->version) + " is newer than this app supports");
    }
    project->version = kProjectFormatVersion;
    return std::move(*project);
}

}  // namespace

Result<Project> load(const std::string& path) {
    const std::string text =
        VQ_TRY(read_utf8_file(path, kMaxProjectFileBytes).context("reading project file " + to_utf8_lossy(path)));
    return from_text(text);
}

Status write_atomic(const std::string& path, std::string_view bytes) {
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return Error::os(ec.value()).context("creating project directory");
    }
    auto r = replace_file(path, bytes);
    if (!r) {
        const char* phrase =
            r.error().step == ReplaceStep::WriteTemp ? "writing project temp file" : "replacing project file";
        return std::move(r.error().error).context(phrase);
    }
    return {};
}

uint64_t recovery_hash(std::string_view bytes) {
    SipHasher13 h(0, 0);
    h.write_u64_le(bytes.size());
    h.write(bytes);
    return h.finish();
}

Status check_project_path(const std::string& path) {
    if (path.empty()) return fail("project path is empty");
    if (path[0] != '/') return fail("project path is not absolute: " + to_utf8_lossy(path));
    std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") {
        return fail("project path names no file: " + to_utf8_lossy(path));
    }
    return {};
}

Status save_file(const std::string& path, const Project& project, const std::optional<std::string>& config_folder) {
    VQ_CHECK(check_version(project.version));
    VQ_CHECK(check_project_path(path));
    Project copy = project;
    copy.version = kProjectFormatVersion;
    const std::string bytes = json::to_pretty(copy);
    // Never a file that `load` would refuse.
    VQ_CHECK(check_size(bytes.size()));
    VQ_CHECK(write_atomic(path, bytes));
    // The recent list is a convenience: the save stands whatever happens to it.
    if (config_folder) (void)remember_recent(*config_folder, path, project.name);
    return {};
}

Result<Project> open_file(const std::string& path, const std::optional<std::string>& config_folder) {
    VQ_CHECK(check_project_path(path));
    auto project = VQ_TRY(load(path));
    if (config_folder) (void)remember_recent(*config_folder, path, project.name);
    return project;
}

Status save_recovery(const std::string& config_folder, const Project& project) {
    std::string target = join_path(config_folder, kRecoveryFileName);
    VQ_CHECK(check_version(project.version));
    Project copy = project;
    copy.version = kProjectFormatVersion;
    std::string bytes = json::to_compact(copy);
    VQ_CHECK(check_size(bytes.size()));
    uint64_t hash = recovery_hash(bytes);
    // The page sends the project after every pause in editing; an unchanged
    // one is not written again while the copy is still there.
    if (hash == LAST_RECOVERY_HASH.load(std::memory_order_relaxed) && is_regular_file(target)) return {};
    VQ_CHECK(write_atomic(target, bytes));
    LAST_RECOVERY_HASH.store(hash, std::memory_order_relaxed);
    return {};
}

Result<std::optional<Project>> load_recovery(const std::string& config_folder) {
    std::string target = join_path(config_folder, kRecoveryFileName);
    if (!is_regular_file(target)) return std::nullopt;
    // A copy that cannot be read (too large, no UTF-8, no permission) is
    // unsaved work that would be lost without a word: that is said.
    const std::string text = VQ_TRY(
        read_utf8_file(target, kMaxProjectFileBytes).context("reading the recovery copy " + to_utf8_lossy(target)));
    // A copy that is no project stays on disk: the next save replaces it.
    auto project = from_text(text);
    if (!project) return std::nullopt;
    if (!is_regular_file(project->recording.video_path)) {
        ::unlink(target.c_str());
        return std::nullopt;
    }
    return std::optional<Project>(std::move(*project));
}

void clear_recovery(const std::string& config_folder) {
    std::string target = join_path(config_folder, kRecoveryFileName);
    ::unlink(target.c_str());
}

}  // namespace velquin::project
