// Still pictures: PNG and JPEG files decoded to 8-bit RGBA (the background
// images of the frame), PNG written from RGBA (the frame tool), and the cover
// resize that scales a picture uniformly with linear filtering until it fills
// a target size and crops the overflow equally from both sides. Runs on the
// calling thread except the resize, which splits its rows over the
// renderer's pool.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace velquin::render::image {

// Rows top to bottom, 4 bytes per pixel (R, G, B, A), no padding.
struct Rgba {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Pictures with more pixels than this are refused rather than decoded.
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

Result<Rgba> decode_png(std::span<const uint8_t> bytes);
Result<Rgba> decode_jpeg(std::span<const uint8_t> bytes);

// Reads and decodes a file, PNG or JPEG chosen by its extension ("png",
// "jpg", "jpeg", any case). The error is the file system's or the
// decoder's text.
Result<Rgba> load_file(const std::string& path);

// The picture scaled uniformly (triangle filter, widened when shrinking)
// until it covers width x height, then cropped to exactly that size; an odd
// leftover pixel is cropped on the right or bottom. Width and height are at
// least 1; so is the picture's size.
Rgba resize_to_fill(const Rgba& picture, uint32_t width, uint32_t height);

Result<std::vector<uint8_t>> encode_png(const Rgba& picture);
Status write_png_file(const std::string& path, const Rgba& picture);

}  // namespace velquin::render::image
