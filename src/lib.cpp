#include "lib.hpp"

#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/paths.hpp"
#include "log.hpp"

namespace velquin {

namespace {

constexpr std::string_view kTarget = "velquin_lib";

// The settings file is read by the persistence module; until it lands the
// program starts with nothing applied (diagnostics off, no hot keys).
void apply_saved_settings(commands::App&, const std::string&) {}

// The built-in wallpapers come with the background store.
Status materialize_wallpapers(const std::string&) { return {}; }

// The loopback media server comes with the application services.
Result<commands::MediaServerState::Running> start_media_server(const std::vector<std::string>&) {
    return fail("not available yet");
}

}  // namespace

bool handle_call(commands::App& app, commands::Call&& call) {
    return commands::dispatch(commands::command_table(), app, std::move(call));
}

void setup_hook(commands::App& app) {
    if (auto dir = commands::config_dir(app)) apply_saved_settings(app, *dir);

    if (auto dir = commands::config_dir(app)) {
        if (auto r = materialize_wallpapers(*dir); !r) {
            log::warn(kTarget, "wallpaper materialize failed: " + err_str(r.error()));
        }
    }

    std::vector<std::string> roots;
    if (auto dir = commands::config_dir(app)) roots.push_back(*dir);
    if (auto docs = app.shell.document_dir()) roots.push_back(*docs);
    if (auto home = app.shell.home_dir()) roots.push_back(*home);
    auto server = start_media_server(roots);
    if (!server) log::warn(kTarget, "media server failed to start: " + err_str(server.error()));
    app.server = commands::MediaServerState{server ? std::optional(*server) : std::nullopt};
}

}  // namespace velquin
