#include "settings.hpp"

#include <filesystem>

#include "base/fs_util.hpp"
#include "json/codec.hpp"

namespace velquin::settings {

AppSettings load(const std::string& config_folder) {
    auto text = read_utf8_file(join_path(config_folder, kFileName), kMaxConfigFileBytes);
    if (!text) return AppSettings{};
    auto read = json::read_stream<AppSettings>(*text);
    if (!read) return AppSettings{};
    return *read;
}

Status save(const std::string& config_folder, const AppSettings& settings) {
    std::error_code ec;
    std::filesystem::create_directories(config_folder, ec);
    if (ec) return Error::os(ec.value()).context("creating config directory");
    // Replaced through a temporary file: a crash mid-write must not leave a
    // truncated file, which would reset every setting at the next start.
    auto r = replace_file(join_path(config_folder, kFileName), json::to_pretty(settings));
    if (!r) return std::move(r.error().error).context("writing settings");
    return {};
}

}  // namespace velquin::settings
