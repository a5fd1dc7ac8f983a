// The settings file ("settings.json" in the application data folder), read
// at start and by `get_settings`, written by `save_settings`. Main thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "types/app_settings.hpp"

namespace velquin::settings {

inline constexpr std::string_view kFileName = "settings.json";

// The stored settings, or the whole default record when the file is missing,
// unreadable or not exactly one valid record (a single bad or repeated key
// is enough). Never fails, logs nothing and never touches the file.
AppSettings load(const std::string& config_folder);

// Creates the folder and replaces the file with the pretty form: "creating
// config directory" or "writing settings" over the system's text. The file
// is replaced whole, so a failed write keeps the previous settings.
Status save(const std::string& config_folder, const AppSettings& settings);

}  // namespace velquin::settings
