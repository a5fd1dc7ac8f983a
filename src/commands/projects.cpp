/*
 * Implements the project commands: each resolves the data folder, calls the project persistence
 * layer and wraps the result as an Answer. Commands that tolerate an unresolved folder go through
 * data_folder, which drops the error. save_recovery calls config_dir directly so it can reject
 * with the shell's text. Every project that is saved or answered is first handed to
 * grant_project_media.
 */
#include <optional>

#include "base/log.hpp"
#include "persistence/project.hpp"
#include "persistence/recents.hpp"
#include "media.hpp"
#include "paths.hpp"
#include "persistence.hpp"

namespace velquin::commands {

namespace {

// The folder of the recent list and the recovery copy, when it resolves.
std::optional<std::string> data_folder(const App& app) {
    auto dir = config_dir(app);
    if (!dir) return std::nullopt;
    return std::move(*dir);
}

}  // namespace

Answer save_project(App& app, const std::string& path, const Project& project) {
    grant_project_media(app, project);
    return Answer::from(project::save_file(path, project, data_folder(app)));
}

Answer load_project(App& app, const std::string& path) {
    auto project = project::open_file(path, data_folder(app));
    // Media is granted only for a project that opened; a failure is answered as its error.
    if (project) grant_project_media(app, *project);
    return Answer::from(project);
}

Answer list_recent_projects(App& app) {
    auto dir = data_folder(app);
    if (!dir) return Answer::json_text("[]");
    return Answer::value(project::list_recents(*dir));
}

Answer save_recovery(App& app, const Project& project) {
    auto dir = config_dir(app);
    if (!dir) return Answer::reject(dir.error());
    grant_project_media(app, project);
    return Answer::from(project::save_recovery(*dir, project));
}

Answer load_recovery(App& app) {
    auto dir = data_folder(app);
    if (!dir) return Answer::null();
    auto project = project::load_recovery(*dir);
    // A failed read is logged as a warning and rejected; a read that found no copy (an empty
    // optional) answers null below.
    if (!project) {
        log::warn("velquin_lib::commands", err_str(project.error()));
        return Answer::reject(project.error());
    }
    if (!*project) return Answer::null();
    grant_project_media(app, **project);
    return Answer::value(**project);
}

Answer clear_recovery(App& app) {
    if (auto dir = data_folder(app)) project::clear_recovery(*dir);
    return Answer::null();
}

}  // namespace velquin::commands
