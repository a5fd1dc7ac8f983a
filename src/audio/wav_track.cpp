/*
 * Turns each buffer an input stream delivers into 16-bit samples and writes them to the track's
 * shared writer slot, keeping the file's frame count in step with the recording clock. The
 * callback from make_data_callback drops buffers while the clock is paused. It converts F32 and
 * U16 samples into a reused vector, passes I16 through as is, and hands the result to
 * WavSink::write. The sink decides on leading silence, padding or skipping, then calls
 * write_samples or write_silence, which take the slot's mutex. A failed write leaves its errno in
 * the slot for the recorder thread.
 */
#include "audio/wav_track.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sndfile.h>
#include <unistd.h>

#include "base/log.hpp"

namespace velquin::audio {

namespace {

constexpr std::string_view kTarget = "velquin_lib::audio";

// Nearest integer, halves away from zero, saturated into u64 (negative → 0).
uint64_t round_count(double v) {
    const double r = std::round(v);
    // One test covers negative, zero and NaN, since every comparison with NaN is false.
    if (!(r > 0)) return 0;
    // 2^64 is exact in a double; casting anything at or above it would be undefined, so it
    // saturates instead.
    if (r >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(r);
}

// Keeps the first failure's system error.
void note_failure(WriterSlot& slot) {
    int expected = 0;
    // The exchange only replaces 0, so later failures never overwrite the first code; EIO stands
    // in when the library left errno at 0.
    slot.failed_errno.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
}

}  // namespace

void write_samples(WriterSlot& slot, std::span<const int16_t> samples) {
    if (samples.empty()) return;
    std::lock_guard lock(slot.mutex);
    if (!slot.writer) return;
    // Cleared so that note_failure sees only an error set by this write, not one left over from
    // earlier.
    errno = 0;
    if (!slot.writer->write(samples)) note_failure(slot);
}

void write_silence(WriterSlot& slot, uint64_t count) {
    if (count == 0) return;
    std::lock_guard lock(slot.mutex);
    if (!slot.writer) return;
    errno = 0;
    if (!slot.writer->write_zeros(count)) note_failure(slot);
}

void WavSink::write(std::span<const int16_t> samples) {
    const uint64_t ch = channels_ == 0 ? 1 : channels_;
    const uint64_t n = samples.size();
    const uint64_t frames = n / ch;
    const double rate = static_cast<double>(rate_);
    const double e = clock_->elapsed_secs();

    if (!started_) {
        started_ = true;
        // The buffer's last frame lands at the moment it is handled; the time
        // between the clock's zero and its first frame becomes silence.
        const uint64_t lead =
            round_count(rate * std::max(0.0, e - static_cast<double>(frames) / rate));
        if (lead > 0) {
            write_silence(*writer_, lead * ch);
            frames_written_ += lead;
        }
        write_samples(*writer_, samples);
        frames_written_ += frames;
        return;
    }

    // Frames the clock says are due minus frames the file will hold after this buffer. Example:
    // rate 48000 (tolerance 2400), e = 10.1 s, 480000 written, 480 in the buffer gives drift =
    // 484800 − 480480 = 4320, so 4320 silent frames go in first.
    const double drift = e * rate - static_cast<double>(frames_written_ + frames);
    const double tolerance = rate * 0.05;
    if (drift > tolerance) {
        const uint64_t k = round_count(drift);
        write_silence(*writer_, k * ch);
        frames_written_ += k;
        write_samples(*writer_, samples);
        frames_written_ += frames;
    } else if (drift < -tolerance) {
        // Capped at the buffer's frames so the subspan stays inside it; a larger lead drops the
        // whole buffer, and the following buffers keep catching up.
        const uint64_t skip = std::min(round_count(-drift), frames);
        write_samples(*writer_, samples.subspan(skip * ch));
        // This equals frames − skip, since skip × ch never exceeds n.
        frames_written_ += (n - skip * ch) / ch;
    } else {
        write_samples(*writer_, samples);
        frames_written_ += frames;
    }
}

int16_t sample_from_f32(float s) {
    if (std::isnan(s)) return 0;
    // In single precision, as the samples come.
    const float c = std::clamp(s, -1.0f, 1.0f);
    // Truncation toward zero: 0.5 gives 16383, and −1 gives −32767, so −32768 never comes from a
    // float.
    return static_cast<int16_t>(std::trunc(c * 32767.0f));
}

int16_t sample_from_u16(uint16_t s) {
    // Offset binary: 0 gives −32768, 32768 gives 0 and 65535 gives 32767.
    return static_cast<int16_t>(static_cast<int32_t>(s) - 32768);
}

namespace {

// Converting callbacks keep their buffer next to the sink: cleared and
// refilled per buffer, grown only past the largest buffer seen.
template <class Sample, int16_t (*Convert)(Sample)>
struct ConvertingInput {
    WavSink sink;
    std::vector<int16_t> converted;
    void operator()(const void* data, size_t bytes) {
        // A dropped buffer does not advance frames_written_, and the clock is stopped too, so
        // resuming causes no drift.
        if (sink.clock().is_paused()) return;
        // Bytes of a trailing partial sample are ignored.
        const size_t n = bytes / sizeof(Sample);
        // clear keeps the capacity, so the reserved buffer is reused without allocating.
        converted.clear();
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            Sample s;
            // Copied byte-wise, so the buffer need not be aligned for Sample.
            std::memcpy(&s, p + i * sizeof(Sample), sizeof s);
            converted.push_back(Convert(s));
        }
        sink.write(converted);
    }
};

using FloatInput = ConvertingInput<float, sample_from_f32>;
using UnsignedInput = ConvertingInput<uint16_t, sample_from_u16>;

// Signed 16-bit needs no conversion: the facility's buffer goes straight to
// the file.
struct SignedInput {
    WavSink sink;
    void operator()(const void* data, size_t bytes) {
        if (sink.clock().is_paused()) return;
        sink.write(std::span<const int16_t>(static_cast<const int16_t*>(data),
                                            bytes / sizeof(int16_t)));
    }
};

}  // namespace

InputStream::DataCallback make_data_callback(SampleFormat format, WavSink sink,
                                             size_t reserve_samples) {
    switch (format) {
        case SampleFormat::F32: {
            FloatInput cb{std::move(sink), {}};
            cb.converted.reserve(reserve_samples);
            return cb;
        }
        case SampleFormat::U16: {
            UnsignedInput cb{std::move(sink), {}};
            cb.converted.reserve(reserve_samples);
            return cb;
        }
        case SampleFormat::I16:
            break;
    }
    // I16, and any value the switch does not name, gets the pass-through callback with no
    // conversion buffer.
    return SignedInput{std::move(sink)};
}

bool wav_has_audio(const std::string& path) {
    auto unreadable = [&](std::string_view why) {
        log::warn(kTarget,
                  "audio track " + path + " unreadable, excluding from mux: " + std::string(why));
        return false;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unreadable(err_str(Error::os(errno)));
    SF_INFO info{};
    // The library leaves the descriptor to us (it would close it on some
    // failures and not on others otherwise).
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (file == nullptr) {
        // The library's message for the failed open, taken before the descriptor is closed.
        const std::string why = sf_strerror(nullptr);
        ::close(fd);
        return unreadable(why);
    }
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const sf_count_t frames = info.frames;
    sf_close(file);
    ::close(fd);
    // A readable file that is not WAV is excluded with a warning, whatever its length.
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX)
        return unreadable("not a WAV file");
    // A valid file with zero frames answers false without a warning.
    return frames > 0;
}

}  // namespace velquin::audio
