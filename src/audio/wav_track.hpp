// Clock-aligned WAV tracks. Every buffer an audio input stream delivers goes
// through a data callback (on that device's audio input thread): the pause
// gate drops it while the recording is paused, its samples become 16-bit
// signed integers and the track's WavSink writes them so that frame n of the
// file belongs to recording time n / rate. The sink inserts silence when the
// file lags the RecordingClock and drops samples when it runs ahead, whenever
// the gap exceeds 50 ms; video frames follow the same clock, so the tracks
// and the video line up from time zero without time stamps.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/input_device.hpp"
#include "audio/wav_writer.hpp"
#include "base/clock.hpp"

namespace velquin::audio {

// A track's writer slot: the WAV writer from the file's creation until the
// track is finished, then empty (every later write is a no-op). Shared by the
// track's data callback and the recorder thread that finishes it.
struct WriterSlot {
    std::mutex mutex;
    std::optional<WavWriter> writer;
    // The system error of the first write that failed (EIO when the library
    // gave none), 0 while every write succeeded. Read by the recorder thread,
    // which ends a recording whose track can no longer be written.
    std::atomic<int> failed_errno{0};
};
using SharedSlot = std::shared_ptr<WriterSlot>;

// Appends the samples to the slot's writer, if any; an I/O error loses those
// samples and is noted in the slot's `failed_errno`. An empty span takes no lock.
void write_samples(WriterSlot& slot, std::span<const int16_t> samples);
// Appends `count` zero samples (frames × channels) the same way.
void write_silence(WriterSlot& slot, uint64_t count);

// The per-track writing state, owned by the track's data callback alone.
class WavSink {
public:
    WavSink(SharedSlot writer, std::shared_ptr<velquin::RecordingClock> clock,
            uint32_t rate, uint16_t channels)
        : writer_(std::move(writer)), clock_(std::move(clock)), rate_(rate),
          channels_(channels) {}

    // Writes one buffer of interleaved samples (possibly empty), lining the
    // file up with the clock. Never fails.
    void write(std::span<const int16_t> samples);

    const velquin::RecordingClock& clock() const { return *clock_; }
    uint64_t frames_written() const { return frames_written_; }

private:
    SharedSlot writer_;
    std::shared_ptr<velquin::RecordingClock> clock_;
    uint64_t frames_written_ = 0;
    uint32_t rate_;
    uint16_t channels_;
    bool started_ = false;
};

// Sample conversions to 16-bit signed.
int16_t sample_from_f32(float s);   // clamp to ±1, × 32767, toward zero; NaN → 0
int16_t sample_from_u16(uint16_t s);  // s − 32768

// The data callback for a stream of the given sample format. It owns the sink
// and, for the converting formats, a conversion buffer that is reserved for
// `reserve_samples` samples up front so the audio thread does not allocate in
// the steady state.
InputStream::DataCallback make_data_callback(SampleFormat format, WavSink sink,
                                             size_t reserve_samples);

// Whether the WAV file at `path` can be read and holds at least one sample.
// An unreadable file logs a warning and answers false; an empty one answers
// false silently.
bool wav_has_audio(const std::string& path);

}  // namespace velquin::audio
