/*
 * Lists and deletes recordings under the recordings folder. Listing reads the folder's entries and
 * keeps each subfolder (links followed) that holds a regular "recording.mp4". It then sorts them
 * newest first by the entry's own modification time. Deleting canonicalizes the target and refuses
 * the root itself and anything outside it. It gathers the preview cache's copies of the folder's
 * files, removes the folder through descriptors without following links, then unlinks the copies
 * whose source files are gone.
 */
#include "library.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <filesystem>
#include <utility>

#include "services/preview_media.hpp"
#include "services/recording_sizes.hpp"
#include "base/fs_path.hpp"
#include "paths.hpp"

namespace velquin::commands {

namespace {

uint64_t millis_since_epoch(const struct timespec& t) {
    // Times before 1970 give 0. For example, tv_sec 2 and tv_nsec 345678901 give 2000 + 345 = 2345
    // ms.
    if (t.tv_sec < 0) return 0;
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// Removes everything inside the folder open at `fd` (taken over and closed),
// depth first, never following a link.
Status remove_contents(int fd) {
    // On success the DIR stream owns `fd` and closedir closes it; on failure it must be closed
    // here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int e = errno;
        ::close(fd);
        return std::unexpected(Error::os(e));
    }
    Status result;
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // Each entry is examined and removed relative to the open folder's descriptor, not by a
        // full path rebuilt from names.
        int dfd = ::dirfd(dir);
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished after readdir listed it is skipped, not an error.
            if (errno == ENOENT) continue;
            result = std::unexpected(Error::os(errno));
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_DIRECTORY and O_NOFOLLOW make the open fail if the entry became a link or a file
            // after fstatat.
            int sub = ::openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                result = std::unexpected(Error::os(errno));
                break;
            }
            // The recursive call takes over `sub` and closes it, so the walk holds one open folder
            // per level of depth.
            if (auto r = remove_contents(sub); !r) {
                result = std::move(r);
                break;
            }
            if (::unlinkat(dfd, e->d_name, AT_REMOVEDIR) != 0) {
                result = std::unexpected(Error::os(errno));
                break;
            }
        } else if (::unlinkat(dfd, e->d_name, 0) != 0 && errno != ENOENT) {
            result = std::unexpected(Error::os(errno));
            break;
        }
        errno = 0;
    }
    ::closedir(dir);
    // The first failure stops the walk; entries already removed stay removed.
    return result;
}

// Deletes the folder and everything in it; a path that is no folder (or a
// link) is refused with the system's text and nothing is deleted.
Status remove_dir_all(const std::string& path) {
    // O_NOFOLLOW makes a link at `path` itself fail to open, so a linked folder is refused rather
    // than its target emptied.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::os(errno));
    VQ_CHECK(remove_contents(fd));
    // rmdir runs only once the contents are gone; it fails if an entry appeared in the meantime.
    if (::rmdir(path.c_str()) != 0) return std::unexpected(Error::os(errno));
    return {};
}

// The preview's copies of every file in the folder (links are not followed:
// a linked file outlives the folder), each with the file it copies.
std::vector<std::pair<std::string, std::string>> preview_copies_in(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    // Iteration stops at the first error; copies found up to then are still returned.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        // is_regular_file follows links, so the symlink test comes first to skip linked files.
        if (it->is_symlink(entry_ec) || !it->is_regular_file(entry_ec)) continue;
        const std::string file = it->path().string();
        for (auto& name : services::preview_copy_names(file)) out.emplace_back(file, std::move(name));
    }
    return out;
}

}  // namespace

Result<std::vector<RecordingAsset>> list_recording_assets(const App& app) {
    const std::string root = VQ_TRY(recordings_root(app));
    std::vector<RecordingAsset> assets;
    DIR* dir = ::opendir(root.c_str());
    // A recordings folder that cannot be opened gives an empty list, not an error.
    if (!dir) return assets;
    while (struct dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const std::string entry = fs_path::join(root, e->d_name);
        struct stat st;
        // stat follows links, so a linked folder or a linked video still counts.
        if (::stat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const std::string video = fs_path::join(entry, "recording.mp4");
        if (::stat(video.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        RecordingAsset a;
        // lstat reads the entry's own time, which is the link's time for a linked folder.
        if (::lstat(entry.c_str(), &st) == 0) a.modified_ms = millis_since_epoch(st.st_mtim);
        a.dir = fs_path::to_text(entry);
        a.video_path = fs_path::to_text(video);
        a.size_bytes = services::dir_size(entry);
        assets.push_back(std::move(a));
    }
    ::closedir(dir);
    // Descending by time: an entry at 3000 ms sorts before one at 1000 ms.
    std::stable_sort(assets.begin(), assets.end(),
                     [](const RecordingAsset& a, const RecordingAsset& b) { return a.modified_ms > b.modified_ms; });
    return assets;
}

Status delete_recording_asset(const App& app, const std::string& dir) {
    const std::string root = VQ_TRY(recordings_root(app));
    const std::string canonical_root =
        VQ_TRY(fs_path::canonicalize(root).context("recordings folder does not exist"));
    const std::string target = VQ_TRY(fs_path::canonicalize(dir).context("recording not found"));
    // The root is compared separately so the recordings folder itself is never deleted.
    if (target == canonical_root || !fs_path::is_within(target, canonical_root)) {
        return fail("refusing to delete outside the recordings folder");
    }
    // The preview's copies are as large as the recording: they go with it.
    // Their names depend on the files' sizes and times, read before the
    // files are gone.
    const auto copies = preview_copies_in(target);
    // A failed removal is kept rather than returned at once, so cache copies of files that were
    // deleted still get cleaned.
    Status removed = remove_dir_all(target).context("deleting recording");
    // Without a config folder the cache is left untouched, and the removal's own result is still
    // returned.
    if (auto data = config_dir(app)) {
        const std::string cache = fs_path::join(*data, "preview-media");
        for (const auto& [file, name] : copies) {
            struct stat st;
            // A copy is unlinked only when its source is gone, so after a partial removal the
            // copies of surviving files remain.
            if (::lstat(file.c_str(), &st) != 0) ::unlink(fs_path::join(cache, name).c_str());
        }
    }
    return removed;
}

}  // namespace velquin::commands
