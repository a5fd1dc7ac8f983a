#include "media.hpp"

#include <variant>

#include "types/command_records.hpp"

namespace velquin::commands {

Answer media_server_info(const App& app) {
    if (!app.server.running) return Answer::null();
    return Answer::value(MediaServerInfo{app.server.running->port, app.server.running->token});
}

void grant_media(const App& app, std::string_view path) {
    if (app.media_grants) app.media_grants->allow(path);
}

void grant_recording_media(const App& app, const RecordingMeta& meta) { grant_media(app, meta.video_path); }

void grant_project_media(const App& app, const Project& project) {
    grant_recording_media(app, project.recording);
    if (project.camera) grant_media(app, project.camera->path);
    if (project.audio.music) grant_media(app, project.audio.music->path);
    if (const auto* image = std::get_if<BackgroundStyle::Image>(&project.style.background.kind)) {
        grant_media(app, image->path);
    }
}

}  // namespace velquin::commands
