/*
 * Implements the background fills and helpers: colour parsing with escaped error text, a separable
 * running-sum box blur, solid and angled gradient fills, cover-scaled image loading, and the
 * per-frame ambient glow. The ambient path averages a window of the source into a 16 x 9 grid,
 * blurs that grid on stack buffers, dims it, then scales it up bilinearly over the output while
 * stepping around an optional interior rectangle. Row and column loops go to parallel_rows in
 * chunks sized by grain_for, and each chunk writes only its own rows or columns. The blur's column
 * pass reads the scratch that its row pass wrote, so it must follow it.
 */
#include "render/effects/background.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/image_io.hpp"
#include "render/numeric.hpp"
#include "render/pool.hpp"
#include "base/text.hpp"

namespace velquin::render::effects::background {
namespace {

// Rows (or columns) per work item for lines of `len` pixels.
int64_t grain_for(size_t len) { return rows_for_pixels(static_cast<int64_t>(len), 16384); }

// Value of one hexadecimal digit of either case, or -1 for any other character; parse_hex treats
// -1 as the invalid-digit error.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One line of n samples (4 channels) at `in` with a stride of `in_step`
// pixels, written to `out` with `out_step`. Running sums: the cost per
// sample does not depend on r.
void blur_line(const uint8_t* in, size_t in_step, uint8_t* out, size_t out_step, size_t n,
               size_t r) {
    // Callers guarantee n >= 1 (zero sizes return early in box_blur), so last cannot wrap.
    const size_t last = n - 1;
    auto at = [&](size_t i, int c) -> uint64_t {
        return in[i * in_step * 4 + static_cast<size_t>(c)];
    };
    const uint64_t div = 2 * static_cast<uint64_t>(r) + 1;
    uint64_t sum[4];
    for (int c = 0; c < 4; ++c) {
        // Positions -r..0 all clamp to 0; 1..r clamp to at most n-1.
        uint64_t s = (static_cast<uint64_t>(r) + 1) * at(0, c);
        // Samples 1..min(r, last) are real; any window positions past the end are added below as
        // copies of the last sample. Example n=3, r=4: 5*a0 + a1 + a2 + 2*a2, nine samples for div
        // = 9.
        const size_t inside = std::min(r, last);
        for (size_t p = 1; p <= inside; ++p) s += at(p, c);
        if (r > last) s += static_cast<uint64_t>(r - last) * at(last, c);
        sum[c] = s;
    }
    for (size_t i = 0; i < n; ++i) {
        uint8_t* o = out + i * out_step * 4;
        // The mean is floored by the integer division; each output is written before the window
        // slides on.
        for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(sum[c] / div);
        // The sample entering the window for pixel i+1 is i+r+1, clamped to the last sample; the
        // test is written as r+1 > last-i so nothing can wrap (i never exceeds last).
        const size_t add = (r + 1 > last - i) ? last : i + r + 1;
        // The sample leaving the window is i-r, clamped to 0. Because every clamped copy was
        // counted in the initial sum, adding and removing the same clamped index keeps the window
        // exactly 2r+1 samples.
        const size_t sub = i > r ? i - r : 0;
        for (int c = 0; c < 4; ++c) sum[c] = sum[c] + at(add, c) - at(sub, c);
    }
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char buf[16];
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // The C1 control characters U+0080..U+009F.
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned char>(text[i + 1]));
            out += buf;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// The error messages quote the original text, not the trimmed one.
Result<Rgb> parse_hex(std::string_view text) {
    std::string_view s = velquin::text::trim_ascii(text);
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    std::string digits;
    // Short form doubles each digit, so "f0a" becomes "ff00aa"; any length other than 3 or 6 after
    // trimming and removing '#' is rejected before digits are checked.
    if (s.size() == 3) {
        for (char c : s) digits.append(2, c);
    } else if (s.size() == 6) {
        digits = s;
    } else {
        return fail("invalid color " + quoted(text));
    }
    // Six hex digits fit in 24 bits; the top byte is red, then green, then blue.
    uint32_t value = 0;
    for (char c : digits) {
        const int d = hex_digit(c);
        if (d < 0) {
            return std::unexpected(
                Error("invalid digit found in string").context("invalid color " + quoted(text)));
        }
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return Rgb{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
               static_cast<uint8_t>(value)};
}

// Convenience overload that allocates a w*h*4 scratch for each call; the five-argument form lets
// hot callers reuse one.
void box_blur(std::span<uint8_t> data, size_t w, size_t h, size_t radius) {
    if (w == 0 || h == 0 || radius == 0) return;
    std::vector<uint8_t> scratch(w * h * 4);
    box_blur(data, w, h, radius, scratch);
}

// Both passes address data and scratch through raw pointers using w and h, so the spans must hold
// at least w*h*4 bytes each.
void box_blur(std::span<uint8_t> data, size_t w, size_t h, size_t radius,
              std::span<uint8_t> scratch) {
    if (w == 0 || h == 0 || radius == 0) return;
    uint8_t* img = data.data();
    uint8_t* tmp = scratch.data();
    // Each row, then each column, is one independent line.
    parallel_rows(0, static_cast<int64_t>(h), grain_for(w), [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const size_t off = static_cast<size_t>(y) * w * 4;
            // Horizontal pass: each row is read from the image with stride 1 and written to the
            // same offset in scratch.
            blur_line(img + off, 1, tmp + off, 1, w, radius);
        }
    });
    // Vertical pass: each column is read from scratch with a stride of w pixels and written back
    // into the image.
    parallel_rows(0, static_cast<int64_t>(w), grain_for(h), [&](int64_t first, int64_t last) {
        for (int64_t x = first; x < last; ++x) {
            const size_t off = static_cast<size_t>(x) * 4;
            blur_line(tmp + off, w, img + off, w, h, radius);
        }
    });
}

void fill_solid(std::span<uint8_t> out, size_t w, size_t h, Rgb color) {
    // Writes no more pixels than the span holds, even if w*h is larger.
    const size_t n = std::min(out.size() / 4, w * h);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = out.data() + i * 4;
        p[0] = color[0];
        p[1] = color[1];
        p[2] = color[2];
        p[3] = 255;
    }
}

void fill_gradient(std::span<uint8_t> out, size_t w, size_t h, Rgb from, Rgb to, double angle_deg) {
    const double ow = static_cast<double>(w), oh = static_cast<double>(h);
    // Degrees to radians.
    const double theta = angle_deg * 0.017453292519943295;
    const double s = std::sin(theta), c = std::cos(theta);
    // half is half the frame's extent along the gradient direction (s, -c) in y-down coordinates,
    // so the two extreme corners map to t = 0 and t = 1. Example w=200, h=100 at 90 degrees: half
    // = 100, and the pixel at x=0 gets d = -99.5, t = 0.0025.
    const double half = (std::fabs(s) * ow + std::fabs(c) * oh) / 2.0;
    // Zero size or a NaN angle gives no usable extent; every pixel then takes the midpoint colour,
    // t = 0.5.
    const bool flat = !(half > 0.0);
    parallel_rows(0, static_cast<int64_t>(h), grain_for(w), [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            uint8_t* row = out.data() + static_cast<size_t>(y) * w * 4;
            // The row's part of the projection, computed once per row; at 0 degrees d = -(y
            // offset), so rows above the centre lean towards `to`.
            const double ry = (static_cast<double>(y) + 0.5 - oh / 2.0) * c;
            for (size_t x = 0; x < w; ++x) {
                double t = 0.5;
                if (!flat) {
                    const double d = (static_cast<double>(x) + 0.5 - ow / 2.0) * s - ry;
                    t = clamp_f((d / half + 1.0) / 2.0, 0.0, 1.0);
                }
                uint8_t* p = row + x * 4;
                for (int ch = 0; ch < 3; ++ch) {
                    const double c0 = from[static_cast<size_t>(ch)];
                    const double c1 = to[static_cast<size_t>(ch)];
                    p[ch] = to_channel(c0 + (c1 - c0) * t);
                }
                p[3] = 255;
            }
        }
    });
}

