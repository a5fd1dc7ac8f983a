/*
 * Wraps raw POSIX reads and writes in Status results carrying the errno text, and builds
 * replace_file on top. write_and_sync fills and flushes the temporary sibling, rename swaps it in,
 * and sync_parent_folder flushes the folder. TempFileGuard unlinks the temporary file on every
 * early return. It is released only once the rename has taken the name away.
 */
#include "fs_util.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "utf8.hpp"

namespace velquin {

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::os(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Status read_into(int fd, std::string& out) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::os(errno));
        }
        if (n == 0) return {};
        out.append(buf, static_cast<size_t>(n));
    }
}

Result<std::string> read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::os(errno));
    std::string out;
    Status read = read_into(fd, out);
    ::close(fd);
    if (!read) return std::unexpected(std::move(read.error()));
    return out;
}

Result<std::string> read_utf8_file(const std::string& path) {
    auto text = VQ_TRY(read_file(path));
    if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
    return text;
}

Status write_file(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(Error::os(errno));
    Status written = write_all(fd, bytes);
    if (!written) {
        ::close(fd);
        return written;
    }
    // A failing close is still reported, since close can carry an error from earlier writes.
    if (::close(fd) != 0) return std::unexpected(Error::os(errno));
    return {};
}

}  // namespace velquin

namespace velquin {

std::string join_path(std::string_view dir, std::string_view name) {
    std::string out(dir);
    // A slash is added only when dir lacks one. "a" or "a/" with "b" both give "a/b", and an empty
    // dir gives "/b".
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string replace_temp_path(const std::string& path) {
    // The process id in the suffix keeps two processes replacing the same file from sharing one
    // temporary name.
    return path + ".tmp-" + std::to_string(::getpid());
}

namespace {

// Removes the temporary file unless the rename took it over.
class TempFileGuard {
public:
    explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
    ~TempFileGuard() {
        // An empty path marks a released guard, so nothing is unlinked.
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void release() { path_.clear(); }

private:
    std::string path_;
};

Status write_and_sync(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(Error::os(errno));
    // Closes the descriptor before returning, so the fsync failure path does not leak it.
    auto fail_with = [fd](int e) {
        ::close(fd);
        return std::unexpected(Error::os(e));
    };
    if (Status written = write_all(fd, bytes); !written) {
        ::close(fd);
        return written;
    }
    // The contents must be on disk before the rename makes them the target's.
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return fail_with(errno);
    }
    if (::close(fd) != 0) return std::unexpected(Error::os(errno));
    return {};
}

// Makes a finished rename durable. Some file systems cannot flush a folder;
// the target already holds the new contents then, so nothing is reported.
void sync_parent_folder(const std::string& path) {
    auto slash = path.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/", and "/x/y/a.txt" gives "/x/y".
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Only interruptions are retried; any other failure is dropped.
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

}  // namespace

std::expected<void, ReplaceError> replace_file(const std::string& path, std::string_view bytes) {
    std::string temp = replace_temp_path(path);
    TempFileGuard guard(temp);
    if (auto r = write_and_sync(temp, bytes); !r) {
        return std::unexpected(ReplaceError{ReplaceStep::WriteTemp, std::move(r.error())});
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return std::unexpected(ReplaceError{ReplaceStep::Rename, Error::os(errno)});
    }
    // After the rename the temporary name no longer exists, so the guard must not unlink it. On a
    // rename failure it still does.
    guard.release();
    sync_parent_folder(path);
    return {};
}

}  // namespace velquin
