// The background store: the six built-in wallpapers written out into the
// "wallpapers" folder of the application data folder, and the user's images
// imported into its "backgrounds" folder. The folders are the whole truth:
// nothing is kept in memory and every listing reads them again. Main thread
// (setup hook and synchronous commands).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "types/command_records.hpp"

namespace velquin::backgrounds {

// The largest source file the import takes.
inline constexpr uint64_t kMaxImportBytes = uint64_t{64} << 20;

// Writes each built-in wallpaper whose file is missing or differs in size
// (the only test), creating the folder; gives the six presets in table order.
Result<std::vector<BackgroundPreset>> materialize(const std::string& data_dir);

// The imported images (any file with the extension png, jpg or jpeg in any
// letter case), newest first; nothing when the folder is missing.
std::vector<BackgroundPreset> list_custom(const std::string& data_dir);

// Copies a PNG or JPEG file into the "backgrounds" folder under its cleaned
// name and content tag; an image already stored under that name is not
// written again.
Result<BackgroundPreset> import(const std::string& data_dir, const std::string& source);

// Deletes one file inside the "backgrounds" folder; refuses every path that
// does not resolve to something inside it.
Status remove(const std::string& data_dir, const std::string& path);

// The stored name of a stem: ASCII letters, digits, space, "_" and "-" kept,
// every other character "_", trimmed, at most 40 characters, "image" when
// nothing is left.
std::string cleaned_name(std::string_view stem);

// Eight lower-case hexadecimal digits: the low 32 bits of SipHash-1-3 with
// the all-zero key over the bytes.
std::string content_tag(std::string_view bytes);

// The stem without one "-" + eight hexadecimal digits suffix (when the "-"
// is not the first character).
std::string_view display_name(std::string_view stem);

}  // namespace velquin::backgrounds
