#include "render/effects/film.hpp"

#include <cmath>
#include <vector>

#include "render/numeric.hpp"
#include "render/pool.hpp"

namespace velquin::render::film {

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
    const double a = clamp_f(intensity / 100.0, 0.0, 1.0);
    if (!(a > 0.0)) return std::nullopt;  // off, NaN included
    FilmGrade g{};
    g.look = film_looks()[preset < 6 ? preset : 0];
    const FilmLook& L = g.look;
    const double p = 1.0 + 2.0 * L.contrast;
    for (int c = 0; c < 3; ++c) {
        const double gain = L.gain[c];
        const double e = L.gamma * L.channel_gamma[c];
        for (int i = 0; i < 256; ++i) {
            const double x = min_f(static_cast<double>(i) / 255.0 * gain, 1.0);
            const double y = std::pow(x, e);
            const double s = y < 0.5 ? 0.5 * std::pow(2.0 * y, p)
                                     : 1.0 - 0.5 * std::pow(2.0 * (1.0 - y), p);
            const double v = s + L.rolloff * ((1.0 - (1.0 - s) * (1.0 - s)) - s);
            g.tables[c][i] = clamp_f(L.black_point + v * (1.0 - L.black_point), 0.0, 1.0);
        }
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
    return static_cast<double>(k) / 4294967296.0;
}

void FilmGrade::apply_to(std::span<uint8_t> frame, size_t width, size_t height, double t) const {
    if (width == 0 || height == 0) return;
    // Only whole rows that the buffer holds are graded.
    const size_t row_bytes = width * 4;
    if (row_bytes / 4 != width) return;
    const size_t rows = std::min(height, frame.size() / row_bytes);
    if (rows == 0) return;

    const uint32_t phase = static_cast<uint32_t>(sat_i64(std::floor(t * 24.0)));
    const double ix = width < 2 ? 0.0 : 1.0 / static_cast<double>(width - 1);
    const double iy = height < 2 ? 0.0 : 1.0 / static_cast<double>(height - 1);
    const FilmLook& L = look;
    const bool vignette = L.vignette > 0.0;
    const bool grain = L.grain > 0.0;

    std::vector<double> vx;
    if (vignette) {
        vx.resize(width);
        for (size_t x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) * ix - 0.5;
            vx[x] = u * u;
        }
    }
    // Grain cells are height/1080 pixels square: one pixel at 1080 rows.
    auto cell_of = [&](size_t v) -> uint32_t {
        const unsigned __int128 q = static_cast<unsigned __int128>(v) * 1080u / height;
        return q > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(q);
    };
    std::vector<uint32_t> cellx;
    if (grain) {
        cellx.resize(width);
        for (size_t x = 0; x < width; ++x) cellx[x] = cell_of(x);
    }
    // Above 1080 rows a cell spans several pixels: hash once per cell.
    const bool cache = grain && height > 1080;
    const size_t cells_per_row = cache ? static_cast<size_t>(cellx[width - 1]) + 1 : 0;

    // Each byte's value as a fraction, the same division done once.
    static const std::array<double, 256> unit = [] {
        std::array<double, 256> u{};
        for (int i = 0; i < 256; ++i) u[i] = static_cast<double>(i) / 255.0;
        return u;
    }();

    uint8_t* data = frame.data();
    parallel_rows(0, static_cast<int64_t>(rows), rows_for_pixels(static_cast<int64_t>(width), 16384),
                  [&](int64_t first, int64_t last) {
        std::vector<double> row_grain(cells_per_row);
        for (int64_t yi = first; yi < last; ++yi) {
            const size_t y = static_cast<size_t>(yi);
            const double vy = static_cast<double>(y) * iy - 0.5;
            const double vy2 = vy * vy;
            const uint32_t celly = grain ? cell_of(y) : 0;
            if (cache) {
                for (size_t k = 0; k < cells_per_row; ++k) {
                    row_grain[k] = grain_hash(static_cast<uint32_t>(k), celly, phase);
                }
            }
            uint8_t* px = data + y * row_bytes;
            for (size_t x = 0; x < width; ++x, px += 4) {
                const double o[3] = {unit[px[0]], unit[px[1]], unit[px[2]]};
                double c[3] = {tables[0][px[0]], tables[1][px[1]], tables[2][px[2]]};
                const double lum = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
                for (int k = 0; k < 3; ++k) {
                    c[k] = lum + (c[k] - lum) * L.saturation;
                    c[k] += shadow_offset[k] * (1.0 - lum) + highlight_offset[k] * lum;
                }
                if (vignette) {
                    const double d = vx[x] + vy2;
                    const double f = clamp_f((d - 0.12) / 0.38, 0.0, 1.0);
                    const double s = f * f * (3.0 - 2.0 * f);
                    const double m = 1.0 - L.vignette * s;
                    for (double& v : c) v *= m;
                }
                if (grain) {
                    const double h =
                        cache ? row_grain[cellx[x]] : grain_hash(cellx[x], celly, phase);
                    const double n = 4.0 * lum * (1.0 - lum) * L.grain * (2.0 * h - 1.0);
                    for (double& v : c) v += n;
                }
                for (int k = 0; k < 3; ++k) {
                    const double out = clamp_f(o[k] + (c[k] - o[k]) * intensity, 0.0, 1.0);
                    px[k] = to_channel(out * 255.0);
                }
            }
        }
    });
}

}  // namespace velquin::render::film
