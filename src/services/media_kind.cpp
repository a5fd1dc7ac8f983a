#include "services/media_kind.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace velquin::media_server {

namespace {

bool starts_with(std::span<const uint8_t> head, std::string_view magic, size_t at = 0) {
    return head.size() >= at + magic.size() && std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// An ISO base media file (MP4, MOV, M4A) begins with a box: a 32-bit size
// (0: to the end, 1: a 64-bit size follows, else at least its 8-byte head)
// and a type. Newer files open with "ftyp"; older QuickTime files with their
// movie, data or padding box.
bool iso_box(std::span<const uint8_t> head) {
    if (head.size() < 8) return false;
    const uint32_t size = uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 | head[3];
    if (size != 0 && size != 1 && size < 8) return false;
    for (std::string_view type : {"ftyp", "moov", "mdat", "wide"}) {
        if (starts_with(head, type, 4)) return true;
    }
    return false;
}

// An MPEG audio frame (MP3) or an ADTS frame (AAC) without a tag before it:
// eleven set sync bits and a header whose fields hold no reserved values.
bool mpeg_audio_frame(std::span<const uint8_t> head) {
    if (head.size() < 3 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) return false;
    const unsigned layer = (head[1] >> 1) & 3;
    if (layer == 0) return (head[1] & 0xF6) == 0xF0 && ((head[2] >> 2) & 0xF) < 13;  // ADTS
    const unsigned version = (head[1] >> 3) & 3;
    const unsigned bitrate = head[2] >> 4;
    const unsigned rate = (head[2] >> 2) & 3;
    return version != 1 && bitrate != 15 && rate != 3;
}

}  // namespace

bool looks_like_media(std::span<const uint8_t> head) {
    if (iso_box(head)) return true;
    if (starts_with(head, "\x1A\x45\xDF\xA3")) return true;  // EBML: WebM, Matroska
    if (starts_with(head, "RIFF") && (starts_with(head, "WAVE", 8) || starts_with(head, "WEBP", 8))) return true;
    if (starts_with(head, "OggS") || starts_with(head, "fLaC")) return true;
    // An ID3 tag before MP3 frames: its major version (2 to 4), then a minor
    // version that is never 0xFF.
    if (starts_with(head, "ID3") && head.size() >= 5 && head[3] >= 2 && head[3] <= 4 && head[4] != 0xFF) return true;
    if (starts_with(head, "\x89PNG\r\n\x1A\n")) return true;
    if (starts_with(head, "\xFF\xD8\xFF")) return true;  // JPEG
    if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return true;
    return mpeg_audio_frame(head);
}

bool is_media_file(const std::string& path) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer, possibly
    // forever; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    std::array<uint8_t, kMediaHeadBytes> head{};
    size_t got = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (got < head.size()) {
            const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return looks_like_media(std::span<const uint8_t>(head.data(), got));
}

}  // namespace velquin::media_server
