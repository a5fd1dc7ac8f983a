// The audio input facility the tracks record from: a connection to the sound
// server that answers for the default input device, the list of input
// devices and a device's current input configuration, and input streams on
// that connection that deliver interleaved buffers to a data callback on the
// audio input thread ("audio-input"). Implemented over
// PulseAudio in platform/linux/pulse_input.cpp (PipeWire systems serve the
// same protocol).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velquin::audio {

// An input device: the sound server's name for the source, and whether it
// was taken as the system's default input.
struct AudioDevice {
    std::string id;
    bool is_default = false;
};

struct InputDeviceInfo {
    std::string id;    // the source's name
    std::string name;  // its human-readable description ("Monitor of Built-in Audio")
};

// The formats the data callbacks accept; samples are interleaved.
enum class SampleFormat { F32, I16, U16 };
std::string_view sample_format_name(SampleFormat format);

struct InputConfig {
    uint32_t sample_rate = 0;  // whole hertz
    uint16_t channels = 0;
    SampleFormat format = SampleFormat::I16;
};

class InputStream;

// A connection to the sound server. Everything one recording asks of the
// server goes through one of these: the device queries of both tracks and
// both input streams, so a recording is one client of the server and costs
// one connection attempt whatever it records. The streams share the
// connection's thread, "audio-input", which is the devices' audio input
// thread: every data callback runs there, one buffer at a time.
//
// Nothing is opened before the first use. The first use connects; its
// outcome stays for the life of the object, so after a failed attempt every
// later call answers the same error at once instead of trying again. One
// thread at a time may use the object; its streams may be used and dropped
// on any thread.
class SoundServer {
public:
    // How long a connection attempt insists when the server refuses it (no
    // server listening, or one that is just restarting).
    enum class Patience {
        Once,     // one attempt: a query that is asked again anyway
        Briefly,  // a few attempts over about a second: a recording start
    };

    explicit SoundServer(Patience patience = Patience::Once);
    ~SoundServer();
    SoundServer(SoundServer&&) noexcept;
    SoundServer& operator=(SoundServer&&) noexcept;
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Connects unless that was tried already. An unreachable server reads
    // "cannot connect to the sound server" (with the server named by
    // `PULSE_SERVER`, if set) and the reason as cause.
    Status connect();

    // The system's default input device (is_default set).
    Result<AudioDevice> default_input_device();
    // Every input device, in the sound server's order.
    Result<std::vector<InputDeviceInfo>> list_input_devices();
    // The monitor of the default output: what the computer plays, as an
    // input. None when there is no default output or it has no monitor.
    Result<std::optional<AudioDevice>> default_output_monitor();
    // The device's current input format. Fails for a format other than
    // 32-bit float or 16-bit signed samples in the machine's byte order.
    Result<InputConfig> default_input_config(const AudioDevice& device);

    struct Impl;

private:
    friend class InputStream;
    Patience patience_;
    std::shared_ptr<Impl> impl_;      // once connected; shared with the streams
    std::optional<Error> failure_;    // the failed connection attempt
};

// An open input stream; capture runs while it exists. Destroying it stops
// the device's input, releases both callbacks and closes the stream.
class InputStream {
public:
    // One buffer of interleaved samples of the stream's format.
    using DataCallback = std::move_only_function<void(const void* data, size_t bytes)>;
    // The facility's description of an error of the running stream.
    using ErrorCallback = std::move_only_function<void(std::string_view description)>;

    // Opens a stream on the server's connection, bound to the device with the
    // configuration, and leaves it running. The connection lives as long as
    // its last stream. The stream stays on this device: when the device disappears,
    // the stream stops delivering and the loss is reported through
    // `on_error`, as is any other failure of the running stream.
    static Result<std::unique_ptr<InputStream>> open(SoundServer& server,
                                                     const AudioDevice& device,
                                                     const InputConfig& config,
                                                     DataCallback on_data,
                                                     ErrorCallback on_error);
    // Starts the stream; a no-op when it runs already.
    Status start();
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    struct Impl;

private:
    explicit InputStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velquin::audio
