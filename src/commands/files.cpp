/*
 * Backs the file commands that reach the disk and the desktop. Camera uploads resolve their folder
 * through `camera_clip_folder`, which canonicalizes both the recordings root and the named folder
 * and refuses anything outside. `append_camera_file` then writes the chunk with plain POSIX calls,
 * truncating on the first chunk and appending afterwards. `clean_header` filters every header
 * these requests read. The clipboard and reveal commands check or resolve the path before handing
 * it to the shell.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/fs_path.hpp"
#include "base/fs_util.hpp"
#include "base/log.hpp"
#include "base/media_path.hpp"
#include "base/utf8.hpp"
#include "paths.hpp"

namespace velquin::commands {

namespace {

constexpr std::string_view kTarget = "velquin_lib::commands";

}  // namespace

Result<std::string> camera_clip_folder(const App& app, const std::string& folder) {
    const std::string root = VQ_TRY(recordings_root(app));
    const std::string canonical_root = VQ_TRY(fs_path::canonicalize(root));
    const std::string canonical = VQ_TRY(fs_path::canonicalize(folder));
    // Both sides are canonical, so `..` segments and links in the named path are resolved before
    // the containment test.
    if (!fs_path::is_within(canonical, canonical_root)) {
        return fail("camera clip must live inside the recordings folder");
    }
    return canonical;
}

Result<std::string> camera_clip_folder(const App& app, const Request& request) {
    auto dir_header = clean_header(request, "x-recording-dir");
    if (!dir_header) return fail("missing x-recording-dir header");
    // Percent-encoding lets a folder name with non-ASCII bytes pass `clean_header`, which accepts
    // only visible ASCII and tabs.
    return camera_clip_folder(app, to_utf8_lossy(fs_path::percent_decode(*dir_header)));
}

// A header value counts only when every byte is visible ASCII or a tab.
std::optional<std::string_view> clean_header(const Request& request, std::string_view name) {
    auto value = request.header(name);
    if (!value) return std::nullopt;
    for (unsigned char c : *value) {
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
    }
    return value;
}

Result<std::string> append_camera_file(const App& app, const Request& request) {
    const Bytes* body = request.bytes();
    if (!body) return fail("expected a raw body");
    if (body->data.size() > kMaxCameraChunk) return fail("camera clip chunk is larger than 64 MiB");

    auto ext_header = clean_header(request, "x-camera-ext");
    // Any value other than exactly "mp4", including a missing or unclean header, writes
    // "camera.webm".
    const std::string_view ext = ext_header && *ext_header == "mp4" ? "mp4" : "webm";
    auto first_header = clean_header(request, "x-first");
    const bool first = first_header && *first_header == "1";
    const std::string canonical = VQ_TRY(camera_clip_folder(app, request));

    const std::string file = fs_path::join(canonical, "camera." + std::string(ext));
    // A link planted under the clip's name is not followed: the clip is
    // written into the recording folder or not at all.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (first ? O_TRUNC : O_APPEND);
    int fd = ::open(file.c_str(), flags, 0666);
    if (fd < 0) return std::unexpected(Error::os(errno));
    Status written = write_all(fd, body->data);
    // The descriptor is closed before the write's result is checked, so a failed write does not
    // leave it open. A close error is reported only when the write succeeded.
    int close_errno = ::close(fd) == 0 ? 0 : errno;
    VQ_CHECK(written);
    if (close_errno != 0) return std::unexpected(Error::os(close_errno));
    return fs_path::to_text(file);
}

bool file_exists(const std::string& path) {
    // A path with an embedded NUL would be cut short when passed as a C string, so it counts as
    // absent.
    return path.find('\0') == std::string::npos && is_regular_file(path);
}

Status copy_file_to_clipboard(App& app, const std::string& path) {
    struct stat st;
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail("file not found");
    }
    // The clipboard names the file as given (a link stays a link), made
    // absolute for the file's URI.
    std::filesystem::path absolute = path;
    if (absolute.is_relative()) {
        std::error_code ec;
        // A relative path is joined to the process's current directory; lexically_normal then
        // drops `.` and `..` segments without touching the disk.
        absolute = std::filesystem::current_path(ec) / absolute;
        if (ec) return std::unexpected(Error::os(ec.value()));
    }
    return app.shell.copy_file_to_clipboard(absolute.lexically_normal().string());
}

Status reveal_in_folder(App& app, const std::string& path) {
    const std::string canonical = VQ_TRY(fs_path::canonicalize(path));
    // A failure to show is only logged; once canonicalize succeeded the command succeeds.
    if (auto shown = app.shell.reveal_in_folder(canonical); !shown) {
        log::warn(kTarget, "could not reveal " + fs_path::to_text(canonical) + ": " + err_str(shown.error()));
    }
    return {};
}

}  // namespace velquin::commands
