// WavWriter: one 16-bit PCM WAV file being written (libsndfile underneath).
// The header is written when the file is created and its size fields are
// completed by `finalize`, or on destruction when a track is dropped without
// being finished.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"

struct sf_private_tag;

namespace velquin::audio {

// Whether `create` may replace a file already at the path. `Exclusive` makes
// a new file or fails ("File exists"), never following a symbolic link there.
enum class WavCreate { Replace, Exclusive };

class WavWriter {
public:
    // Creates (or replaces) the file: RIFF WAVE, signed 16-bit little-endian
    // PCM, interleaved, with the given channel count and rate.
    static Result<WavWriter> create(const std::string& path, uint16_t channels,
                                    uint32_t sample_rate,
                                    WavCreate mode = WavCreate::Replace);

    WavWriter(WavWriter&& other) noexcept;
    WavWriter& operator=(WavWriter&& other) noexcept;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    // Completes the header and closes the file; errors are ignored here.
    ~WavWriter();

    // Appends interleaved samples (a trailing partial frame included). Does
    // not allocate.
    Status write(std::span<const int16_t> samples);
    // Appends `count` zero samples. Does not allocate.
    Status write_zeros(uint64_t count);

    // Completes the header's size fields and closes the file.
    Status finalize() &&;

private:
    WavWriter(sf_private_tag* file, int fd, uint16_t channels)
        : file_(file), fd_(fd), channels_(channels) {}
    void close_quietly();

    sf_private_tag* file_ = nullptr;
    int fd_ = -1;
    uint16_t channels_ = 1;
    // libsndfile writes whole frames only; a trailing partial frame waits here
    // for the rest of its samples from the next write. A partial frame still
    // waiting at the end is left out, so the file always holds whole frames.
    static constexpr uint16_t kMaxChannels = 256;
    int16_t carry_[kMaxChannels] = {};
    uint16_t carried_ = 0;
};

}  // namespace velquin::audio
