#include "frame.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace velquin::vornax::frame {

std::vector<uint8_t> get_cropped_data(std::vector<uint8_t> data, int32_t current_width, int32_t height,
                                      int32_t width) {
    // Sizes in 32-bit arithmetic, as the frame layout stores them.
    uint32_t row_in = static_cast<uint32_t>(current_width) * 4u;
    uint32_t expected = row_in * static_cast<uint32_t>(height);
    if (static_cast<uint32_t>(data.size()) != expected || data.size() > std::numeric_limits<uint32_t>::max()) {
        return data;
    }
    int64_t out_len = int64_t{width} * 4 * height;
    if (out_len <= 0 || row_in == 0) return {};
    std::vector<uint8_t> out(static_cast<size_t>(out_len), 0);
    size_t row_out = static_cast<size_t>(width) * 4;
    size_t keep = std::min<size_t>(row_out, row_in);
    size_t o = 0;
    for (size_t r = 0; r < static_cast<size_t>(height) && o < out.size(); ++r) {
        size_t n = std::min(keep, out.size() - o);
        std::memcpy(out.data() + o, data.data() + r * row_in, n);
        o += n;
    }
    return out;
}

uint64_t display_time_ns(double seconds) {
    double ns = std::trunc(seconds * 1e9);
    if (!(ns > 0)) return 0;
    if (ns >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(ns);
}

namespace {

// The rows are appended, not written over a zeroed buffer: a recorded frame
// is copied once, with no pass that clears it first, into `out`'s storage
// when it is large enough.
std::vector<uint8_t> copy_rows(const uint8_t* base, size_t bytes_per_row, size_t row, size_t height,
                               std::vector<uint8_t> out) {
    out.clear();
    out.reserve(row * height);
    if (bytes_per_row == row) {
        out.insert(out.end(), base, base + row * height);
    } else {
        for (size_t r = 0; r < height; ++r) out.insert(out.end(), base + r * bytes_per_row, base + r * bytes_per_row + row);
    }
    return out;
}

std::vector<uint8_t> four_to_three(const std::vector<uint8_t>& in, bool swap) {
    size_t groups = in.size() / 4;
    std::vector<uint8_t> out(groups * 3);
    for (size_t i = 0; i < groups; ++i) {
        const uint8_t* s = in.data() + i * 4;
        uint8_t* d = out.data() + i * 3;
        if (swap) {
            d[0] = s[2]; d[1] = s[1]; d[2] = s[0];
        } else {
            d[0] = s[0]; d[1] = s[1]; d[2] = s[2];
        }
    }
    return out;
}

}  // namespace

std::optional<Frame> process_sample_buffer(Sample sample, StreamOutputType type, capturer::OutputType output_type,
                                           std::vector<uint8_t>* spare) {
    using capturer::OutputType;
    if (type != StreamOutputType::Screen) return std::nullopt;
    if (!sample.status) return std::nullopt;
    const uint64_t display_time = display_time_ns(sample.presentation_seconds);
    switch (*sample.status) {
        case FrameStatus::Complete:
        case FrameStatus::Started:
            break;
        case FrameStatus::Idle:
            if (output_type == OutputType::Bgra) return Frame{BgraFrame{display_time, 0, 0, {}}};
            return std::nullopt;
        default:
            return std::nullopt;
    }
    // The sample (and with it the buffer) goes back to the stream when this
    // function returns.
    const PixelBuffer* image = sample.image.get();
    if (!image || image->width == 0 || image->height == 0) return std::nullopt;
    const int32_t width = static_cast<int32_t>(image->width);
    const int32_t height = static_cast<int32_t>(image->height);
    const size_t bpr = image->bytes_per_row[0];

    switch (output_type) {
        case OutputType::Bgra: {
            if (image->format != PixelFormat::Bgra) return std::nullopt;
            size_t row = size_t{image->width} * 4;
            // A buffer this sample alone still holds, with rows that follow
            // each other, is the frame already: its bytes are taken as they
            // are, and the spare's storage goes back to the pool in their
            // place. No one else can be reading a buffer held only here.
            if (spare && sample.image.use_count() == 1 && bpr == row && image->plane_offset[0] == 0 &&
                image->bytes.size() == row * image->height) {
                auto& owned = const_cast<PixelBuffer&>(*image);
                std::vector<uint8_t> data = std::move(owned.bytes);
                // Left at its size, so that the next frame's layout does
                // not clear it first.
                owned.bytes = std::move(*spare);
                spare->clear();
                return Frame{BgraFrame{display_time, width, height, std::move(data)}};
            }
            return Frame{BgraFrame{display_time, width, height, copy_rows(image->plane(0), bpr, row, image->height,
                                                                          spare ? std::move(*spare) : std::vector<uint8_t>{})}};
        }
        case OutputType::Bgr:
        case OutputType::Rgb: {
            if (image->format != PixelFormat::Bgra) return std::nullopt;
            std::vector<uint8_t> raw(image->plane(0), image->plane(0) + bpr * image->height);
            auto cropped = get_cropped_data(std::move(raw), static_cast<int32_t>(bpr / 4), height, width);
            auto data = four_to_three(cropped, output_type == OutputType::Rgb);
            if (output_type == OutputType::Bgr) return Frame{BgrFrame{display_time, width, height, std::move(data)}};
            return Frame{RgbFrame{display_time, width, height, std::move(data)}};
        }
        case OutputType::Yuv: {
            // Converted only when the status attachment reads Complete.
            if (*sample.status != FrameStatus::Complete) return std::nullopt;
            if (image->format != PixelFormat::Yuv420v || image->plane_count < 2) return std::nullopt;
            size_t y_len = image->bytes_per_row[0] * image->height;
            size_t c_len = (image->bytes_per_row[1] * image->height) / 2;
            YuvFrame f;
            f.display_time = display_time;
            f.width = width;
            f.height = height;
            f.luminance.assign(image->plane(0), image->plane(0) + y_len);
            f.luminance_stride = static_cast<int32_t>(image->bytes_per_row[0]);
            if (c_len >= 2) f.chrominance.assign(image->plane(1), image->plane(1) + c_len);
            f.chrominance_stride = static_cast<int32_t>(image->bytes_per_row[1]);
            return Frame{std::move(f)};
        }
    }
    return std::nullopt;
}

}  // namespace velquin::vornax::frame
