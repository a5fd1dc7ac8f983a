#include "fs_util.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "utf8.hpp"

namespace velquin {

Result<std::string> read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::os(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return std::unexpected(Error::os(e));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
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
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return std::unexpected(Error::os(e));
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return std::unexpected(Error::os(errno));
    return {};
}

}  // namespace velquin
