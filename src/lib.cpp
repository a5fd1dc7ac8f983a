#include "lib.hpp"

#include <string>
#include <vector>

#include "async/runtime.hpp"
#include "services/backgrounds.hpp"
#include "commands/dispatcher.hpp"
#include "commands/hotkeys.hpp"
#include "commands/paths.hpp"
#include "base/diagnostics.hpp"
#include "encode/ffmpeg.hpp"
#include "base/log.hpp"
#include "base/file_safety.hpp"
#include "export/finishing.hpp"
#include "services/media_server.hpp"
#include "recorder/folder.hpp"
#include "persistence/settings.hpp"

namespace velquin {

namespace {

constexpr std::string_view kTarget = "velquin_lib";

// The stored settings (the defaults when there are none) switch the
// diagnostics log and the global hot keys.
void apply_saved_settings(commands::App& app, const std::string& dir) {
    AppSettings saved = settings::load(dir);
    diagnostics::set_enabled(dir, saved.diagnostics);
    commands::apply_hotkeys(app, saved.hotkeys_enabled);
}

}  // namespace

bool handle_call(commands::App& app, commands::Call&& call) {
    return commands::dispatch(commands::command_table(), app, std::move(call));
}

void setup_hook(commands::App& app) {
    if (auto dir = commands::config_dir(app)) apply_saved_settings(app, *dir);

    if (auto dir = commands::config_dir(app)) {
        if (auto r = backgrounds::materialize(*dir); !r) {
            log::warn(kTarget, "wallpaper materialize failed: " + err_str(r.error()));
        }
    }

    const auto ffmpeg = encode::locate_ffmpeg();
    // The hardware encoder probe takes a while: it runs now, in the
    // background, so that no recording start waits for it.
    if (ffmpeg) encode::start_h264_hardware_probe(*ffmpeg);

    // Recordings a crash interrupted are finished as a stop would have, in
    // the background: a long one takes a while to copy.
    if (auto root = commands::recordings_root(app); root && ffmpeg) {
        async::post_blocking([root = *root, ffmpeg = *ffmpeg] { (void)recorder::finish_interrupted(root, ffmpeg); });
    }

    // Work folders of exports whose program was killed: their guards never
    // ran. They hold a click track at most, so this is quick.
    (void)remove_abandoned_work_dirs(exporter::kWorkDirPrefix);

    std::vector<std::string> roots;
    if (auto dir = commands::config_dir(app)) roots.push_back(*dir);
    if (auto docs = app.shell.document_dir()) roots.push_back(*docs);
    if (auto home = app.shell.home_dir()) roots.push_back(*home);
    auto server = media_server::start(roots, app.media_grants);
    app.server = commands::MediaServerState{};
    if (server) {
        app.server.running = commands::MediaServerState::Running{server->port, server->token};
    } else {
        log::warn(kTarget, "media server failed to start: " + err_str(server.error()));
    }
}

}  // namespace velquin
