#include "audio/recorder.hpp"

#include <array>

#include "base/log.hpp"

namespace velquin::audio {

namespace {

constexpr std::string_view kTarget = "velquin_lib::audio";

constexpr std::array<std::string_view, 3> kLoopbackPatterns = {"blackhole", "soundflower",
                                                               "loopback"};

// Lower-cases a device name for matching against the ASCII patterns. Only
// characters whose lower-case form contains ASCII letters matter: the ASCII
// capitals and the Kelvin sign (U+212A, lower-cases to "k"). Every other
// character lower-cases to non-ASCII text and can never be part of a match,
// so it is kept as it is. Invalid UTF-8 is kept byte for byte.
std::string lower_for_match(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
            out += 'k';
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<size_t> find_loopback_device(const std::vector<InputDeviceInfo>& devices) {
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string lower = lower_for_match(devices[i].name);
        for (std::string_view pattern : kLoopbackPatterns)
            if (lower.find(pattern) != std::string::npos) return i;
    }
    return std::nullopt;
}

Result<AudioDevice> system_audio_device(SoundServer& server) {
    const auto devices = VQ_TRY(server.list_input_devices().context("listing audio devices"));
    if (auto i = find_loopback_device(devices)) return AudioDevice{devices[*i].id, false};
    // What the default output plays, through its monitor: the usual way on a
    // PulseAudio or PipeWire system, with no extra driver.
    auto monitor = VQ_TRY(server.default_output_monitor().context("listing audio devices"));
    if (monitor) return *monitor;
    return fail(
        "system-audio capture on macOS needs a loopback driver (e.g. BlackHole: `brew install "
        "blackhole-2ch`), with system output routed through it");
}

Result<AudioDevice> system_audio_device() {
    SoundServer server;
    return system_audio_device(server);
}

Result<AudioRecorder> AudioRecorder::start_microphone(SoundServer& server, const std::string& path,
                                                      Clock clock) {
    const AudioDevice device =
        VQ_TRY(server.default_input_device().context("no microphone available"));
    return start_device(server, device, path, std::move(clock));
}

Result<AudioRecorder> AudioRecorder::start_system(SoundServer& server, const std::string& path,
                                                  Clock clock) {
    const AudioDevice device = VQ_TRY(system_audio_device(server));
    return start_device(server, device, path, std::move(clock));
}

Result<AudioRecorder> AudioRecorder::start_device(SoundServer& server, const AudioDevice& device,
                                                  const std::string& path, Clock clock) {
    const InputConfig config =
        VQ_TRY(server.default_input_config(device).context("querying audio input format"));
    WavWriter writer = VQ_TRY(WavWriter::create(path, config.channels, config.sample_rate)
                                  .context("creating wav file"));
    auto slot = std::make_shared<WriterSlot>();
    slot->writer.emplace(std::move(writer));
    WavSink sink(slot, std::move(clock), config.sample_rate, config.channels);
    // One second of samples up front: buffers are far shorter, so the audio
    // thread never grows the conversion buffer in the steady state.
    const size_t reserve = size_t{config.sample_rate} * (config.channels == 0 ? 1 : config.channels);
    auto on_data = make_data_callback(config.format, std::move(sink), reserve);
    auto on_error = [](std::string_view description) {
        log::error(kTarget, "audio stream error: " + std::string(description));
    };
    auto stream = VQ_TRY(InputStream::open(server, device, config, std::move(on_data), std::move(on_error))
                             .context("opening audio stream"));
    VQ_CHECK(stream->start().context("starting audio stream"));
    return AudioRecorder(std::move(slot), std::move(stream));
}

Status AudioRecorder::finish() {
    // The stream goes first, so no late buffer can reach the file after it
    // was completed.
    stream_.reset();
    if (!writer_) return {};
    std::optional<WavWriter> writer;
    {
        std::lock_guard lock(writer_->mutex);
        writer.swap(writer_->writer);
    }
    if (!writer) return {};
    return std::move(*writer).finalize().context("finalizing wav file");
}

}  // namespace velquin::audio
