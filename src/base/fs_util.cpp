#include "fs_util.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

std::unexpected<Error> too_large(uint64_t size, uint64_t max_bytes, const std::string& path) {
    return fail("file too large (" + std::to_string(size) + " bytes, at most " + std::to_string(max_bytes) +
                "): " + to_utf8_lossy(path));
}

}  // namespace

Result<ReadableFile> open_for_reading(const std::string& path, uint64_t max_bytes) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer, possibly
    // forever; the type is only known once the file is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(Error::os(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return std::unexpected(Error::os(e));
    }
    ReadableFile file(fd, st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0);
    if (S_ISDIR(st.st_mode)) return std::unexpected(Error::os(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file: " + to_utf8_lossy(path));
    if (file.size() > max_bytes) return too_large(file.size(), max_bytes, path);
    // Reads of a regular file never wait anyway; the flag goes so that the
    // descriptor behaves like any other.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(Error::os(errno));
    return file;
}

Result<std::string> read_file(const std::string& path, uint64_t max_bytes) {
    const ReadableFile file = VQ_TRY(open_for_reading(path, max_bytes));
    std::string out;
    out.reserve(static_cast<size_t>(file.size()));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(file.fd(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::os(errno));
        }
        if (n == 0) return out;
        if (out.size() + static_cast<size_t>(n) > max_bytes) {
            return too_large(out.size() + static_cast<size_t>(n), max_bytes, path);
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

Result<std::string> read_utf8_file(const std::string& path, uint64_t max_bytes) {
    auto text = VQ_TRY(read_file(path, max_bytes));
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
    if (::close(fd) != 0) return std::unexpected(Error::os(errno));
    return {};
}

}  // namespace velquin

namespace velquin {

std::string join_path(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string replace_temp_prefix(const std::string& path) {
    return path + ".tmp-" + std::to_string(::getpid()) + "-";
}

namespace {

// Removes the temporary file unless the rename took it over.
class TempFileGuard {
public:
    explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
    ~TempFileGuard() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void release() { path_.clear(); }

private:
    std::string path_;
};

// Eight letters or digits from the system's entropy source: a name that no
// one can plant a file or a link at in advance.
std::string random_suffix() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[8];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // No entropy source: the clock and a counter still make a name
            // that exclusive creation protects.
            static unsigned counter = 0;
            const unsigned long mix = static_cast<unsigned long>(::time(nullptr)) * 2654435761u + ++counter;
            for (size_t i = got; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (i * 5));
            got = sizeof bytes;
        }
    }
    std::string out;
    for (unsigned char b : bytes) out += kChars[b % (sizeof kChars - 1)];
    return out;
}

// Creates a new temporary sibling of `path` for writing. O_EXCL makes the
// create fail on anything already at the name, a symbolic link included, so
// the write can only ever land in a file this call made.
Result<std::pair<int, std::string>> create_temp(const std::string& path) {
    const std::string prefix = replace_temp_prefix(path);
    for (int attempt = 0;; ++attempt) {
        std::string name = prefix + random_suffix();
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return std::pair{fd, std::move(name)};
        if (errno != EEXIST || attempt >= 99) return std::unexpected(Error::os(errno));
    }
}

Status write_and_sync(int fd, std::string_view bytes) {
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
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

}  // namespace

std::expected<void, ReplaceError> replace_file(const std::string& path, std::string_view bytes) {
    auto created = create_temp(path);
    if (!created) return std::unexpected(ReplaceError{ReplaceStep::WriteTemp, std::move(created.error())});
    auto [fd, temp] = std::move(*created);
    TempFileGuard guard(temp);
    if (auto r = write_and_sync(fd, bytes); !r) {
        return std::unexpected(ReplaceError{ReplaceStep::WriteTemp, std::move(r.error())});
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return std::unexpected(ReplaceError{ReplaceStep::Rename, Error::os(errno)});
    }
    guard.release();
    sync_parent_folder(path);
    return {};
}

}  // namespace velquin
