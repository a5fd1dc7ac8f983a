/*
 * Each command resolves the application config folder through `config_dir` and hands it to the
 * backgrounds service. When the folder cannot be resolved, VQ_TRY returns that error unchanged and
 * the service is never called.
 */
#include "backgrounds.hpp"

#include "services/backgrounds.hpp"
#include "paths.hpp"

namespace velquin::commands {

Result<std::vector<BackgroundPreset>> list_background_presets(const App& app) {
    return backgrounds::materialize(VQ_TRY(config_dir(app)));
}

Result<std::vector<BackgroundPreset>> list_custom_backgrounds(const App& app) {
    return backgrounds::list_custom(VQ_TRY(config_dir(app)));
}

Result<BackgroundPreset> import_background_image(const App& app, const std::string& path) {
    return backgrounds::import(VQ_TRY(config_dir(app)), path);
}

Status remove_custom_background(const App& app, const std::string& path) {
    return backgrounds::remove(VQ_TRY(config_dir(app)), path);
}

}  // namespace velquin::commands
