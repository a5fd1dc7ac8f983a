// Small file helpers shared by the modules that keep files.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace velquin {

// The whole file; a failure is the system's text ("No such file or
// directory (os error 2)").
Result<std::string> read_file(const std::string& path);

// The whole file, which must be valid UTF-8.
Result<std::string> read_utf8_file(const std::string& path);

// Creates or truncates the file and writes the bytes.
Status write_file(const std::string& path, std::string_view bytes);

}  // namespace velquin
