#include "cursor_data_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/fs_util.hpp"
#include "json/record.hpp"

namespace velquin::recorder {

namespace {

// A file descriptor closed on every path, and an 8 KiB buffer in front of it.
class BufferedFile {
public:
    static constexpr size_t kCapacity = 8192;

    explicit BufferedFile(int fd) : fd_(fd) {}
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    ~BufferedFile() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Buffers the bytes; a full buffer spills into the file.
    Status put(std::string_view bytes) {
        if (used_ + bytes.size() > kCapacity) {
            VQ_CHECK(flush());
            if (bytes.size() >= kCapacity) return write_all(fd_, bytes);
        }
        std::memcpy(buf_ + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return {};
    }

    Status flush() {
        Status s = write_all(fd_, std::string_view(buf_, used_));
        used_ = 0;
        return s;
    }

    Status close() {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return std::unexpected(Error::os(errno));
        return {};
    }

private:
    int fd_;
    size_t used_ = 0;
    char buf_[kCapacity];
};

template <class T>
Status put_array(BufferedFile& out, std::string_view key, const std::vector<T>& items) {
    std::string head;
    json::append_escaped(head, key);
    head += ":[";
    VQ_CHECK(out.put(head));
    bool first = true;
    for (const T& item : items) {
        if (!first) VQ_CHECK(out.put(","));
        first = false;
        VQ_CHECK(out.put(json::to_compact(item)));
    }
    return out.put("]");
}

// The record's keys in their declared order, each array element in its own
// compact form.
Status put_recording(BufferedFile& out, const CursorRecording& rec) {
    VQ_CHECK(out.put("{"));
    Status status;
    json::detail::for_each_field(json::RecordDecl<CursorRecording>::fields, [&](const auto& f, size_t i) {
        if (!status) return;
        if (i > 0) status = out.put(",");
        if (status) status = put_array(out, f.key, rec.*(f.member));
    });
    VQ_CHECK(status);
    return out.put("}");
}

}  // namespace

Status write_cursor_data(const std::string& path, const CursorRecording& recording) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(Error::os(errno).context("creating cursor data file"));
    BufferedFile out(fd);
    VQ_CHECK(put_recording(out, recording).context("serializing cursor data"));
    VQ_CHECK(out.flush().context("writing cursor data"));
    // A failed close can mean that the data never reached the disk.
    VQ_CHECK(out.close().context("writing cursor data"));
    return {};
}

}  // namespace velquin::recorder
