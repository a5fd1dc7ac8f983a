// The background store's commands, over the application data folder.
// Main thread (synchronous commands).
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "../types/command_records.hpp"
#include "app.hpp"

namespace velquin::commands {

// Writes the built-in wallpapers that are missing or changed and lists them.
Result<std::vector<BackgroundPreset>> list_background_presets(const App& app);
Result<std::vector<BackgroundPreset>> list_custom_backgrounds(const App& app);
Result<BackgroundPreset> import_background_image(const App& app, const std::string& path);
Status remove_custom_background(const App& app, const std::string& path);

}  // namespace velquin::commands
