// Small file helpers shared by the modules that keep files.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"

namespace velquin {

// Writes all of `bytes` to the descriptor, going on after short writes and
// interruptions; a failure is the system's text.
Status write_all(int fd, std::string_view bytes);

// Appends everything the descriptor gives until the end of its stream,
// retrying interruptions. On a read error `out` keeps what was read before it.
Status read_into(int fd, std::string& out);

// Caps on files that come from outside the program, by what they hold. A
// file above its cap is refused before it is read, so that a path that
// names something huge cannot take the program's memory.
//  - project file or recovery copy: pretty JSON of one document; hours of
//    captions with their words stay well below 10 MB;
//  - cursor data: compact JSON with up to 125 samples a second of about
//    60 bytes while the pointer moves, about 27 MB an hour, so the cap holds
//    some 19 hours of constant motion;
//  - the settings file and the recent list hold a few short records;
//  - a picture (background, frame tool source or camera image).
inline constexpr uint64_t kMaxProjectFileBytes = 64ull << 20;
inline constexpr uint64_t kMaxCursorFileBytes = 512ull << 20;
inline constexpr uint64_t kMaxConfigFileBytes = 4ull << 20;
inline constexpr uint64_t kMaxImageFileBytes = 256ull << 20;
// Any other file read whole.
inline constexpr uint64_t kMaxReadBytes = 1ull << 30;

// A read-only descriptor of a regular file, closed with the object.
class ReadableFile {
public:
    ReadableFile() = default;
    ReadableFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ReadableFile(ReadableFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    int fd() const { return fd_; }
    // The size when the file was opened.
    uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Opens a file that the user, a document or another program named, for
// reading, without ever waiting: the open does not block on a FIFO, and
// anything that is not a regular file (symbolic links are followed) is
// refused before a byte is read: "not a regular file: PATH"; a folder keeps
// the system's text ("Is a directory (os error 21)"). A regular file above
// `max_bytes` is refused with "file too large (N bytes, at most M): PATH".
// Any other failure is the system's text.
Result<ReadableFile> open_for_reading(const std::string& path, uint64_t max_bytes = kMaxReadBytes);

// The whole file, opened by `open_for_reading`; a file that grows past
// `max_bytes` while it is read is refused as too large.
Result<std::string> read_file(const std::string& path, uint64_t max_bytes = kMaxReadBytes);

// The whole file, which must be valid UTF-8.
Result<std::string> read_utf8_file(const std::string& path, uint64_t max_bytes = kMaxReadBytes);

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
// go to a new sibling "<name>.tmp-<pid>-<random>", created exclusively (a
// file or symbolic link already there is never opened, another random name
// is drawn), which is flushed to disk and then renamed onto the target; the
// folder is flushed after the rename. The temporary file never outlives a
// failure. The folder must exist.
std::expected<void, ReplaceError> replace_file(const std::string& path, std::string_view bytes);

// What every temporary sibling of `path` that `replace_file` writes begins
// with ("<path>.tmp-<pid>-"); a random suffix follows.
std::string replace_temp_prefix(const std::string& path);

}  // namespace velquin
