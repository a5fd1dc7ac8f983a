/*
 * Turns page requests into calls on the program's camera frame service. Each image request is
 * checked and passed to `app.camera_frames.add`. Only the request marked first resolves and
 * creates the recordings folder and names the work file; later frames pass an empty work path. The
 * finish writes into a folder checked by `camera_clip_folder` and runs the service's `finish` on
 * the blocking pool, while a discard passes straight through.
 */
#include "camera_frames.hpp"
#include "media.hpp"

#include <charconv>
#include <filesystem>

#include "base/fs_path.hpp"
#include "files.hpp"
#include "paths.hpp"

namespace velquin::commands {

namespace {

// Decimal digits only, no sign, no spaces.
std::optional<uint64_t> parse_ms(std::string_view text) {
    uint64_t value = 0;
    // Empty text and text longer than 12 digits are refused before parsing, so the value stays far
    // below the uint64_t limit.
    if (text.empty() || text.size() > 12) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so "120ms" reads 120 and is refused because `end`
    // is not at the text's end; "-5" or "+5" fails at once.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

Status append_camera_frame(App& app, const Request& request) {
    const Bytes* body = request.bytes();
    if (!body) return fail("expected a raw body");
    auto at_header = clean_header(request, "x-frame-ms");
    if (!at_header) return fail("missing x-frame-ms header");
    auto at_ms = parse_ms(*at_header);
    if (!at_ms) return fail("x-frame-ms must be a whole number of milliseconds");
    auto first_header = clean_header(request, "x-first");
    // Only the exact value "1" starts a clip; a missing, unclean or different value continues the
    // open one.
    const bool first = first_header && *first_header == "1";
    std::string work;
    if (first) {
        const std::string root = VQ_TRY(recordings_root(app));
        // The first recording of the program may not have made the folder yet.
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        if (ec) return std::unexpected(Error::os(ec.value()).context("creating the recordings folder"));
        // The work file gets a canonical path under the resolved root; for later frames `work`
        // stays empty.
        work = fs_path::join(VQ_TRY(fs_path::canonicalize(root)), kCameraWorkFile);
    }
    return app.camera_frames.add(work, body->data, *at_ms, first);
}

async::Task<Answer> finish_camera_frames(App& app, std::string dir, uint64_t duration_ms) {
    Result<std::string> folder = camera_clip_folder(app, dir);
    if (!folder) co_return Answer::reject(folder.error());
    services::CameraFrames* frames = &app.camera_frames;
    const std::string target = fs_path::join(*folder, "camera.mp4");
    // The lambda holds copies of the service pointer, duration and target, since it runs on the
    // pool after this coroutine suspends.
    auto work = [frames, duration_ms, target] { return frames->finish(duration_ms, target); };
    Result<std::string> path = co_await async::blocking(work);
    // The page plays the clip through the media server.
    if (path) grant_media(app, *path);
    // A failed finish grants nothing, and its error becomes the rejection.
    co_return Answer::from(path);
}

void discard_camera_frames(App& app) { app.camera_frames.discard(); }

}  // namespace velquin::commands
