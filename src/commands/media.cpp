#include "media.hpp"

#include <variant>

#include "base/fs_path.hpp"
#include "base/log.hpp"
#include "encode/ffmpeg.hpp"
#include "paths.hpp"
#include "services/media_kind.hpp"
#include "services/preview_media.hpp"
#include "types/command_records.hpp"

namespace velquin::commands {

Answer media_server_info(const App& app) {
    if (!app.server.running) return Answer::null();
    return Answer::value(MediaServerInfo{app.server.running->port, app.server.running->token});
}

async::Task<Answer> preview_media(App& app, std::string path) {
    auto canonical = fs_path::canonicalize(path);
    if (!canonical || !app.media_grants || !app.media_grants->allows(*canonical)) {
        co_return Answer::reject("the recording " + path + " is not one the program has opened");
    }
    auto ffmpeg = encode::locate_ffmpeg();
    if (!ffmpeg) co_return Answer::reject(std::string(encode::kFfmpegNotFound));
    auto dir = config_dir(app);
    if (!dir) co_return Answer::reject(err_str(dir.error()));
    auto work = [ffmpeg = *ffmpeg, recording = *canonical, cache = *dir + "/preview-media"] {
        return services::split_for_preview(ffmpeg, recording, cache);
    };
    auto split = co_await async::blocking(work);
    if (!split) co_return Answer::reject(err_str(split.error()));
    grant_media(app, split->picture_path);
    if (split->sound_path) grant_media(app, *split->sound_path);
    co_return Answer::value(*split);
}

void grant_media(const App& app, std::string_view path) {
    if (app.media_grants) app.media_grants->allow(path);
}

void grant_recording_media(const App& app, const RecordingMeta& meta) { grant_media(app, meta.video_path); }

namespace {

// A project is only text the page (or whoever wrote the file) chose: a path
// it names is granted only when the file there is media, so that a project
// naming a key or a document does not get it served. A refusal leaves the
// project as it is; the page just cannot load that file.
void grant_named_media(const App& app, const std::string& path) {
    if (path.empty()) return;
    if (media_server::is_media_file(path)) {
        grant_media(app, path);
    } else {
        log::debug("velquin_lib::commands", "not serving " + path + " that a project names: not a media file");
    }
}

}  // namespace

void grant_project_media(const App& app, const Project& project) {
    grant_named_media(app, project.recording.video_path);
    if (project.camera) grant_named_media(app, project.camera->path);
    if (project.audio.music) grant_named_media(app, project.audio.music->path);
    if (const auto* image = std::get_if<BackgroundStyle::Image>(&project.style.background.kind)) {
        grant_named_media(app, image->path);
    }
}

}  // namespace velquin::commands
