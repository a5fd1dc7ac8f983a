// What fills the output behind the card: the colour-string parser, the four
// background fills (solid, gradient, cover-scaled picture and the ambient
// glow painted every frame from the source), and the box blur they share.
// Called on the export thread; the per-row work runs on the renderer's pool
// and never depends on how the rows are split.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "render/zoom.hpp"

namespace velquin::render::effects::background {

using Rgb = std::array<uint8_t, 3>;

// "#rgb" or "#rrggbb" (leading '#' optional and repeatable, white space at
// both ends ignored) to a colour. Every other form fails with
// `invalid color "<text>"` (the argument as given, quoted and escaped), for a
// non-hexadecimal character with the cause "invalid digit found in string".
Result<Rgb> parse_hex(std::string_view text);

// The text in double quotes with quotes, backslashes and control characters
// escaped, as error messages show an argument.
std::string quoted(std::string_view text);

// Blurs an RGBA image of w x h pixels in place, all four channels: a
// horizontal then a vertical pass of the mean of 2r+1 samples, edge pixels
// repeated, floored. `data` holds at least w*h*4 bytes; `scratch` as many.
void box_blur(std::span<uint8_t> data, size_t w, size_t h, size_t radius);
void box_blur(std::span<uint8_t> data, size_t w, size_t h, size_t radius,
              std::span<uint8_t> scratch);

// Every pixel the colour, alpha 255.
void fill_solid(std::span<uint8_t> out, size_t w, size_t h, Rgb color);

// A CSS linear gradient: 0 degrees runs from `from` at the bottom to `to` at
// the top, 90 from left to right; the corners reach the two colours exactly.
void fill_gradient(std::span<uint8_t> out, size_t w, size_t h, Rgb from, Rgb to, double angle_deg);

// The picture at `path` decoded and cover-scaled to exactly w x h, as RGBA.
// Fails with "loading background image <path>" and the reason below it.
Result<std::vector<uint8_t>> load_image(const std::string& path, uint32_t w, uint32_t h);

// A block of output pixels, columns [x0, x1) and rows [y0, y1).
struct InteriorRect {
    size_t x0 = 0;
    size_t x1 = 0;
    size_t y0 = 0;
    size_t y1 = 0;
    bool operator==(const InteriorRect&) const = default;
};

// Paints the ambient background of one frame: the part `window` of the
// source reduced to 16 x 9 cells, blurred, dimmed by the intensity (0..100)
// and scaled up bilinearly to out_w x out_h. Pixels inside `skip` are left
// as they are. Allocates nothing.
void render_ambient_into(std::span<uint8_t> out, std::span<const uint8_t> src, size_t src_w,
                         size_t src_h, double intensity, const zoom::ZoomWindow& window,
                         uint32_t out_w, uint32_t out_h, const std::optional<InteriorRect>& skip);

}  // namespace velquin::render::effects::background
