/*
 * Builds a film-style colour grade and applies it to RGBA frames in place. resolve turns a preset
 * index and a 0..100 intensity into per-channel 256-entry tone tables plus shadow and highlight
 * offsets. apply_to precomputes per-column vignette and grain terms, then splits the rows over the
 * pool. Each row goes through one of three kernels: a scalar pixel loop, a four-lane version, or
 * the same four-lane code built for AVX2. A process-wide atomic selects the kernel, and the wide
 * kernels compute each lane as grade_pixel does. Grain is a hash of cell column, cell row and a
 * time phase.
 */
#include "render/effects/film.hpp"

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/numeric.hpp"
#include "render/pool.hpp"
#include "render/wide.hpp"

namespace velquin::render::film {

// resolve indexes this array by preset and falls back to entry 0 for preset 6 or above.
const std::array<FilmLook, 6>& film_looks() {
    // black, contrast, rolloff, gamma, gain, channel gamma, saturation,
    // shadow tint, shadow amount, highlight tint, highlight amount, grain,
    // vignette
    static const std::array<FilmLook, 6> looks{{
        {0.02, 0.18, 0.5, 1.0, {1.03, 1.0, 0.97}, {1.0, 1.0, 1.02}, 1.05, {0.49, 0.5, 0.52}, 0.03,
         {0.53, 0.51, 0.47}, 0.04, 0.04, 0.12},
        {0.08, 0.05, 0.7, 1.05, {1.05, 1.0, 0.9}, {0.98, 1.0, 1.05}, 0.8, {0.52, 0.53, 0.45}, 0.07,
         {0.55, 0.52, 0.42}, 0.08, 0.08, 0.25},
        {0.0, 0.4, 0.3, 0.95, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, 0.0, {0.49, 0.49, 0.52}, 0.03,
         {0.5, 0.5, 0.5}, 0.0, 0.07, 0.35},
        {0.0, 0.3, 0.45, 0.97, {1.05, 0.99, 1.0}, {0.97, 1.0, 1.0}, 1.35, {0.48, 0.49, 0.53}, 0.04,
         {0.53, 0.5, 0.47}, 0.04, 0.03, 0.15},
        {0.015, 0.22, 0.6, 1.0, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, 1.0, {0.45, 0.51, 0.55}, 0.09,
         {0.55, 0.51, 0.46}, 0.08, 0.025, 0.18},
        {0.0, 0.42, 0.35, 0.92, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, 0.5, {0.5, 0.5, 0.5}, 0.0,
         {0.51, 0.51, 0.5}, 0.02, 0.05, 0.2},
    }};
    return looks;
}

std::optional<FilmGrade> FilmGrade::resolve(uint8_t preset, double intensity) {
    // For example, intensity 50 gives 0.5, and anything from 100 up gives 1.
    const double a = clamp_f(intensity / 100.0, 0.0, 1.0);
    if (!(a > 0.0)) return std::nullopt;  // off, NaN included
    FilmGrade g{};
    g.look = film_looks()[preset < 6 ? preset : 0];
    const FilmLook& L = g.look;
    // This is the S-curve exponent. For example, contrast 0.18 gives p 1.36, and contrast 0 leaves
    // the curve straight.
    const double p = 1.0 + 2.0 * L.contrast;
    for (int c = 0; c < 3; ++c) {
        const double gain = L.gain[c];
        const double e = L.gamma * L.channel_gamma[c];
        for (int i = 0; i < 256; ++i) {
            // Gain scales the byte and clips at 1. For example, gain 1.05 saturates from about
            // byte 243.
            const double x = min_f(static_cast<double>(i) / 255.0 * gain, 1.0);
            const double y = std::pow(x, e);
            // The curve is symmetric about 0.5: values below sink, values above rise, and 0.5
            // stays put.
            const double s = y < 0.5 ? 0.5 * std::pow(2.0 * y, p)
                                     : 1.0 - 0.5 * std::pow(2.0 * (1.0 - y), p);
            // Blends toward 1-(1-s)^2, which lifts the tones. For example, s 0.5 with rolloff 0.5
            // gives 0.625.
            const double v = s + L.rolloff * ((1.0 - (1.0 - s) * (1.0 - s)) - s);
            // Maps 0..1 onto black_point..1, so byte 0 comes out at the black point.
            g.tables[c][i] = clamp_f(L.black_point + v * (1.0 - L.black_point), 0.0, 1.0);
        }
        // A tint of 0.5 is neutral. For example, tint 0.52 with amount 0.03 gives an offset of
        // 0.0012.
        g.shadow_offset[c] = (L.shadow_tint[c] - 0.5) * 2.0 * L.shadow_amt;
        g.highlight_offset[c] = (L.highlight_tint[c] - 0.5) * 2.0 * L.highlight_amt;
    }
    g.intensity = a;
    return g;
}

double grain_hash(uint32_t cx, uint32_t cy, uint32_t ph) {
    uint32_t k = ((cx + 1u) * 0x1F1F1F1Fu) ^ ((cy + 1u) * 0x8DA6B343u) ^ ((ph + 1u) * 0xCB1AB31Fu);
    k ^= k >> 15;
    k *= 0x2C1B3C6Du;
    k ^= k >> 12;
    k *= 0x297A2D39u;
    k ^= k >> 15;
    // Dividing by 2^32 gives a value in [0, 1).
    return static_cast<double>(k) / 4294967296.0;
}

namespace {

// Everything a row of the grade needs besides its pixels.
struct GradeJob {
    const FilmGrade* g = nullptr;
    uint8_t* data = nullptr;
    size_t width = 0;
    size_t height = 0;
    size_t row_bytes = 0;
    uint32_t phase = 0;
    // This is the reciprocal of height-1, so row y maps to y*iy, which runs from 0 to 1.
    double iy = 0.0;
    bool vignette = false;
    bool grain = false;
    // When set, each row hashes one value per grain cell into row_grain, and the columns look it
    // up through cellx.
    bool cache = false;
    size_t cells_per_row = 0;
    const double* vx = nullptr;        // per column: the vignette's squared x term
    const uint32_t* cellx = nullptr;   // per column: the grain cell
    const uint32_t* keyx = nullptr;    // per column: the grain hash's column term
};

// Each byte's value as a fraction, the same division done once.
const std::array<double, 256>& unit_table() {
    static const std::array<double, 256> unit = [] {
        std::array<double, 256> u{};
        for (int i = 0; i < 256; ++i) u[i] = static_cast<double>(i) / 255.0;
        return u;
    }();
    return unit;
}

// The grain hash after its key: the column, row and phase terms xored.
[[gnu::always_inline]] inline uint32_t mix(uint32_t k) {
    // These are the same steps as the tail of grain_hash, so the cached and four-lane paths give
    // the same values.
    k ^= k >> 15;
    k *= 0x2C1B3C6Du;
    k ^= k >> 12;
    k *= 0x297A2D39u;
    k ^= k >> 15;
    return k;
}

// The key is split so that the column term is computed once per column and the row and phase term
// once per row. Xoring them rebuilds grain_hash's key.
inline uint32_t key_x(uint32_t cx) { return (cx + 1u) * 0x1F1F1F1Fu; }
inline uint32_t key_yp(uint32_t cy, uint32_t ph) {
    return ((cy + 1u) * 0x8DA6B343u) ^ ((ph + 1u) * 0xCB1AB31Fu);
}

// One pixel, the formulas as written; h is its grain value.
[[gnu::always_inline]] inline void grade_pixel(const FilmGrade& g, uint8_t* px, double vx,
                                               double vy2, double h, bool vignette, bool grain) {
    const auto& unit = unit_table();
    const FilmLook& L = g.look;
    // The ungraded values are kept for the final blend by intensity.
    const double o[3] = {unit[px[0]], unit[px[1]], unit[px[2]]};
    double c[3] = {g.tables[0][px[0]], g.tables[1][px[1]], g.tables[2][px[2]]};
    const double lum = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    for (int k = 0; k < 3; ++k) {
        c[k] = lum + (c[k] - lum) * L.saturation;
        // The shadow offset is weighted by darkness and the highlight offset by brightness.
        c[k] += g.shadow_offset[k] * (1.0 - lum) + g.highlight_offset[k] * lum;
    }
    if (vignette) {
        // d is the squared distance from the centre in unit coordinates, which is 0.5 at a corner.
        // A smoothstep between 0.12 and 0.5 then gives m = 1 - vignette at the corners and 1 at
        // the centre.
        const double d = vx + vy2;
        const double f = clamp_f((d - 0.12) / 0.38, 0.0, 1.0);
        const double s = f * f * (3.0 - 2.0 * f);
        const double m = 1.0 - L.vignette * s;
        for (double& v : c) v *= m;
    }
    if (grain) {
        // 4*lum*(1-lum) is 1 at mid-grey and 0 at black and white. 2h-1 puts the noise in [-1, 1).
        const double n = 4.0 * lum * (1.0 - lum) * L.grain * (2.0 * h - 1.0);
        for (double& v : c) v += n;
    }
    for (int k = 0; k < 3; ++k) {
        // The result blends from the original by intensity. For example, at 0.5 it lands halfway.
        // Alpha, byte 3, is left as it is.
        const double out = clamp_f(o[k] + (c[k] - o[k]) * g.intensity, 0.0, 1.0);
        px[k] = to_channel(out * 255.0);
    }
}

// Four pixels at a time, lane by lane as grade_pixel (see wide.hpp).
using wide::channel4;
using wide::clamp4;
using wide::D4;
using wide::I4;
using wide::splat;
using wide::U4;

[[gnu::always_inline]] inline void grade_row_body(const GradeJob& j, size_t y, double* hrow,
                                                  double* row_grain) {
    const FilmGrade& g = *j.g;
    const FilmLook& L = g.look;
    // vy runs from -0.5 at the top row to 0.5 at the bottom.
    const double vy = static_cast<double>(y) * j.iy - 0.5;
    const double vy2 = vy * vy;
    const size_t width = j.width;
    if (j.grain) {
        const uint32_t celly = [&]() -> uint32_t {
            // The 128-bit product keeps y * 1080 from overflowing before the division. The result
            // is then capped to 32 bits.
            const unsigned __int128 q = static_cast<unsigned __int128>(y) * 1080u / j.height;
            return q > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(q);
        }();
        const uint32_t kyp = key_yp(celly, j.phase);
        // A value of k as a double: k - 2^31 is an exact int32, and k / 2^32
        // scales exactly, as in grain_hash.
        const auto to_unit = [](uint32_t k) {
            return (static_cast<double>(static_cast<int32_t>(k ^ 0x80000000u)) + 2147483648.0) *
                   (1.0 / 4294967296.0);
        };
        if (j.cache) {
            for (size_t k = 0; k < j.cells_per_row; ++k) {
                // One hash per cell for this row. The columns below copy the value of their cell.
                row_grain[k] = to_unit(mix(key_x(static_cast<uint32_t>(k)) ^ kyp));
            }
            for (size_t x = 0; x < width; ++x) hrow[x] = row_grain[j.cellx[x]];
        } else {
            size_t x = 0;
            const U4 ky = U4{kyp, kyp, kyp, kyp};
            // Hashes four columns per step with the same shifts and multiplies as mix, lane by
            // lane.
            for (; x + 4 <= width; x += 4) {
                U4 k;
                std::memcpy(&k, j.keyx + x, sizeof k);
                k ^= ky;
                k ^= k >> 15;
                k *= 0x2C1B3C6Du;
                k ^= k >> 12;
                k *= 0x297A2D39u;
                k ^= k >> 15;
                const D4 h =
                    (__builtin_convertvector((I4)(k ^ 0x80000000u), D4) +
                     splat(2147483648.0)) *
                    splat(1.0 / 4294967296.0);
                std::memcpy(hrow + x, &h, sizeof h);
            }
            for (; x < width; ++x) hrow[x] = to_unit(mix(j.keyx[x] ^ kyp));
        }
    }

    const auto& unit = unit_table();
    const D4 sat = splat(L.saturation), one = splat(1.0);
    const D4 so[3] = {splat(g.shadow_offset[0]), splat(g.shadow_offset[1]),
                      splat(g.shadow_offset[2])};
    const D4 ho[3] = {splat(g.highlight_offset[0]), splat(g.highlight_offset[1]),
                      splat(g.highlight_offset[2])};
    const D4 inten = splat(g.intensity);
    uint8_t* row = j.data + y * j.row_bytes;
    size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        uint8_t* p = row + x * 4;
        D4 o[3], c[3];
        for (int k = 0; k < 3; ++k) {
            // Pixels are 4 bytes apart, so p[k], p[4+k], p[8+k] and p[12+k] are channel k of the
            // four pixels.
            o[k] = D4{unit[p[k]], unit[p[4 + k]], unit[p[8 + k]], unit[p[12 + k]]};
            const auto& t = g.tables[k];
            c[k] = D4{t[p[k]], t[p[4 + k]], t[p[8 + k]], t[p[12 + k]]};
        }
        const D4 lum = splat(0.299) * c[0] + splat(0.587) * c[1] + splat(0.114) * c[2];
        #pragma GCC unroll 4
        for (int k = 0; k < 3; ++k) {
            c[k] = lum + (c[k] - lum) * sat;
            c[k] += so[k] * (one - lum) + ho[k] * lum;
        }
        if (j.vignette) {
            D4 vxs;
            std::memcpy(&vxs, j.vx + x, sizeof vxs);
            const D4 d = vxs + splat(vy2);
            const D4 f = clamp4((d - splat(0.12)) / splat(0.38), 0.0, 1.0);
            const D4 s = f * f * (splat(3.0) - splat(2.0) * f);
            const D4 m = one - splat(L.vignette) * s;
            #pragma GCC unroll 4
            for (D4& v : c) v *= m;
        }
        if (j.grain) {
            D4 h;
            std::memcpy(&h, hrow + x, sizeof h);
            const D4 n = splat(4.0) * lum * (one - lum) * splat(L.grain) * (splat(2.0) * h - one);
            #pragma GCC unroll 4
            for (D4& v : c) v += n;
        }
        I4 ch[3];
        #pragma GCC unroll 4
        for (int k = 0; k < 3; ++k) {
            const D4 out = clamp4(o[k] + (c[k] - o[k]) * inten, 0.0, 1.0);
            ch[k] = channel4(out * splat(255.0));
        }
        #pragma GCC unroll 4
        // Only the RGB bytes are written back, so alpha keeps its value.
        for (int i = 0; i < 4; ++i) {
            p[4 * i] = static_cast<uint8_t>(ch[0][i]);
            p[4 * i + 1] = static_cast<uint8_t>(ch[1][i]);
            p[4 * i + 2] = static_cast<uint8_t>(ch[2][i]);
        }
    }
    // This handles the last width % 4 columns, one pixel at a time.
    for (; x < width; ++x) {
        grade_pixel(g, row + x * 4, j.vignette ? j.vx[x] : 0.0, vy2, j.grain ? hrow[x] : 0.0,
                    j.vignette, j.grain);
    }
}

// The row loop, built twice: for any x86-64, and with the 256-bit
// instructions where the processor has them (same operations, wider).
void grade_rows_portable(const GradeJob& j, int64_t first, int64_t last) {
    // Scratch buffers belong to each call, so row ranges running on different threads share none.
    std::vector<double> hrow(j.grain ? j.width : 0), row_grain(j.cells_per_row);
    for (int64_t y = first; y < last; ++y) {
        grade_row_body(j, static_cast<size_t>(y), hrow.data(), row_grain.data());
    }
}

// The same body, compiled for AVX2. pick_rows only returns it when wide::has_avx2() reports
// support.
[[gnu::target("avx2")]] void grade_rows_avx2(const GradeJob& j, int64_t first, int64_t last) {
    std::vector<double> hrow(j.grain ? j.width : 0), row_grain(j.cells_per_row);
    for (int64_t y = first; y < last; ++y) {
        grade_row_body(j, static_cast<size_t>(y), hrow.data(), row_grain.data());
    }
}

// One pixel at a time: the plain form the wide ones must match.
void grade_rows_scalar(const GradeJob& j, int64_t first, int64_t last) {
    std::vector<double> row_grain(j.cells_per_row);
    for (int64_t yi = first; yi < last; ++yi) {
        const size_t y = static_cast<size_t>(yi);
        const double vy = static_cast<double>(y) * j.iy - 0.5;
        const double vy2 = vy * vy;
        uint32_t celly = 0;
        if (j.grain) {
            const unsigned __int128 q = static_cast<unsigned __int128>(y) * 1080u / j.height;
            celly = q > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(q);
        }
        if (j.cache) {
            for (size_t k = 0; k < j.cells_per_row; ++k) {
                row_grain[k] = grain_hash(static_cast<uint32_t>(k), celly, j.phase);
            }
        }
        uint8_t* px = j.data + y * j.row_bytes;
        for (size_t x = 0; x < j.width; ++x, px += 4) {
            double h = 0.0;
            // Without the cache, each pixel hashes its own cell.
            if (j.grain) h = j.cache ? row_grain[j.cellx[x]] : grain_hash(j.cellx[x], celly, j.phase);
            grade_pixel(*j.g, px, j.vignette ? j.vx[x] : 0.0, vy2, h, j.vignette, j.grain);
        }
    }
}

// A process-wide kernel choice. Relaxed ordering is enough because only this single value is read.
std::atomic<GradeKernel> g_kernel{GradeKernel::Auto};

using RowsFn = void (*)(const GradeJob&, int64_t, int64_t);

RowsFn pick_rows() {
    switch (g_kernel.load(std::memory_order_relaxed)) {
        case GradeKernel::Scalar:
            return grade_rows_scalar;
        case GradeKernel::Portable:
            return grade_rows_portable;
        case GradeKernel::Auto:
            break;
    }
    return wide::has_avx2() ? grade_rows_avx2 : grade_rows_portable;
}

}  // namespace

