// The loopback media server: a minimal HTTP/1.1 server on 127.0.0.1 that
// lets the page load local media files by URL, with single byte ranges.
//
// URL form: "/" + token + "/" + the percent-encoded absolute path of the
// file. Only GET and HEAD; one request per connection, closed after the
// reply; only regular files inside the root folders given at start.
//
// Threads: `start` runs on the main thread (setup hook) and starts the
// detached listener "media-server", which starts one detached "media-conn"
// per connection (at most kMaxConnections at a time). The threads share
// nothing mutable: each holds its own copies of the token and the roots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace velquin::media_server {

struct Started {
    std::string token;  // 32 lower-case hexadecimal digits
    uint16_t port = 0;
};

// Fixed limits of the wire protocol.
inline constexpr size_t kMaxHead = 32768;
inline constexpr size_t kHeadBuffer = 8192;
inline constexpr size_t kCopyChunk = 65536;
inline constexpr int kReadTimeoutSecs = 15;
inline constexpr int kWriteTimeoutSecs = 30;
// Connections served at once; further ones wait in the listen backlog.
inline constexpr int kMaxConnections = 64;

// Binds 127.0.0.1 on a port the system chooses, draws the token, keeps the
// roots that can be made canonical (in order) and starts the listener.
// Fails with the system's error of the step that failed; nothing is left
// running then.
Result<Started> start(const std::vector<std::string>& roots);

// The canonical path of the regular file that `target` names under `token`
// and inside one of the (canonical) `roots`; nothing otherwise.
std::optional<std::string> resolve(std::string_view target, std::string_view token,
                                   const std::vector<std::string>& roots);

// Closes the listening socket of every server that `start` started: later
// connections are refused; requests being served finish on their own. Used
// when the program shuts down.
void stop_all();

// The content type for a file name, by its extension (ASCII case ignored).
std::string_view content_type(std::string_view path);

// What the range header asks of a file of `total` bytes.
struct RangeAnswer {
    enum class Kind { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
    uint64_t start = 0;
    uint64_t end = 0;  // inclusive
};
RangeAnswer decide_range(std::optional<std::string_view> range, uint64_t total);

// Writes a reply without body: the status line, the optional extra header,
// "content-length: 0" and the fixed headers. A write error is ignored.
void respond_status(int conn, std::string_view status,
                    std::optional<std::pair<std::string_view, std::string_view>> extra = std::nullopt);

// Writes the whole reply for the file (200, 206, 416, or 404/500 when the
// file cannot be opened or sought).
void serve_file(int conn, const std::string& path, bool head, std::optional<std::string_view> range);

// Copies at most `n` bytes from the file to the connection in chunks of
// kCopyChunk; a short file ends the copy early with success.
Status copy_n(int file, int conn, uint64_t n);

// Serves one request on the connection (which the caller closes).
void handle_connection(int conn, const std::string& token, const std::vector<std::string>& roots);

}  // namespace velquin::media_server
