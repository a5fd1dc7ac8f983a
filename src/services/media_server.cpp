#include "media_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/diagnostics.hpp"
#include "encode/process.hpp"
#include "base/fs_path.hpp"
#include "base/fs_util.hpp"
#include "base/unicode_space.hpp"
#include "base/utf8.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"

namespace velquin::media_server {

namespace {

using encode::UniqueFd;

// ------------------------------------------------------------ text helpers

std::string_view trim_end(std::string_view s) {
    // Strips trailing white space one character at a time, as `detail::space_before` measures it;
    // a count of zero means the end holds no more space.
    while (!s.empty()) {
        size_t n = detail::space_before(s, s.size());
        if (n == 0) break;
        s.remove_suffix(n);
    }
    return s;
}


// An unsigned 64-bit decimal: digits with an optional leading "+"; nothing
// for anything else (empty, a sign alone, white space, overflow).
std::optional<uint64_t> parse_u64(std::string_view s) {
    // A lone "+" leaves an empty string, which the next line refuses.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Refuses before `v * 10 + d` can wrap: with v = 1844674407370955161 and d = 6,
        // (UINT64_MAX - 6) / 10 is 1844674407370955160, so 18446744073709551616 is refused while
        // ...615 with d = 5 passes.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Equal strings of equal length, every byte pair looked at.
bool token_matches(std::string_view given, std::string_view token) {
    if (given.size() != token.size()) return false;
    // Differences are ORed over every byte instead of returning at the first mismatch, so the time
    // taken does not depend on where the strings differ.
    unsigned char diff = 0;
    for (size_t i = 0; i < token.size(); ++i) {
        diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return diff == 0;
}

// ------------------------------------------------------------- socket I/O

Status send_all(int conn, std::string_view bytes) {
    size_t done = 0;
    // `send` may take only part of the bytes; the loop resends from `done` until all are out,
    // retrying an interrupted call.
    while (done < bytes.size()) {
        // MSG_NOSIGNAL: a client that has gone away is an error, never a signal.
        ssize_t n = ::send(conn, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::os(errno));
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

// Reads the request head line by line through one buffer, stopping for good
// after kMaxHead bytes or at the head's deadline.
class HeadReader {
public:
    HeadReader(int conn, std::chrono::steady_clock::time_point deadline) : conn_(conn), deadline_(deadline) {}

    // One line with its line break; false on a read error, at the deadline,
    // at the end of the stream or at the head limit before a line break.
    bool read_line(std::string& line) {
        line.clear();
        for (;;) {
            // The buffer is used up: refill it, unless the head has already reached `kMaxHead`
            // bytes.
            if (pos_ == len_) {
                if (consumed_ >= kMaxHead) return false;
                // Asks for no more than the head's remaining budget, so `consumed_` never exceeds
                // `kMaxHead` however the bytes arrive.
                size_t want = std::min(buf_.size(), kMaxHead - consumed_);
                ssize_t n = receive(want);
                if (n <= 0) return false;
                consumed_ += static_cast<size_t>(n);
                pos_ = 0;
                len_ = static_cast<size_t>(n);
            }
            const char* start = buf_.data() + pos_;
            // Looks for the break only in the bytes not yet handed out, from `pos_` to `len_`.
            const void* nl = std::memchr(start, '\n', len_ - pos_);
            if (nl) {
                // The taken length includes the '\n'; the rest stays in the buffer for the next
                // call.
                size_t take = static_cast<size_t>(static_cast<const char*>(nl) - start) + 1;
                line.append(start, take);
                pos_ += take;
                return true;
            }
            // No break in this chunk: the line continues into the next read, so one line may span
            // several refills.
            line.append(start, len_ - pos_);
            pos_ = len_;
        }
    }

private:
    // Waits for bytes no longer than the deadline allows (a client that
    // sends one byte now and then gets no fresh time-out per read).
    ssize_t receive(size_t want) {
        for (;;) {
            // Rounded up, so 0.4 ms left becomes a 1 ms wait rather than a 0 that would end the
            // head early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) return -1;
            pollfd p{conn_, POLLIN, 0};
            // Each wait is capped at 60 s; the loop then recomputes what is left, so a long
            // deadline is still kept in full.
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
            if (ready < 0 && errno != EINTR) return -1;
            // A wait that timed out or was interrupted goes round again; the deadline check above
            // ends it.
            if (ready <= 0) continue;
            // Non-blocking, so a read that finds nothing after `poll` goes back to waiting instead
            // of blocking past the deadline.
            const ssize_t n = ::recv(conn_, buf_.data(), want, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // 0 at the end of the stream, -1 on any other error; both end `read_line`.
            return n;
        }
    }

    int conn_;
    std::chrono::steady_clock::time_point deadline_;
    std::array<char, kHeadBuffer> buf_{};
    // Next unread byte in `buf_`; `len_` is how many bytes the last read put there.
    size_t pos_ = 0;
    size_t len_ = 0;
    // Bytes received for this head so far, checked against `kMaxHead`.
    size_t consumed_ = 0;
};

// ------------------------------------------------------------- the threads

// The connections being served, oldest first. A connection still reading
// its head can be cut off (shut down, which ends its reads at once) to make
// room for a new client; the table holds its descriptor only until the
// connection's thread has left it, which happens before the descriptor is
// closed, so a cut never reaches a reused descriptor.
class Slots {
public:
    // At least one slot, so `take` can always make room.
    explicit Slots(int max) : max_(std::max(max, 1)) {}

    // A slot for the connection `fd`, made free when needed: the connection
    // that has waited longest for its head is cut off, one at a time; when
    // every slot is being answered, this waits for one to end.
    uint64_t take(int fd) {
        std::unique_lock lock(mutex_);
        while (entries_.size() >= static_cast<size_t>(max_)) {
            // Only one connection is cut at a time: while a cut one has not yet released its slot,
            // `take` just waits.
            const bool cut_pending = std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.cut; });
            if (!cut_pending) {
                // `entries_` keeps the order of `take`, so the first still reading its head is the
                // one that has waited longest.
                auto oldest = std::find_if(entries_.begin(), entries_.end(),
                                           [](const Entry& e) { return e.reading_head; });
                if (oldest != entries_.end()) {
                    ::shutdown(oldest->fd, SHUT_RDWR);
                    oldest->cut = true;
                }
            }
            // Woken by `release`; the loop rechecks, so a wake that frees nothing simply waits
            // again. When every connection is being answered, nothing is cut and this waits for
            // one to end.
            freed_.wait(lock);
        }
        // A new connection starts as reading its head, the only state in which it can be cut.
        entries_.push_back(Entry{next_id_, fd, true, false});
        // Ids only grow, so a released id is never matched again by a late `head_read`.
        return next_id_++;
    }

    // The head is read: the connection is being answered and keeps its slot.
    void head_read(uint64_t id) {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) {
            if (e.id == id) e.reading_head = false;
        }
    }

    // Called before the connection's descriptor is closed.
    void release(uint64_t id) {
        {
            std::lock_guard lock(mutex_);
            std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
        }
        // Notifies after unlocking so a woken `take` can take the mutex at once.
        freed_.notify_all();
    }

private:
    struct Entry {
        uint64_t id;
        int fd;
        // Still reading the head: may be cut for a new client.
        bool reading_head;
        // Already shut down and waiting to release; blocks further cuts.
        bool cut;
    };

    const int max_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Entry> entries_;
    uint64_t next_id_ = 0;
};

// State one server shares between its accept thread and its connection threads, each holding a
// `shared_ptr` to it, so it lives until the last of them ends.
struct Listener {
    explicit Listener(const Limits& limits) : head_deadline(limits.head_deadline), slots(limits.max_connections) {}
    UniqueFd socket;
    std::string token;
    std::vector<std::string> roots;
    std::shared_ptr<const Grants> grants;
    std::chrono::milliseconds head_deadline;
    Slots slots;
    // Set by `stop_all` before the socket is shut down, so a failing accept can tell a stop from a
    // passing error.
    std::atomic<bool> stopped{false};
};

// Every listener that was started, for stop_all.
std::mutex g_listeners_mutex;
// Weak, so this list keeps no listener alive; `stop_all` uses those still held by a thread.
std::vector<std::weak_ptr<Listener>> g_listeners;

bool out_of_resources(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

void listen_forever(std::shared_ptr<Listener> listener) {
    for (;;) {
        // SOCK_CLOEXEC keeps the connection's descriptor from being inherited by a program started
        // with exec.
        int fd = ::accept4(listener->socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (listener->stopped.load()) return;
            // Out of descriptors or memory the pending connection stays in
            // the queue: wait a little instead of spinning on it.
            if (out_of_resources(errno)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Any other failure is retried at once.
            continue;
        }
        // The head deadline starts at the accept, so time spent waiting for a slot counts against
        // it.
        const auto deadline = std::chrono::steady_clock::now() + listener->head_deadline;
        // May block this thread, and with it new accepts, until a slot frees.
        const uint64_t slot = listener->slots.take(fd);
        // The connection's slot is given back after a panic too.
        auto started = Thread::start_detached("media-conn", [fd, slot, deadline, listener] {
            UniqueFd conn(fd);
            diagnostics::catch_panic("thread media-conn", [&] {
                // The callback moves the connection out of the cuttable state once its head is
                // read.
                handle_connection(conn.get(), listener->token, listener->roots, *listener->grants, deadline,
                                  [&] { listener->slots.head_read(slot); });
            });
            // Release comes before the descriptor is closed, as `Slots` requires, so a cut never
            // reaches a reused descriptor.
            listener->slots.release(slot);
            conn.reset();
        });
        // The thread did not start: the lambda never runs, so the slot and the descriptor are
        // given back here.
        if (!started) {
            listener->slots.release(slot);
            ::close(fd);
        }
    }
}

// Two lowercase digits per byte, high half first: 16 bytes give 32 characters.
std::string hex(const unsigned char* bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

}  // namespace

// ------------------------------------------------------------------ public

void Grants::allow(std::string_view path) {
    // Only absolute paths are granted; anything else is ignored.
    if (path.empty() || path[0] != '/') return;
    std::string key;
    // An existing path is stored in canonical form, the form `resolve` looks it up by.
    if (auto canonical = fs_path::canonicalize(std::string(path))) {
        key = std::move(*canonical);
    } else {
        // Not there yet: kept as given, when nothing in it could lead elsewhere.
        key = std::string(path);
        if (key.find("/./") != std::string::npos || key.find("/../") != std::string::npos ||
            key.ends_with("/.") || key.ends_with("/..") || key.find("//") != std::string::npos ||
            key.find('\0') != std::string::npos) {
            return;
        }
    }
    std::lock_guard lock(mutex_);
    // A duplicate is ignored and keeps its first place in `order_`; a repeat grant does not renew
    // it.
    if (!paths_.insert(key).second) return;
    order_.push_back(std::move(key));
    // Over `kMax` grants, the oldest are forgotten first.
    while (order_.size() > kMax) {
        paths_.erase(order_.front());
        order_.pop_front();
    }
}

// An exact string match: the caller must pass the canonical path.
bool Grants::allows(std::string_view canonical) const {
    std::lock_guard lock(mutex_);
    return paths_.contains(std::string(canonical));
}

size_t Grants::size() const {
    std::lock_guard lock(mutex_);
    return paths_.size();
}

Result<Started> start(const std::vector<std::string>& roots, std::shared_ptr<const Grants> grants,
                      const Limits& limits) {
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) return std::unexpected(Error::os(errno));
    int on = 1;
    if (::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return std::unexpected(Error::os(errno));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port, read back by `getsockname` below.
    addr.sin_port = 0;
    // Bound to loopback only, so only this machine can connect.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return std::unexpected(Error::os(errno));
    }
    if (::listen(sock.get(), 128) != 0) return std::unexpected(Error::os(errno));
    socklen_t len = sizeof addr;
    if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return std::unexpected(Error::os(errno));
    }
    Started started;
    started.port = ntohs(addr.sin_port);

    unsigned char random[16];
    size_t got = 0;
    while (got < sizeof random) {
        // `getrandom` may return fewer bytes than asked; the loop fills the rest.
        ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::os(errno));
        }
        got += static_cast<size_t>(n);
    }
    started.token = hex(random, sizeof random);

    auto listener = std::make_shared<Listener>(limits);
    // A root that cannot be canonicalized is dropped; with no roots left, `resolve` finds nothing.
    for (const auto& root : roots) {
        if (auto canonical = fs_path::canonicalize(root)) listener->roots.push_back(std::move(*canonical));
    }
    listener->token = started.token;
    // Without grants an empty set is used, which allows no path, so every request gets 404.
    listener->grants = grants ? std::move(grants) : std::make_shared<const Grants>();
    listener->socket = std::move(sock);
    {
        std::lock_guard lock(g_listeners_mutex);
        // Registered before the accept thread starts, so `stop_all` can reach it from then on.
        g_listeners.push_back(listener);
    }
    VQ_CHECK(Thread::start_detached("media-server", [listener] { listen_forever(listener); }));
    return started;
}

void stop_all() {
    std::lock_guard lock(g_listeners_mutex);
    for (auto& weak : g_listeners) {
        if (auto listener = weak.lock()) {
            // The flag is set before the shutdown, so the accept that fails next sees it and
            // returns.
            listener->stopped.store(true);
            // Wakes the accept call, which then fails and ends the listener.
            ::shutdown(listener->socket.get(), SHUT_RDWR);
        }
    }
    // Connections already accepted keep their listener through their own pointers and run to their
    // end.
    g_listeners.clear();
}

std::optional<std::string> resolve(std::string_view target, std::string_view token,
                                   const std::vector<std::string>& roots, const Grants& grants) {
    // Query and fragment are cut before decoding, so an encoded "?" stays part of the file name.
    auto cut = target.find_first_of("?#");
    if (cut != std::string_view::npos) target = target.substr(0, cut);
    if (target.empty() || target[0] != '/') return std::nullopt;
    // The target is "/<token>/<encoded absolute path>": "/t0k/%2Fm%2Fa.mp4?x=1" gives the token
    // "t0k" and the path "/m/a.mp4".
    std::string_view rest = target.substr(1);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    if (!token_matches(rest.substr(0, slash), token)) return std::nullopt;
    std::string decoded = fs_path::percent_decode(rest.substr(slash + 1));
    if (!is_valid_utf8(decoded)) return std::nullopt;
    if (decoded.empty() || decoded[0] != '/') return std::nullopt;
    // canonicalize refuses a decoded NUL, which would otherwise cut the path.
    auto canonical = fs_path::canonicalize(decoded);
    if (!canonical) return std::nullopt;
    struct stat st;
    // Only a regular file is served; a directory, FIFO or device is refused.
    if (::stat(canonical->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // All three checks must pass: a regular file, granted by its canonical path, and inside one of
    // the roots.
    if (!grants.allows(*canonical)) return std::nullopt;
    for (const auto& root : roots) {
        if (fs_path::is_within(*canonical, root)) return std::move(*canonical);
    }
    return std::nullopt;
}

std::string_view content_type(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"mp4", "video/mp4"},        {"m4v", "video/mp4"},   {"mov", "video/quicktime"}, {"mkv", "video/x-matroska"},
        {"webm", "video/webm"},      {"m4a", "audio/mp4"},   {"mp3", "audio/mpeg"},      {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},        {"oga", "audio/ogg"},   {"aac", "audio/aac"},       {"flac", "audio/flac"},
        {"png", "image/png"},        {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
        {"webp", "image/webp"},
    };
    std::string_view name = fs_path::file_name(path);
    // Chosen by extension alone, ignoring ASCII case ("A.MP4" gives video/mp4); no or an unknown
    // extension gives a generic byte stream.
    if (fs_path::has_extension(name)) {
        std::string_view ext = fs_path::extension(name);
        for (const auto& [e, type] : kTypes) {
            if (velquin::text::equal_ignore_ascii_case(ext, e)) return type;
        }
    }
    return "application/octet-stream";
}

RangeAnswer decide_range(std::optional<std::string_view> range, uint64_t total) {
    using Kind = RangeAnswer::Kind;
    const RangeAnswer whole{Kind::Whole, 0, 0};
    const RangeAnswer unsatisfiable{Kind::Unsatisfiable, 0, 0};
    // No header or another unit: the whole file.
    if (!range || !range->starts_with("bytes=")) return whole;
    std::string_view spec = range->substr(6);
    // Several ranges are not split into parts; the whole file is sent instead.
    if (spec.find(',') != std::string_view::npos) return whole;
    spec = trim_unicode_space(spec);
    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    std::string_view first = spec.substr(0, dash);
    std::string_view last = spec.substr(dash + 1);
    if (first.empty() && last.empty()) return whole;
    // A suffix range: "bytes=-500" of 1000 bytes gives 500..999, and "bytes=-5000" gives 0..999.
    if (first.empty()) {
        auto n = parse_u64(last);
        if (!n) return whole;
        // An empty file or a zero-length suffix has no bytes to send: 416.
        if (total == 0 || *n == 0) return unsatisfiable;
        return {Kind::Partial, *n > total ? 0 : total - *n, total - 1};
    }
    auto s = parse_u64(first);
    // An open range: "bytes=200-" of 1000 bytes gives 200..999; a start at or past the end gives
    // 416.
    if (last.empty()) {
        if (!s) return whole;
        if (*s >= total) return unsatisfiable;
        return {Kind::Partial, *s, total - 1};
    }
    auto e = parse_u64(last);
    // Unreadable numbers or a start past the end number are ignored as if no range were asked.
    if (!s || !e || *s > *e) return whole;
    if (*s >= total) return unsatisfiable;
    // The end is clamped to the last byte: "bytes=0-5000" of 1000 bytes gives 0..999.
    return {Kind::Partial, *s, std::min(*e, total - 1)};
}

void respond_status(int conn, std::string_view status,
                    std::optional<std::pair<std::string_view, std::string_view>> extra) {
    std::string head = "HTTP/1.1 ";
    head += status;
    head += "\r\n";
    if (extra) {
        head += extra->first;
        head += ": ";
        head += extra->second;
        head += "\r\n";
    }
    // Every such answer has an empty body and closes the connection; a send failure is ignored
    // since nothing follows it.
    head += "content-length: 0\r\naccess-control-allow-origin: *\r\nconnection: close\r\n\r\n";
    (void)send_all(conn, head);
}

Status copy_n(int file, int conn, uint64_t n) {
    std::vector<char> buf(kCopyChunk);
    // Copies in chunks of `kCopyChunk`; an end of file before `n` bytes ends the copy without an
    // error.
    while (n > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(n, buf.size()));
        ssize_t got = ::read(file, buf.data(), want);
        if (got < 0) return std::unexpected(Error::os(errno));
        if (got == 0) return {};
        VQ_CHECK(send_all(conn, std::string_view(buf.data(), static_cast<size_t>(got))));
        n -= static_cast<uint64_t>(got);
    }
    return {};
}

void serve_file(int conn, const std::string& path, bool head, std::optional<std::string_view> range) {
    // Opened without waiting: what was a regular file when the target was
    // resolved may have been replaced by a FIFO since.
    auto opened = open_for_reading(path, std::numeric_limits<uint64_t>::max());
    if (!opened) {
        respond_status(conn, "404 Not Found");
        return;
    }
    const ReadableFile file = std::move(*opened);
    // The size is that of the file actually opened, not of the one `resolve` checked.
    const uint64_t total = file.size();
    const std::string type(content_type(path));
    RangeAnswer answer = decide_range(range, total);
    uint64_t length = total;
    std::string reply;
    switch (answer.kind) {
        case RangeAnswer::Kind::Unsatisfiable: {
            std::string value = "bytes */" + std::to_string(total);
            respond_status(conn, "416 Range Not Satisfiable", std::pair<std::string_view, std::string_view>(
                                                                   "content-range", value));
            return;
        }
        case RangeAnswer::Kind::Partial:
            // The file is read from the range's first byte.
            if (::lseek(file.fd(), static_cast<off_t>(answer.start), SEEK_SET) < 0) {
                respond_status(conn, "500 Internal Server Error");
                return;
            }
            // Both ends are included: 200..999 gives 800 bytes.
            length = answer.end - answer.start + 1;
            reply = "HTTP/1.1 206 Partial Content\r\ncontent-type: " + type +
                    "\r\ncontent-length: " + std::to_string(length) + "\r\ncontent-range: bytes " +
                    std::to_string(answer.start) + "-" + std::to_string(answer.end) + "/" + std::to_string(total) +
                    "\r\naccept-ranges: bytes\r\naccess-control-allow-origin: *\r\nconnection: close\r\n\r\n";
            break;
        case RangeAnswer::Kind::Whole:
            reply = "HTTP/1.1 200 OK\r\ncontent-type: " + type + "\r\ncontent-length: " + std::to_string(total) +
                    "\r\naccept-ranges: bytes\r\naccess-control-allow-origin: *\r\nconnection: close\r\n\r\n";
            break;
    }
    // If the head cannot be sent, the body is not tried.
    if (!send_all(conn, reply)) return;
    // HEAD gets the same head, its content-length included, and no body.
    if (!head) (void)copy_n(file.fd(), conn, length);
}

void handle_connection(int conn, const std::string& token, const std::vector<std::string>& roots,
                       const Grants& grants,
                       std::chrono::steady_clock::time_point head_deadline,
                       const std::function<void()>& head_read) {
    // These time-outs bound each read and send on the socket, so a client that stops reading
    // cannot hold a thread forever in `send_all`.
    timeval rt{kReadTimeoutSecs, 0};
    timeval wt{kWriteTimeoutSecs, 0};
    (void)::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &rt, sizeof rt);
    (void)::setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &wt, sizeof wt);

