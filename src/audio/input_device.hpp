// The audio input facility the tracks record from: the default input device,
// the list of input devices, a device's current input configuration and an
// input stream that delivers interleaved buffers to a data callback on the
// device's own audio input thread ("audio-input"). Implemented over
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

#include "error.hpp"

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

// The system's default input device (is_default set).
Result<AudioDevice> default_input_device();
// Every input device, in the sound server's order.
Result<std::vector<InputDeviceInfo>> list_input_devices();
// The monitor of the default output: what the computer plays, as an input.
// None when there is no default output or it has no monitor.
Result<std::optional<AudioDevice>> default_output_monitor();
// The device's current input format. Fails for a format other than 32-bit
// float or 16-bit signed samples in the machine's byte order.
Result<InputConfig> default_input_config(const AudioDevice& device);

// An open input stream; capture runs while it exists. Destroying it stops
// the device's input, releases both callbacks and closes the stream.
class InputStream {
public:
    // One buffer of interleaved samples of the stream's format.
    using DataCallback = std::move_only_function<void(const void* data, size_t bytes)>;
    // The facility's description of an error of the running stream.
    using ErrorCallback = std::move_only_function<void(std::string_view description)>;

    // Opens a stream bound to the device with the configuration and leaves it
    // running. The stream stays on this device: when the device disappears,
    // the stream stops delivering and the loss is reported through
    // `on_error`, as is any other failure of the running stream.
    static Result<std::unique_ptr<InputStream>> open(const AudioDevice& device,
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
