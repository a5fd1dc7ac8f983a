/*
 * Turns a project's settings into the numbers an export runs with. The size from output_size is
 * what check_gif_memory, hardware_bitrate_kbps and reframe_crop_aspect take, so they all see the
 * same even dimensions. Codec choices look up small per-quality tables by the enum's numeric
 * value. On the software path, the affinity mask's processor count decides the x264 thread count.
 * None of the functions keeps state between calls.
 */
#include "export/plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sched.h>
#include <thread>

#include "render/still.hpp"

namespace velquin::exporter {

namespace {

constexpr double kU32Max = static_cast<double>(std::numeric_limits<uint32_t>::max());

// Converts a rounded double without undefined behaviour. Zero, negatives and NaN (which fails the
// > test) give 0, and anything at or past the uint32_t maximum gives that maximum.
uint32_t to_u32(double v) {
    if (!(v > 0.0)) return 0;
    return v >= kU32Max ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(v);
}

// Width over height. Auto lands on 16:9 here, which output_size reaches only when the resolution
// is not Source.
double aspect_ratio(AspectPreset a) {
    switch (a) {
        case AspectPreset::Ratio9x16: return 0.5625;
        case AspectPreset::Ratio1x1: return 1.0;
        case AspectPreset::Ratio4x3: return 1.3333333333333333;
        case AspectPreset::Auto:
        case AspectPreset::Ratio16x9: break;
    }
    return 1.7777777777777777;
}

// The quality's enum value used as an array position, so the three tables below must follow the
// enum's order.
size_t index(ExportQuality q) { return static_cast<size_t>(q); }

constexpr uint32_t kX264Crf[] = {17, 20, 24};
constexpr uint32_t kVp9Crf[] = {28, 33, 38};
constexpr double kHardwareBitsPerPixel[] = {0.15, 0.10, 0.065};

const char* x264_preset(ExportSpeed s) {
    switch (s) {
        case ExportSpeed::Quality: return "slow";
        case ExportSpeed::Fast: return "veryfast";
        case ExportSpeed::Balanced: break;
    }
    return "medium";
}

}  // namespace

uint32_t export_fps(const Project& project) {
    return std::clamp<uint32_t>(project.export_settings.fps, 5, 60);
}

OutputSize output_size(const Project& project) {
    const RecordingMeta& rec = project.recording;
    const ExportSettings& ex = project.export_settings;
    uint32_t w = 0, h = 0;
    if (project.style.aspect == AspectPreset::Auto && ex.resolution == ResolutionPreset::Source) {
        w = rec.width;
        h = rec.height;
    } else {
        const double r = aspect_ratio(project.style.aspect);
        uint32_t s = 0;
        switch (ex.resolution) {
            case ResolutionPreset::Res720p: s = 720; break;
            case ResolutionPreset::Res1080p: s = 1080; break;
            case ResolutionPreset::Res4k: s = 2160; break;
            case ResolutionPreset::Source: s = std::min(rec.width, rec.height); break;
        }
        // The preset's number is the shorter side. At 1080p, 16:9 gives h 1080 and w
        // round(1.777…×1080) = 1920, while 9:16 gives w 1080 and h round(1080/0.5625) = 1920.
        if (r >= 1.0) {
            h = s;
            w = to_u32(std::round(r * s));
        } else {
            w = s;
            h = to_u32(std::round(s / r));
        }
    }
    // Clearing the low bit rounds each side down to even, so 1081 becomes 1080.
    return {w & ~1u, h & ~1u};
}

Status check_recording_meta(const RecordingMeta& rec) {
    constexpr uint32_t kMaxSide = 16384;
    constexpr uint32_t kMaxFps = 240;
    if (rec.width < 2 || rec.height < 2 || rec.width > kMaxSide || rec.height > kMaxSide) {
        return fail("the recording's size in the project is out of range: " + std::to_string(rec.width) + "×" +
                    std::to_string(rec.height) + " (each side must be 2 to 16384 pixels)");
    }
    if (rec.fps < 1 || rec.fps > kMaxFps) {
        return fail("the recording's frame rate in the project is out of range: " + std::to_string(rec.fps) +
                    " (1 to 240 frames per second)");
    }
    return {};
}

Status check_gif_memory(ExportFormat format, uint64_t total_frames, OutputSize size) {
    if (format != ExportFormat::Gif) return {};
    // The product is taken in 128 bits so it cannot wrap, at 4 bytes per pixel against 3 GiB. For
    // example, 300 frames of 1280×720 need 1,105,920,000 bytes (about 1.03 GiB) and pass.
    constexpr unsigned __int128 kLimit = 3ull << 30;
    const unsigned __int128 bytes =
        static_cast<unsigned __int128>(total_frames) * size.width * size.height * 4;
    if (bytes <= kLimit) return {};
    char gb[64];
    std::snprintf(gb, sizeof gb, "%.1f", static_cast<double>(bytes) / static_cast<double>(1ull << 30));
    return fail("this GIF is too large to export — palette generation would need " + std::string(gb) +
                " GB of memory for " + std::to_string(total_frames) + " frames at " +
                std::to_string(size.width) + "×" + std::to_string(size.height) +
                ". Shorten the clip, lower the export resolution, or reduce the frame rate.");
}

OutputSize camera_decode_size(uint32_t cw, uint32_t ch, double bw, double bh) {
    const double cwf = cw == 0 ? 1.0 : cw;
    const double first = bw * ch / cwf;
    double needed_f = std::isnan(bh) ? first : std::max(first, bh);
    needed_f = std::max(std::ceil(needed_f), 2.0);
    // Adding one before the even rounding below makes the height the smallest even value not under
    // needed_f. For example, 150 gives 151 and then 150, while 151 gives 152.
    const uint64_t needed = uint64_t{to_u32(needed_f)} + 1;
    const uint64_t cap = ch < 4 ? 3 : ch;
    const uint32_t height = static_cast<uint32_t>(std::min(needed, cap)) & ~1u;
    const double chf = ch == 0 ? 1.0 : ch;
    const uint32_t w = to_u32(std::round(static_cast<double>(height) * cw / chf));
    // Example: a 1920×1080 clip for a 200×150 bubble needs height max(112.5, 150) = 150 and width
    // round(150×1920/1080) = 267, which rounds down to 266. A width under 3 becomes 2.
    const uint32_t width = w < 3 ? 2 : (w & ~1u);
    return {width, height};
}

double reframe_crop_aspect(const Project& project) {
    const OutputSize size = output_size(project);
    return render::still::reframe_crop_aspect(project, size.width, size.height);
}

// Zero means the count is unknown and gets 3. A count of 4 or more leaves one processor free, so 8
// gives 7. Counts of 1 to 3 set no thread count.
std::optional<uint32_t> x264_threads(unsigned n) {
    if (n == 0) return 3;
    if (n >= 4) return n - 1;
    return std::nullopt;
}

unsigned available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts only the processors this process may run on. If it cannot be read
    // or is empty, the hardware count is used, which may be 0.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::thread::hardware_concurrency();
}