// Takes effect at the next apply_to, which reads the setting once through pick_rows.
void set_grade_kernel(GradeKernel k) { g_kernel.store(k, std::memory_order_relaxed); }

void FilmGrade::apply_to(std::span<uint8_t> frame, size_t width, size_t height, double t) const {
    if (width == 0 || height == 0) return;
    // Only whole rows that the buffer holds are graded.
    const size_t row_bytes = width * 4;
    // This rejects a width whose byte count wraps around.
    if (row_bytes / 4 != width) return;
    // For example, with height 1080 but a buffer for 1000 rows, only 1000 rows are graded.
    // Vignette and grain positions still use the full height.
    const size_t rows = std::min(height, frame.size() / row_bytes);
    if (rows == 0) return;

    GradeJob j;
    j.g = this;
    j.data = frame.data();
    j.width = width;
    j.height = height;
    j.row_bytes = row_bytes;
    // floor(t * 24) gives a new grain pattern every 1/24 of t. The saturated value is truncated to
    // 32 bits.
    j.phase = static_cast<uint32_t>(sat_i64(std::floor(t * 24.0)));
    // A single column or row avoids dividing by zero and sits at -0.5 in vignette terms.
    const double ix = width < 2 ? 0.0 : 1.0 / static_cast<double>(width - 1);
    j.iy = height < 2 ? 0.0 : 1.0 / static_cast<double>(height - 1);
    j.vignette = look.vignette > 0.0;
    j.grain = look.grain > 0.0;

    std::vector<double> vx;
    if (j.vignette) {
        vx.resize(width);
        for (size_t x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) * ix - 0.5;
            vx[x] = u * u;
        }
    }
    // Grain cells are height/1080 pixels square: one pixel at 1080 rows.
    auto cell_of = [&](size_t v) -> uint32_t {
        // For example, height 2160 puts pixel 1000 in cell 500. Height 720 puts pixel 1 in cell 1,
        // so some cells there get no pixel.
        const unsigned __int128 q = static_cast<unsigned __int128>(v) * 1080u / height;
        return q > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(q);
    };
    std::vector<uint32_t> cellx, keyx;
    if (j.grain) {
        cellx.resize(width);
        keyx.resize(width);
        for (size_t x = 0; x < width; ++x) {
            cellx[x] = cell_of(x);
            keyx[x] = key_x(cellx[x]);
        }
    }
    // Above 1080 rows a cell spans several pixels: hash once per cell.
    j.cache = j.grain && height > 1080;
    // width is at least 1 here, so the last column's cell index plus one gives the row's cell
    // count. For example, 3840x2160 gives 1920 cells.
    j.cells_per_row = j.cache ? static_cast<size_t>(cellx[width - 1]) + 1 : 0;
    j.vx = vx.data();
    j.cellx = cellx.data();
    j.keyx = keyx.data();

    const RowsFn fn = pick_rows();
    // The pool receives disjoint row ranges. Each kernel call writes only its own rows, using the
    // j and column vectors captured by reference.
    parallel_rows(0, static_cast<int64_t>(rows), rows_for_pixels(static_cast<int64_t>(width), 16384),
                  [&](int64_t first, int64_t last) { fn(j, first, last); });
}

}  // namespace velquin::render::film
