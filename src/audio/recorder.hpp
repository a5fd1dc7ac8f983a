// AudioRecorder: one running sound track of a recording, from one input
// device into a WAV file of its own ("mic.wav" from the default input,
// "system.wav" from what the computer plays). Started and finished on the
// thread "recorder"; the buffers are written on the device's audio input
// thread (see wav_track.hpp).
#pragma once

#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "audio/input_device.hpp"
#include "audio/wav_track.hpp"
#include "base/error.hpp"
#include "base/clock.hpp"

namespace velquin::audio {

class AudioRecorder {
public:
    using Clock = std::shared_ptr<velquin::RecordingClock>;

    // The starts ask the sound server through `server` and open their
    // stream on its connection: the tracks of one recording share one
    // server object, and so one connection.

    // The microphone track: the system's default input at this moment (a
    // later change of the default does not move the track). Fails with "no
    // microphone available", whose cause tells an unreachable server from
    // one without a default input.
    static Result<AudioRecorder> start_microphone(SoundServer& server, const std::string& path,
                                                  Clock clock);
    // The system-audio track: the device `system_audio_device` finds.
    static Result<AudioRecorder> start_system(SoundServer& server, const std::string& path,
                                              Clock clock);
    // A track on the given device. Blocks until the stream runs or the start
    // failed; on failure after the file was made, the file stays with a valid
    // header and no audio.
    static Result<AudioRecorder> start_device(SoundServer& server, const AudioDevice& device,
                                              const std::string& path, Clock clock);

    // Finishes the track: stops the stream, takes the writer out of the slot
    // and completes the file. A slot already empty counts as finished. A
    // failure reads "finalizing wav file" with the writer's error as cause.
    Status finish();

    // The system error of the first failed write into the track's file, or 0.
    int write_errno() const { return writer_ ? writer_->failed_errno.load() : 0; }

    AudioRecorder(AudioRecorder&&) noexcept = default;
    AudioRecorder& operator=(AudioRecorder&&) noexcept = default;

private:
    AudioRecorder(SharedSlot writer, std::unique_ptr<InputStream> stream)
        : writer_(std::move(writer)), stream_(std::move(stream)) {}

    // Declared in this order so that dropping a recorder stops the stream
    // (and the callback's hold on the slot) before it lets go of the slot.
    SharedSlot writer_;
    std::unique_ptr<InputStream> stream_;
};

// The device that carries what the computer plays. Input devices whose name
// contains "blackhole", else "soundflower", else "loopback" (ignoring case;
// the first such device in the list wins); failing that, the monitor of the
// default output. Opens no stream; asks through `server`.
Result<AudioDevice> system_audio_device(SoundServer& server);
// The same on a connection of its own, closed before it answers: a single
// connection attempt, for a question that is asked again anyway.
Result<AudioDevice> system_audio_device();

// The walk over the input devices: the index of the first one whose name
// contains a loopback pattern, or none.
std::optional<size_t> find_loopback_device(const std::vector<InputDeviceInfo>& devices);

}  // namespace velquin::audio
