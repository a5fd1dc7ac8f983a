// The engine's converted frames and the per-sample conversion. Runs on the
// thread that drains the capture channel (the recorder thread).
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "options.hpp"
#include "pixels/sample.hpp"

namespace velquin::vornax::frame {

struct YuvFrame {
    uint64_t display_time = 0;  // ns
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> luminance;
    int32_t luminance_stride = 0;
    std::vector<uint8_t> chrominance;
    int32_t chrominance_stride = 0;
};

struct BgrFrame {
    uint64_t display_time = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> data;  // B, G, R
};

struct RgbFrame {
    uint64_t display_time = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> data;  // R, G, B
};

// Rows of exactly width * 4 bytes B, G, R, A. An idle frame has width 0,
// height 0 and no data.
struct BgraFrame {
    uint64_t display_time = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> data;
};

using Frame = std::variant<YuvFrame, BgrFrame, RgbFrame, BgraFrame>;

// Drops the bytes beyond `width` pixels of each row of `current_width`
// pixels; data whose length is not current_width * 4 * height comes back
// unchanged.
std::vector<uint8_t> get_cropped_data(std::vector<uint8_t> data, int32_t current_width, int32_t height,
                                      int32_t width);

// Nanoseconds of a presentation time in seconds: truncated, negative and not
// a number give 0, beyond the range the largest value.
uint64_t display_time_ns(double seconds);

// Converts one sample to the requested layout; no frame for a sample of
// another output, a blank, suspended or stopped one, one without pixels, and
// an idle one unless the layout is Bgra. The sample is released in every case.
// A Bgra image is copied into the storage of `spare` when given (a spent
// frame's buffer, whose memory is already mapped; it is then moved from),
// else into a new buffer.
std::optional<Frame> process_sample_buffer(Sample sample, StreamOutputType type,
                                           capturer::OutputType output_type, std::vector<uint8_t>* spare = nullptr);

}  // namespace velquin::vornax::frame