uint32_t hardware_bitrate_kbps(OutputSize size, uint32_t fps, ExportQuality quality) {
    const double kbps = static_cast<double>(size.width) * size.height * fps *
                        kHardwareBitsPerPixel[index(quality)] / 1000.0;
    // With the 0.10 entry, 1920×1080 at 30 fps gives 6220.8, sent as 6221. Every result is held
    // between 1000 and 80000.
    return static_cast<uint32_t>(std::clamp(std::round(kbps), 1000.0, 80000.0));
}

Result<CodecChoice> software_codec(const ExportSettings& s, unsigned processors) {
    using encode::VideoCodec;
    switch (s.format) {
        case ExportFormat::Gif: return CodecChoice{VideoCodec{VideoCodec::Gif{}}, std::nullopt};
        case ExportFormat::Webm:
            return CodecChoice{VideoCodec{VideoCodec::Vp9{kVp9Crf[index(s.quality)]}}, std::nullopt};
        case ExportFormat::Mp4: break;
    }
    // choose_codec reaches this with a Hardware setting only after its probe found no encoder, so
    // the request fails instead of silently using x264. Auto and Software fall through to x264.
    if (s.encoder == ExportEncoder::Hardware) {
        return fail(
            "no hardware H.264 encoder is available on this system — choose the Software or Auto "
            "encoder in Export settings");
    }
    return CodecChoice{
        VideoCodec{VideoCodec::X264{kX264Crf[index(s.quality)], x264_preset(s.speed)}},
        x264_threads(processors)};
}

}  // namespace velquin::exporter
