/*
 * Writes a 16-bit PCM WAV file through libsndfile on a descriptor it opens and owns itself. create
 * checks the channel count and rate, opens the file close-on-exec and hands the descriptor to the
 * library without giving up ownership. write passes whole frames straight through and keeps a
 * trailing partial frame in carry_ until a later call completes it. write_zeros feeds a static
 * zero block through write, and finalize updates the header, closes both handles and reports the
 * first error. Moves carry both handles and the pending samples, leaving the source with nothing
 * to close.
 */
#include "audio/wav_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>
#include <utility>

namespace velquin::audio {

namespace {

SNDFILE* as_sf(sf_private_tag* p) { return p; }

Error sf_failure(SNDFILE* file) { return Error(sf_strerror(file)); }

constexpr size_t kZeroChunk = 4096;
const int16_t kZeros[kZeroChunk] = {};

}  // namespace

Result<WavWriter> WavWriter::create(const std::string& path, uint16_t channels,
                                    uint32_t sample_rate, WavCreate mode) {
    // The upper bound is the size of carry_, which must hold a frame minus one sample.
    if (channels == 0 || channels > kMaxChannels)
        return fail("unsupported channel count " + std::to_string(channels));
    // Capped because SF_INFO.samplerate is an int.
    if (sample_rate == 0 || sample_rate > 0x7fffffff)
        return fail("unsupported sample rate " + std::to_string(sample_rate));
    // Opened here rather than by the library so the descriptor is
    // close-on-exec and never leaks into an ffmpeg child.
    const int how = mode == WavCreate::Exclusive ? O_EXCL : O_TRUNC;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | how | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(Error::os(errno));
    SF_INFO info{};
    info.samplerate = static_cast<int>(sample_rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    // The descriptor stays ours to close, after the library is done with it.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        Error e = sf_failure(nullptr);
        ::close(fd);
        return std::unexpected(std::move(e));
    }
    return WavWriter(file, fd, channels);
}

WavWriter::WavWriter(WavWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      fd_(std::exchange(other.fd_, -1)),
      channels_(other.channels_),
      carried_(std::exchange(other.carried_, 0)) {
    // carried_ already holds the moved count, so only the pending samples are copied.
    std::copy(other.carry_, other.carry_ + carried_, carry_);
}

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
    if (this != &other) {
        // This writer's own file is closed first, completing its header, before the other's
        // handles are taken over.
        close_quietly();
        file_ = std::exchange(other.file_, nullptr);
        fd_ = std::exchange(other.fd_, -1);
        channels_ = other.channels_;
        carried_ = std::exchange(other.carried_, 0);
        std::copy(other.carry_, other.carry_ + carried_, carry_);
    }
    return *this;
}

void WavWriter::close_quietly() {
    if (file_ != nullptr) sf_close(as_sf(std::exchange(file_, nullptr)));
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

WavWriter::~WavWriter() { close_quietly(); }

Status WavWriter::write(std::span<const int16_t> samples) {
    if (file_ == nullptr) return fail("wav file already closed");
    SNDFILE* sf = as_sf(file_);
    if (carried_ > 0) {
        // Example: with 2 channels and 1 sample carried, a write of 5 takes 1 and writes that
        // frame; the other 4 form 2 whole frames, and none are left over.
        const size_t take = std::min<size_t>(channels_ - carried_, samples.size());
        std::copy_n(samples.begin(), take, carry_ + carried_);
        carried_ = static_cast<uint16_t>(carried_ + take);
        samples = samples.subspan(take);
        // The frame is still incomplete, so nothing reaches the file and the call succeeds.
        if (carried_ < channels_) return {};
        carried_ = 0;
        if (sf_write_short(sf, carry_, channels_) != channels_)
            return std::unexpected(sf_failure(sf));
    }
    // Integer division rounds down to whole frames.
    const size_t whole = samples.size() / channels_ * channels_;
    if (whole > 0) {
        const sf_count_t n = sf_write_short(sf, samples.data(), static_cast<sf_count_t>(whole));
        if (n != static_cast<sf_count_t>(whole)) return std::unexpected(sf_failure(sf));
    }
    const size_t rest = samples.size() - whole;
    // rest is below channels_, so it fits in carry_.
    std::copy_n(samples.begin() + static_cast<ptrdiff_t>(whole), rest, carry_);
    carried_ = static_cast<uint16_t>(rest);
    return {};
}

Status WavWriter::write_zeros(uint64_t count) {
    while (count > 0) {
        // At most 4096 samples per pass; a count that is not a multiple of the channel count
        // leaves a carried partial frame, as in write.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, kZeroChunk));
        // The first failure ends the loop, and the chunks written before it stay in the file.
        VQ_CHECK(write(std::span<const int16_t>(kZeros, n)));
        count -= n;
    }
    return {};
}

Status WavWriter::finalize() && {
    if (file_ == nullptr) return fail("wav file already closed");
    SNDFILE* sf = as_sf(std::exchange(file_, nullptr));
    // A pending partial frame is dropped, so the file ends on a whole frame.
    carried_ = 0;
    sf_command(sf, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    // The error state and its message are read before sf_close frees the handle.
    const int before = sf_error(sf);
    Error error = sf_failure(sf);
    const int closed = sf_close(sf);
    // close() can report a delayed write error (NFS, a full disk).
    const int fd_closed = ::close(std::exchange(fd_, -1));
    // Saved at once, before any later call can overwrite errno.
    const int close_errno = errno;
    // Reported in order: the library's error from before closing, then sf_close's, then the
    // descriptor's.
    if (before != SF_ERR_NO_ERROR) return std::unexpected(std::move(error));
    if (closed != 0) return fail(sf_error_number(closed));
    // EINTR from close is not reported as a failure.
    if (fd_closed != 0 && close_errno != EINTR) return std::unexpected(Error::os(close_errno));
    return {};
}

}  // namespace velquin::audio
