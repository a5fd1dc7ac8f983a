/*
 * Turns recorder settings into the values a recording starts with: a frame rate held to 10..60, an
 * optional stream crop rectangle in display points, an even-aligned software crop in frame pixels,
 * an encoder choice, and the screen bounds of the kept pixels. The helpers clamp01, to_pixels and
 * even reduce fractions and pixel counts so that NaN, negative or oversized inputs become bounded
 * values instead of spreading. Each function stands alone and keeps no state.
 */
#include "recorder/setup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace velquin::recorder {

namespace {

// Between 0 and 1; not a number counts as 0.
double clamp01(double v) {
    if (std::isnan(v)) return 0.0;
    return std::min(1.0, std::max(0.0, v));
}

// A pixel count: limited to the 32-bit range, then truncated.
uint32_t to_pixels(double v) {
    // The negated test also sends NaN to 0, since every comparison with NaN is false.
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(v);
}

uint32_t even(uint32_t v) { return v & ~uint32_t{1}; }

struct Span {
    uint32_t start = 0;
    uint32_t length = 0;
};

// One axis of the software crop.
Span crop_span(double origin, double length, uint32_t size) {
    constexpr uint32_t kMin = 16;
    if (size < kMin) return {0, size};
    // Example: size 1920, origin 0.25, length 0.5 gives start even(480) = 480, capped at 1904 so
    // 16 pixels remain; available is 1440, v is 960, and the length is 960.
    uint32_t start = even(to_pixels(clamp01(origin) * size));
    start = std::min(size - kMin, start);
    const uint32_t available = size - start;
    const uint32_t v = to_pixels(clamp01(length) * size);
    return {start, v < kMin ? kMin : std::min(available, even(v))};
}

}  // namespace

uint32_t limit_fps(uint32_t fps) { return std::clamp<uint32_t>(fps, 10, 60); }

bool os_crop_requested() {
    const char* v = std::getenv("SCREEN_RECORDER_OS_CROP");
    return v != nullptr && std::string_view(v) == "1";
}

std::optional<vornax::Rect> stream_crop_area(const RegionRect& region, const vornax::Rect& display) {
    if (!(display.w > 0) || !(display.h > 0)) return std::nullopt;
    const double rx = clamp01(region.x);
    const double ry = clamp01(region.y);
    // Width is limited to what lies right of rx: x 0.8 with w 0.5 keeps 0.2 of the display.
    const double rw = std::min(1.0 - rx, std::isnan(region.w) ? 0.0 : std::max(0.0, region.w));
    const double rh = std::min(1.0 - ry, std::isnan(region.h) ? 0.0 : std::max(0.0, region.h));
    if (!(rw > 0) || !(rh > 0)) return std::nullopt;
    return vornax::Rect{rx * display.w, ry * display.h, rw * display.w, rh * display.h};
}

CropRect crop_rect_for(const RegionRect& region, uint32_t width, uint32_t height) {
    const Span x = crop_span(region.x, region.w, width);
    const Span y = crop_span(region.y, region.h, height);
    return CropRect{x.start, y.start, x.length, y.length};
}

encode::VideoCodec choose_codec(const std::optional<std::string>& hardware, ExportQuality quality, uint32_t fps,
                                uint32_t width, uint32_t height) {
    if (hardware) {
        double bpp = 0.13;
        if (quality == ExportQuality::High) bpp = 0.2;
        if (quality == ExportQuality::Low) bpp = 0.085;
        // Example: 30 fps at 1920x1080 with the default 0.13 gives 8087.04, rounded to 8087 kbps,
        // inside the 2000..120000 limits.
        const double kbps = std::round(double(fps) * double(width) * double(height) * bpp / 1000.0);
        const double limited = std::clamp(kbps, 2000.0, 120000.0);
        return encode::VideoCodec{encode::VideoCodec::Hardware{static_cast<uint32_t>(limited), *hardware}};
    }
    uint32_t crf = 19;
    if (quality == ExportQuality::High) crf = 16;
    if (quality == ExportQuality::Low) crf = 24;
    return encode::VideoCodec{encode::VideoCodec::X264{crf, "ultrafast"}};
}

capture::TargetBounds recorded_bounds(const capture::TargetBounds& frame_area, uint32_t frame_w, uint32_t frame_h,
                                      const CropRect& kept) {
    // A zero frame size would divide by zero below, so the frame's own area comes back unchanged.
    if (frame_w == 0 || frame_h == 0) return frame_area;
    const double sx = frame_area.w / frame_w;
    const double sy = frame_area.h / frame_h;
    return capture::TargetBounds{frame_area.x + kept.x * sx, frame_area.y + kept.y * sy, even(kept.width) * sx,
                                 even(kept.height) * sy};
}

}  // namespace velquin::recorder
