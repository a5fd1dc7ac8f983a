// Looking a program up along the PATH environment variable.
// Safe to call from any thread (reads the environment only).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// What an empty entry of PATH ("a::b", a leading or trailing colon) means.
enum class EmptyPathEntry { CurrentFolder, Skip };

// The first "<dir>/<name>" along PATH that is a regular file (symbolic links
// followed), in PATH's order. Nothing when PATH is unset or not valid UTF-8,
// or when no entry holds the program.
std::optional<std::string> find_in_path(std::string_view name, EmptyPathEntry empty);

}  // namespace velquin
