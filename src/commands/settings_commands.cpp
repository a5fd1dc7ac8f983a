/*
 * Implements the settings commands over the data folder. Reading falls back to the defaults,
 * saving applies diagnostics and hot keys afterwards, and the log path is built inside the folder.
 */
#include "base/diagnostics.hpp"
#include "base/fs_util.hpp"
#include "persistence/settings.hpp"
#include "base/utf8.hpp"
#include "hotkeys.hpp"
#include "paths.hpp"
#include "persistence.hpp"

namespace velquin::commands {

Answer get_settings(App& app) {
    auto dir = config_dir(app);
    return Answer::value(dir ? settings::load(*dir) : AppSettings{});
}

Status save_settings(App& app, const AppSettings& new_settings) {
    auto dir = VQ_TRY(config_dir(app));
    // A failed write returns here, so neither diagnostics nor hot keys change.
    VQ_CHECK(settings::save(dir, new_settings));
    // Applied on every successful save, changed or not.
    diagnostics::set_enabled(dir, new_settings.diagnostics);
    apply_hotkeys(app, new_settings.hotkeys_enabled);
    return {};
}

Answer diagnostics_log_path(App& app) {
    auto dir = config_dir(app);
    if (!dir) return Answer::reject(dir.error());
    return Answer::value(to_utf8_lossy(join_path(*dir, diagnostics::kLogFileName)));
}

}  // namespace velquin::commands
