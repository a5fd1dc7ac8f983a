// The loopback media server: a minimal HTTP/1.1 server on 127.0.0.1 that
// lets the page load local media files by URL, with single byte ranges.
//
// URL form: "/" + token + "/" + the percent-encoded absolute path of the
// file. Only GET and HEAD; one request per connection, closed after the
// reply; only regular files inside the root folders given at start, and of
// those only the files the program has handed to the page (`Grants`): the
// token alone does not open any other file of the user.
//
// Threads: `start` runs on the main thread (setup hook) and starts the
// detached listener "media-server", which starts one detached "media-conn"
// per connection (at most kMaxConnections at a time). Each connection holds
// its own copies of the token and the roots; the only thing the threads
// share is the table of slots, under its lock.
//
// Slow clients cannot shut the page out: the whole request head must arrive
// within kHeadDeadline of the accept, and when every slot is taken a new
// client takes the slot of the connection that has waited longest for its
// head (that connection is closed without a reply). Connections that are
// being answered keep their slots.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace velquin::media_server {

// The files the program has handed to the page: recordings, camera clips,
// wallpapers and imported backgrounds, the files the user chose in a dialog,
// the media an opened or saved project names. Keyed by canonical path; a
// path that cannot be resolved yet (the file is still to come) is kept as
// given when it is absolute and normal. Any thread.
class Grants {
public:
    // Lets the file at `path` be served; an empty or relative path is ignored.
    void allow(std::string_view path);
    // Whether the file whose canonical path is `canonical` may be served.
    bool allows(std::string_view canonical) const;
    size_t size() const;

    // The oldest grants give way beyond this many.
    static constexpr size_t kMax = 20000;

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> paths_;
    std::deque<std::string> order_;
};

struct Started {
    std::string token;  // 32 lower-case hexadecimal digits
    uint16_t port = 0;
};

// Fixed limits of the wire protocol.
inline constexpr size_t kMaxHead = 32768;
inline constexpr size_t kHeadBuffer = 8192;
inline constexpr size_t kCopyChunk = 65536;
inline constexpr int kReadTimeoutSecs = 15;
// The whole request head, from the accept to its blank line, however
// slowly it trickles in.
inline constexpr std::chrono::milliseconds kHeadDeadline{10000};
inline constexpr int kWriteTimeoutSecs = 30;
// Connections served at once.
inline constexpr int kMaxConnections = 64;

// The limits of one server; tests shorten them.
struct Limits {
    std::chrono::milliseconds head_deadline = kHeadDeadline;
    int max_connections = kMaxConnections;
};

// Binds 127.0.0.1 on a port the system chooses, draws the token, keeps the
// roots that can be made canonical (in order) and starts the listener.
// Fails with the system's error of the step that failed; nothing is left
// running then.
// Only the files in `grants` (looked up at each request) are ever served.
Result<Started> start(const std::vector<std::string>& roots, std::shared_ptr<const Grants> grants,
                      const Limits& limits = {});

// The canonical path of the regular file that `target` names under `token`,
// inside one of the (canonical) `roots` and granted; nothing otherwise.
std::optional<std::string> resolve(std::string_view target, std::string_view token,
                                   const std::vector<std::string>& roots, const Grants& grants);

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

// Serves one request on the connection (which the caller closes). A head
// that is not complete at `head_deadline` closes the connection without a
// reply; `head_read` is called once the head has been read, before the
// answer.
void handle_connection(int conn, const std::string& token, const std::vector<std::string>& roots,
                       const Grants& grants,
                       std::chrono::steady_clock::time_point head_deadline =
                           std::chrono::steady_clock::now() + kHeadDeadline,
                       const std::function<void()>& head_read = {});

}  // namespace velquin::media_server