// The picture is cover-scaled by resize_to_fill and only its pixel bytes are returned; decode
// errors propagate with the path added as context.
Result<std::vector<uint8_t>> load_image(const std::string& path, uint32_t w, uint32_t h) {
    const image::Rgba picture = VQ_TRY(image::load_file(path).context("loading background image " + path));
    image::Rgba filled = image::resize_to_fill(picture, w, h);
    return std::move(filled.pixels);
}

void render_ambient_into(std::span<uint8_t> out, std::span<const uint8_t> src, size_t src_w,
                         size_t src_h, double intensity, const zoom::ZoomWindow& window,
                         uint32_t out_w, uint32_t out_h, const std::optional<InteriorRect>& skip) {
    // The glow is built from a 16 x 9 grid of cell colours, 144 cells in all.
    constexpr size_t kCols = 16, kRows = 9;
    uint8_t grid[kCols * kRows * 4];
    const double sw = static_cast<double>(src_w), sh = static_cast<double>(src_h);
    const int64_t max_col = static_cast<int64_t>(src_w) - 1;
    const int64_t max_row = static_cast<int64_t>(src_h) - 1;
    // The nine grid rows sum disjoint blocks into their own cells.
    parallel_rows(0, kRows, 1, [&](int64_t first, int64_t last) {
        for (int64_t j = first; j < last; ++j) {
            const double jd = static_cast<double>(j);
            const double ya = ((jd / 9.0) * window.h + window.y) * sh;
            const double yb = (((jd + 1.0) / 9.0) * window.h + window.y) * sh;
            // The first row is floored and clamped into the image; the end row is ceiled and
            // clamped to src_h as an exclusive bound.
            const int64_t r0 = std::clamp<int64_t>(sat_i64(std::floor(ya)), 0, max_row);
            const int64_t r1 = std::min<int64_t>(std::max<int64_t>(sat_i64(std::ceil(yb)), 0),
                                                 static_cast<int64_t>(src_h));
            for (size_t i = 0; i < kCols; ++i) {
                const double id = static_cast<double>(i);
                const double xa = ((id / 16.0) * window.w + window.x) * sw;
                const double xb = (((id + 1.0) / 16.0) * window.w + window.x) * sw;
                const int64_t c0 = std::clamp<int64_t>(sat_i64(std::floor(xa)), 0, max_col);
                const int64_t c1 = std::min<int64_t>(std::max<int64_t>(sat_i64(std::ceil(xb)), 0),
                                                     static_cast<int64_t>(src_w));
                uint8_t* cell = grid + (static_cast<size_t>(j) * kCols + i) * 4;
                // A cell whose block has rows and columns is the floored mean of them; otherwise
                // it takes the single source pixel nearest its centre, clamped into the image.
                if (c0 < c1 && r0 < r1) {
                    uint64_t sum[3] = {0, 0, 0};
                    for (int64_t y = r0; y < r1; ++y) {
                        const uint8_t* p =
                            src.data() +
                            (static_cast<size_t>(y) * src_w + static_cast<size_t>(c0)) * 4;
                        for (int64_t x = c0; x < c1; ++x, p += 4) {
                            sum[0] += p[0];
                            sum[1] += p[1];
                            sum[2] += p[2];
                        }
                    }
                    const uint64_t n =
                        static_cast<uint64_t>(c1 - c0) * static_cast<uint64_t>(r1 - r0);
                    for (int c = 0; c < 3; ++c) cell[c] = static_cast<uint8_t>(sum[c] / n);
                } else {
                    const int64_t fx =
                        std::clamp<int64_t>(sat_i64(std::floor((xa + xb) / 2.0)), 0, max_col);
                    const int64_t fy =
                        std::clamp<int64_t>(sat_i64(std::floor((ya + yb) / 2.0)), 0, max_row);
                    const uint8_t* p =
                        src.data() +
                        (static_cast<size_t>(fy) * src_w + static_cast<size_t>(fx)) * 4;
                    cell[0] = p[0];
                    cell[1] = p[1];
                    cell[2] = p[2];
                }
                cell[3] = 255;
            }
        }
    });
    uint8_t scratch[kCols * kRows * 4];
    // Radius 2 blur over the whole grid with a stack scratch, so no allocation.
    box_blur(grid, kCols, kRows, 2, scratch);
    // Dimming factor from 0.16 at intensity 0 to 0.62 at 100, linear between; e.g. intensity 50
    // gives 0.39.
    const double m = 0.16 + (0.62 - 0.16) * clamp_f(intensity / 100.0, 0.0, 1.0);
    double cells[kCols * kRows * 3];
    for (size_t k = 0; k < kCols * kRows; ++k) {
        for (int c = 0; c < 3; ++c) {
            cells[k * 3 + static_cast<size_t>(c)] = static_cast<double>(
                to_channel(static_cast<double>(grid[k * 4 + static_cast<size_t>(c)]) * m));
        }
    }

    const double ow = out_w, oh = out_h;
    parallel_rows(0, out_h, grain_for(out_w), [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            uint8_t* row = out.data() + static_cast<size_t>(y) * out_w * 4;
            const bool skipping =
                skip && skip->y0 <= static_cast<size_t>(y) && static_cast<size_t>(y) < skip->y1;
            // Maps pixel centres so that grid cell centres fall at integer gy; above the first and
            // below the last cell centre the value clamps, giving flat bands. Example oh=900: row
            // 50 gives gy = 0.005.
            const double gy = clamp_f((static_cast<double>(y) + 0.5) / oh * 9.0 - 0.5, 0.0, 8.0);
            const size_t j0 = static_cast<size_t>(gy);
            // The lower neighbour stays within row 8 so the bottom edge does not read past the
            // grid.
            const size_t j1 = std::min<size_t>(j0 + 1, 8);
            const double fy = gy - static_cast<double>(j0);
            for (size_t x = 0; x < out_w; ++x) {
                // Pixels inside skip are jumped over in one step: x becomes x1-1 and the loop
                // increment lands on x1.
                if (skipping && skip->x0 <= x && x < skip->x1) {
                    x = skip->x1 - 1;
                    continue;
                }
                const double gx =
                    clamp_f((static_cast<double>(x) + 0.5) / ow * 16.0 - 0.5, 0.0, 15.0);
                const size_t i0 = static_cast<size_t>(gx);
                const size_t i1 = std::min<size_t>(i0 + 1, 15);
                const double fx = gx - static_cast<double>(i0);
                uint8_t* p = row + x * 4;
                for (size_t c = 0; c < 3; ++c) {
                    const double g00 = cells[(j0 * kCols + i0) * 3 + c];
                    const double g10 = cells[(j0 * kCols + i1) * 3 + c];
                    const double g01 = cells[(j1 * kCols + i0) * 3 + c];
                    const double g11 = cells[(j1 * kCols + i1) * 3 + c];
                    const double top = g00 + (g10 - g00) * fx;
                    const double bottom = g01 + (g11 - g01) * fx;
                    p[c] = to_channel(top + (bottom - top) * fy);
                }
                p[3] = 255;
            }
        }
    });
}

}  // namespace velquin::render::effects::background
