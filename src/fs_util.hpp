// Small file helpers shared by the modules that keep files.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velquin {

// Writes all of `bytes` to the descriptor, going on after short writes and
// interruptions; a failure is the system's text.
Status write_all(int fd, std::string_view bytes);

// Appends everything the descriptor gives until the end of its stream,
// retrying interruptions. On a read error `out` keeps what was read before it.
Status read_into(int fd, std::string& out);

// The whole file; a failure is the system's text ("No such file or
// directory (os error 2)").
Result<std::string> read_file(const std::string& path);

// The whole file, which must be valid UTF-8.
Result<std::string> read_utf8_file(const std::string& path);

// Creates or truncates the file and writes the bytes.
Status write_file(const std::string& path, std::string_view bytes);

// `dir` and `name` joined by one slash.
std::string join_path(std::string_view dir, std::string_view name);

// The step of `replace_file` that failed.
enum class ReplaceStep {
    // Creating, writing or flushing the temporary file.
    WriteTemp,
    // Renaming it onto the target.
    Rename,
};

struct ReplaceError {
    ReplaceStep step;
    Error error;  // the system's text
};

// Replaces the file at `path` with exactly `bytes` so that a crash at any
// moment leaves either the old or the new contents, never a mix: the bytes
// go to the sibling "<name>.tmp-<pid>", which is flushed to disk and then
// renamed onto the target; the folder is flushed after the rename. The
// temporary file never outlives a failure. The folder must exist.
std::expected<void, ReplaceError> replace_file(const std::string& path, std::string_view bytes);

// The temporary sibling that `replace_file` writes for `path`.
std::string replace_temp_path(const std::string& path);

}  // namespace velquin