    HeadReader reader(conn, head_deadline);
    std::string line;
    // The request line must be valid UTF-8; anything else closes the connection without an answer.
    if (!reader.read_line(line) || !is_valid_utf8(line)) return;
    auto parts = split_unicode_space(line);
    // Method and target are the first two words; the protocol version is not checked.
    if (parts.size() < 2) return;
    const std::string method(parts[0]);
    const std::string target(parts[1]);

    std::optional<std::string> range;
    for (;;) {
        if (!reader.read_line(line) || !is_valid_utf8(line)) return;
        // The blank line ("\r\n") ends the head.
        if (trim_end(line).empty()) break;
        auto colon = line.find(':');
        // A header line without a colon is skipped.
        if (colon == std::string::npos) continue;
        // The header name is matched ignoring ASCII case; when several Range lines come, the last
        // one wins.
        if (velquin::text::equal_ignore_ascii_case(std::string_view(line).substr(0, colon), "range")) {
            range = std::string(trim_unicode_space(std::string_view(line).substr(colon + 1)));
        }
    }

    // From here on the connection cannot be cut to make room for another.
    if (head_read) head_read();
    // The method is matched case-sensitively; any other, "get" included, gets 405 with the allowed
    // methods.
    if (method == "GET" || method == "HEAD") {
        auto path = resolve(target, token, roots, grants);
        if (!path) {
            respond_status(conn, "404 Not Found");
            return;
        }
        serve_file(conn, *path, method == "HEAD", range ? std::optional<std::string_view>(*range) : std::nullopt);
        return;
    }
    respond_status(conn, "405 Method Not Allowed", std::pair<std::string_view, std::string_view>("allow", "GET, HEAD"));
}

}  // namespace velquin::media_server
