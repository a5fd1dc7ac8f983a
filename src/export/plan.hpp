// The arithmetic of an export's plan: frame rate, output size, the GIF memory
// limit, the camera clip's decode size, the video codec and the encoder's
// thread count. Pure functions of the project (and, for the codec, of the
// once-per-process hardware probe), run on the export thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "encode/encoder.hpp"
#include "base/error.hpp"
#include "types/project_doc.hpp"

namespace velquin::exporter {

struct OutputSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const OutputSize&) const = default;
};

// The export's frame rate: the project's, limited to 5..60.
uint32_t export_fps(const Project& project);

// The even output size from the aspect preset and the resolution preset (the
// recording's own size for "auto" with "source").
OutputSize output_size(const Project& project);

// Refuses a recording whose size or frame rate no real capture has (a
// project file edited by hand, or damaged): the frame buffers are sized from
// them before anything is decoded.
Status check_recording_meta(const RecordingMeta& rec);

// Refuses a GIF whose frames would need more than 3 GiB for the palette pass.
Status check_gif_memory(ExportFormat format, uint64_t total_frames, OutputSize size);

// The decode size of the camera clip (cw x ch) for a bubble of bw x bh pixels:
// the smallest even size that still covers the bubble, never above the clip.
OutputSize camera_decode_size(uint32_t cw, uint32_t ch, double bw, double bh);

// The crop aspect of automatic reframing for the project's output size.
double reframe_crop_aspect(const Project& project);

struct CodecChoice {
    encode::VideoCodec codec;
    std::optional<uint32_t> threads;  // x264 only
};

// The x264 thread count: one processor left for the renderer's other work.
std::optional<uint32_t> x264_threads(unsigned available_processors);

// Parts of choose_codec that do not depend on the probe.
uint32_t hardware_bitrate_kbps(OutputSize size, uint32_t fps, ExportQuality quality);
Result<CodecChoice> software_codec(const ExportSettings& s, unsigned available_processors);
unsigned available_processors();

// The encoder of the export. `hardware` asks for the name of a working
// hardware H.264 encoder and is consulted only for MP4 with an encoder
// setting other than software.
template <class HardwareProbe>
Result<CodecChoice> choose_codec(const ExportSettings& s, OutputSize size, uint32_t fps,
                                 HardwareProbe&& hardware) {
    if (s.format == ExportFormat::Mp4 && s.encoder != ExportEncoder::Software) {
        if (std::optional<std::string> name = hardware()) {
            return CodecChoice{encode::VideoCodec{encode::VideoCodec::Hardware{
                                   hardware_bitrate_kbps(size, fps, s.quality), std::move(*name)}},
                               std::nullopt};
        }
    }
    return software_codec(s, available_processors());
}

}  // namespace velquin::exporter
