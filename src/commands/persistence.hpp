// The bodies of the persistence commands: project files, the recovery copy,
// the recent list, the settings, the diagnostics log's path and the cursor
// data of a recording. All run synchronously on the main thread; the files
// live where the page says (project files, cursor data) or in the
// application data folder (`config_dir`).
#pragma once

#include <string>

#include "../types/app_settings.hpp"
#include "../types/project_doc.hpp"
#include "app.hpp"
#include "call.hpp"

namespace velquin::commands {

Answer save_project(App& app, const std::string& path, const Project& project);
Answer load_project(App& app, const std::string& path);
// Never rejects: "[]" when the folder cannot be resolved.
Answer list_recent_projects(App& app);
// Rejects with the folder's text when it cannot be resolved.
Answer save_recovery(App& app, const Project& project);
// Never rejects: null when there is no usable copy.
Answer load_recovery(App& app);
// Never rejects.
Answer clear_recovery(App& app);

// Never rejects: the default settings when the folder cannot be resolved.
Answer get_settings(App& app);
// Stores the settings, then switches the diagnostics log and re-registers
// the hot keys (only after the file was written).
Status save_settings(App& app, const AppSettings& settings);
// The full path of "diagnostics.log"; the file need not exist.
Answer diagnostics_log_path(App& app);

// The recording's input track with every record and key written out.
Answer load_cursor_data(App& app, const std::string& path);

}  // namespace velquin::commands
