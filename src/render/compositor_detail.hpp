// Pieces the compositor's source files share: pixel ranges, the shadow
// model, the tilt's warp numbers, per-column sampling tables and the
// per-thread scratch. Internal to render/compositor*.cpp.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "render/compositor.hpp"
#include "render/numeric.hpp"
#include "render/pool.hpp"

namespace velquin::render::compositor::detail {

// The 64-bit float epsilon: the smallest scale the inverse transform divides by.
inline constexpr double kEps = 2.220446049250313e-16;

// Pixels per work item of the row-parallel loops.
inline constexpr int64_t kChunkPixels = 8192;

inline int64_t grain(int64_t cols) { return rows_for_pixels(cols, kChunkPixels); }

// A half-open range of pixel indices.
struct Range {
    int64_t begin = 0;
    int64_t end = 0;
    bool empty() const { return end <= begin; }
    int64_t size() const { return end - begin; }
};

// [max(floor(lo), 0), min(ceil(hi), limit)).
inline Range pixel_range(double lo, double hi, size_t limit) {
    return {std::max<int64_t>(sat_i64(std::floor(lo)), 0),
            std::min<int64_t>(sat_i64(std::ceil(hi)), static_cast<int64_t>(limit))};
}

// The coverage rule of the card (see card_coverage), inlined in pixel loops.
[[gnu::always_inline]] inline double coverage(double dx, double dy, double hw, double hh,
                                              double r) {
    const double vin = hh - dy;
    const double hin = hw - dx;
    if (vin < 0.0 || hin < 0.0) return 0.0;
    if (r <= 0.0) return 1.0;
    const double qx = max_f(dx - (hw - r), 0.0);
    const double qy = max_f(dy - (hh - r), 0.0);
    if (vin >= 0.5 && hin >= 0.5 && qx == 0.0 && qy == 0.0 && r >= 0.5) return 1.0;
    return min_f(min_f(vin, hin) + 0.5, clamp_f(r - std::sqrt(qx * qx + qy * qy) + 0.5, 0.0, 1.0));
}

// blend_rgb on a pixel pointer, inlined in pixel loops.
[[gnu::always_inline]] inline void blend(uint8_t* p, const Rgb& color, double k) {
    if (!(k > 0.0)) return;
    if (k >= 1.0) {
        p[0] = color[0];
        p[1] = color[1];
        p[2] = color[2];
    } else {
        for (size_t i = 0; i < 3; ++i) {
            const double old = p[i];
            p[i] = to_channel(old + (static_cast<double>(color[i]) - old) * k);
        }
    }
    p[3] = 255;
}

// Applies a darkening a to R, G and B of one pixel; alpha untouched.
inline void darken_pixel(uint8_t* p, double a) {
    const double keep = 1.0 - a;
    p[0] = to_channel(p[0] * keep);
    p[1] = to_channel(p[1] * keep);
    p[2] = to_channel(p[2] * keep);
}

// A darkening by a fixed amount as a table of the 256 channel values.
struct DarkenTable {
    uint8_t v[256];
    explicit DarkenTable(double a) {
        const double keep = 1.0 - a;
        for (int i = 0; i < 256; ++i) v[i] = to_channel(i * keep);
    }
    void apply(uint8_t* p) const {
        p[0] = v[p[0]];
        p[1] = v[p[1]];
        p[2] = v[p[2]];
    }
};

// The drop shadow of one card: its rectangle moved down by o, blurred over
// b pixels outside, black at up to 60 % inside.
struct ShadowModel {
    double s = 0.0;  // strength 0..1
    double b = 0.0;  // blur width
    double o = 0.0;  // downward offset
    double r = 0.0;  // corner radius
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    double cx = 0.0, cy = 0.0;  // centre of the shifted rectangle

    // None when the shadow is off. `m` is the magnification of the card.
    static std::optional<ShadowModel> make(const CardLayout& card, double shadow, double min_side,
                                           double m) {
        const double s = clamp_f(shadow / 100.0, 0.0, 1.0);
        if (!(s > 0.0)) return std::nullopt;
        ShadowModel sm;
        sm.s = s;
        sm.b = (0.7 * s + 0.3) * 0.05 * min_side * m;
        sm.o = 0.3 * sm.b;
        sm.r = min_f(min_f(card.radius, card.w / 2.0), card.h / 2.0);
        sm.x = card.x;
        sm.y = card.y;
        sm.w = card.w;
        sm.h = card.h;
        sm.cx = card.x + card.w / 2.0;
        sm.cy = card.y + sm.o + card.h / 2.0;
        return sm;
    }

    // The darkening inside the shifted rectangle.
    double full() const { return 0.6 * s; }

    // How far a point lies beyond the inner box (the rectangle less the
    // corner radius) across and down; inside it where both are at most 0.
    double beyond_x(double px) const { return std::fabs(px - cx) - (w / 2.0 - r); }
    double beyond_y(double py) const { return std::fabs(py - cy) - (h / 2.0 - r); }

    // The darkening at a point.
    double alpha(double px, double py) const {
        const double qx = beyond_x(px);
        const double qy = beyond_y(py);
        const double ox = max_f(qx, 0.0), oy = max_f(qy, 0.0);
        const double outside = (ox == 0.0 && oy == 0.0) ? 0.0 : std::sqrt(ox * ox + oy * oy);
        const double d = min_f(max_f(qx, qy), 0.0) + outside - r;
        if (d <= 0.0) return full();
        if (d < b) {
            const double t = 1.0 - d / b;
            return 0.6 * s * (t * t);
        }
        return 0.0;
    }

    // Darkens one pixel by the shadow at (px, py); the full darkening comes
    // from the table.
    void apply(uint8_t* p, double px, double py, const DarkenTable& inside) const {
        const double a = alpha(px, py);
        if (a == 0.0) return;
        if (a == full()) {
            inside.apply(p);
        } else {
            darken_pixel(p, a);
        }
    }

    // Columns and rows of the pixels the shadow can reach.
    Range cols(size_t out_w) const {
        const double lim = static_cast<double>(out_w);
        return {sat_i64(min_f(max_f(std::floor(x - b), 0.0), lim)),
                sat_i64(min_f(max_f(std::ceil(x + w + b), 0.0), lim))};
    }
    Range rows(size_t out_h) const {
        const double lim = static_cast<double>(out_h);
        return {sat_i64(min_f(max_f(std::floor(y + o - b), 0.0), lim)),
                sat_i64(min_f(max_f(std::ceil(y + o + h + b), 0.0), lim))};
    }
};

// The shadow of a card under the operator's transform: its model, the
// pixel box it can reach, and the inverse transform that brings a pixel
// centre back into the card's geometry.
struct TransformedShadow {
    ShadowModel model;
    Range cols;
    Range rows;
    CardTransform t;
    double k = 1.0;  // max(scale, epsilon)
    DarkenTable inside{0.0};

    // The point of the card's geometry under pixel centre (px, py).
    Point unmap(double px, double py) const {
        const double dx = (px - t.centre.x) / k;
        const double dy = (py - t.centre.y) / k;
        return {t.pivot.x + dx * t.cos + dy * t.sin, t.pivot.y - dx * t.sin + dy * t.cos};
    }
    bool covers(int64_t x, int64_t y) const {
        return cols.begin <= x && x < cols.end && rows.begin <= y && y < rows.end;
    }
    // Darkens row y of the frame, except the columns in `skip`.
    void row(uint8_t* frame_row, int64_t y, Range skip) const;
};

// The shadow of a magnified card, row by row (see apply_shadow_zoomed).
struct ZoomedShadow {
    ShadowModel model;
    Range cols;
    Range rows;
    Range skip_cols;
    Range skip_rows;
    DarkenTable inside{0.0};
    // The columns whose pixel centres lie across the inner box (see
    // ShadowModel::beyond_x): on a row down it, alpha gives full() there
    // (with a radius not below 0), which `span` applies without working
    // it out per pixel.
    Range inner_cols;

    // Darkens row y of the frame.
    void row(uint8_t* frame_row, int64_t y) const;
    // Darkens columns [from, to) of row y alone.
    void span(uint8_t* frame_row, int64_t y, int64_t from, int64_t to) const;
};

std::optional<ZoomedShadow> zoomed_shadow(size_t out_w, size_t out_h, const CardLayout& card,
                                          SkipInterior skip, double base_content_w, double shadow);

// None when the shadow is off or its box misses the frame.
std::optional<TransformedShadow> transformed_shadow(size_t out_w, size_t out_h,
                                                    const CardLayout& card, const CardTransform& t,
                                                    double base_content_w, double shadow);

// The numbers of the tilt's perspective on the card of a frame. The angle,
// its sine, cosine and the shrink come from cinematic::tilt_warp, which
// keeps the card clear of the vanishing line.
struct Warp {
    double cx = 0.0, cy = 0.0;  // centre of the card geometry
    double sin = 0.0, cos = 1.0;
    double k = 1.0;  // shrink
    double d = 1.0;  // depth

    static Warp make(const CinematicState& cine, const CardLayout& geometry, double rest_w) {
        const Point centre{geometry.x + geometry.w / 2.0, geometry.y + geometry.h / 2.0};
        const CineWarp v = cinematic::tilt_warp(cine, centre, 0.8 * rest_w, geometry.w / 2.0);
        return {v.centre.x, v.centre.y, v.sin, v.cos, v.shrink, v.depth};
    }

    // Vertical scale at card-space column xc.
    double f_at(double xc) const { return k * d / ((xc - cx) * sin + d); }
};

// The horizontal taps of one window at one column: the two source columns
// and the weight of the second.
struct ColumnTap {
    uint32_t x0 = 0;
    uint32_t x1 = 0;
    double fx = 0.0;
};

// The vertical taps of one window at one row.
struct RowTap {
    size_t y0 = 0;  // byte offsets of the two source rows
    size_t y1 = 0;
    double fy = 0.0;
};

// Clamps a sample coordinate into [0, n - 1] (NaN gives 0) and splits it.
[[gnu::always_inline]] inline void split_coord(double v, size_t n, size_t& i0, size_t& i1,
                                               double& f) {
    const double last = static_cast<double>(n - 1);
    double c = clamp_f(v, 0.0, last);
    if (std::isnan(c)) c = 0.0;
    // c is not negative: truncation is the floor.
    i0 = static_cast<size_t>(c);
    i1 = std::min(i0 + 1, n - 1);
    f = c - static_cast<double>(i0);
}

[[gnu::always_inline]] inline ColumnTap column_tap(const ZoomWindow& win, size_t src_w, double ux) {
    const double sx = static_cast<double>(src_w) * (win.w * ux + win.x) - 0.5;
    size_t i0, i1;
    double f;
    split_coord(sx, src_w, i0, i1, f);
    return {static_cast<uint32_t>(i0), static_cast<uint32_t>(i1), f};
}

[[gnu::always_inline]] inline RowTap row_tap(const ZoomWindow& win, size_t src_w, size_t src_h,
                                             double uy) {
    const double sy = static_cast<double>(src_h) * (win.h * uy + win.y) - 0.5;
    size_t i0, i1;
    double f;
    split_coord(sy, src_h, i0, i1, f);
    return {i0 * src_w * 4, i1 * src_w * 4, f};
}

// Four channels as 64-bit floats in two pairs (R, G and B, A), computed
// lane by lane exactly as the scalar formulas would be (no fused
// operations), so the vector form gives the same bits.
typedef double V2 __attribute__((vector_size(16)));

struct V4 {
    V2 rg;
    V2 ba;
    double operator[](int i) const { return i < 2 ? rg[i] : ba[i - 2]; }
};

[[gnu::always_inline]] inline V4 load_px(const uint8_t* p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_cvtsi32_si128(word);
    const __m128i i32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero);
    return {V2(_mm_cvtepi32_pd(i32)), V2(_mm_cvtepi32_pd(_mm_shuffle_epi32(i32, 0xEE)))};
}

[[gnu::always_inline]] inline V2 lerp(V2 a, V2 b, double f) { return a + (b - a) * f; }

// Bilinear interpolation between four pixels: along x on both rows, then
// along y.
[[gnu::always_inline]] inline V4 lerp2(const uint8_t* p00, const uint8_t* p10, const uint8_t* p01,
                                       const uint8_t* p11, double fx, double fy) {
    const V4 a = load_px(p00), b = load_px(p10), c = load_px(p01), d = load_px(p11);
    const V2 top_rg = lerp(a.rg, b.rg, fx), top_ba = lerp(a.ba, b.ba, fx);
    const V2 bot_rg = lerp(c.rg, d.rg, fx), bot_ba = lerp(c.ba, d.ba, fx);
    return {lerp(top_rg, bot_rg, fy), lerp(top_ba, bot_ba, fy)};
}

// Bilinear sample of a source pixel block (R, G, B and an unused fourth lane).
[[gnu::always_inline]] inline V4 bilinear(const uint8_t* src, const ColumnTap& c, const RowTap& r) {
    const size_t x0 = static_cast<size_t>(c.x0) * 4, x1 = static_cast<size_t>(c.x1) * 4;
    return lerp2(src + r.y0 + x0, src + r.y0 + x1, src + r.y1 + x0, src + r.y1 + x1, c.fx, r.fy);
}

// to_channel on two lanes: clamped to 0..255 (NaN gives 0), rounded half
// away from zero; the integer part of a value in range is exact and so is
// the value minus it, as in the scalar form. Lanes 0 and 1 of the result.
[[gnu::always_inline]] inline __m128i channels_i32(V2 v) {
    const __m128d c = _mm_min_pd(_mm_max_pd(__m128d(v), _mm_setzero_pd()), _mm_set1_pd(255.0));
    const __m128i i = _mm_cvttpd_epi32(c);
    const __m128d up = _mm_cmpge_pd(_mm_sub_pd(c, _mm_cvtepi32_pd(i)), _mm_set1_pd(0.5));
    // The 64-bit masks as 32-bit lanes 0 and 1; subtracting -1 adds one.
    const __m128i m = _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 3, 2, 0));
    return _mm_sub_epi32(i, m);
}

// R, G and B of a sample as rounded channels.
[[gnu::always_inline]] inline Rgb to_rgb(const V4& v) {
    const __m128i all = _mm_unpacklo_epi64(channels_i32(v.rg), channels_i32(v.ba));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(all, all), _mm_setzero_si128());
    const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
            static_cast<uint8_t>(word >> 16)};
}

// The average of the samples of n windows, rounded; one window is its own
// average (0 + v and v / 1 are v).
[[gnu::always_inline]] inline Rgb average(const uint8_t* src, const ColumnTap* ct, const RowTap* rt,
                                          size_t n) {
    V4 v;
    if (n == 1) {
        v = bilinear(src, ct[0], rt[0]);
    } else {
        V2 rg = {0.0, 0.0}, ba = {0.0, 0.0};
        for (size_t k = 0; k < n; ++k) {
            const V4 b = bilinear(src, ct[k], rt[k]);
            rg += b.rg;
            ba += b.ba;
        }
        const double dn = static_cast<double>(n);
        v = {rg / dn, ba / dn};
    }
    return to_rgb(v);
}

// average() with R, G, B and the unused fourth lane in one 256-bit register:
// the same operations on each lane in the same order, so the same bits. For
// functions built for AVX2 only. (Helpers rather than lambdas, which would
// not inherit the target.)
#define VELQUIN_AVX2 __attribute__((target("avx2"), always_inline)) inline

VELQUIN_AVX2 __m256d pixel4(const uint8_t* p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
}

VELQUIN_AVX2 __m256d lerp4(__m256d a, __m256d b, __m256d f) {
    return _mm256_add_pd(a, _mm256_mul_pd(_mm256_sub_pd(b, a), f));
}

VELQUIN_AVX2 __m256d bilinear4(const uint8_t* src, const ColumnTap& c,
                               const RowTap& r) {
    const size_t x0 = static_cast<size_t>(c.x0) * 4, x1 = static_cast<size_t>(c.x1) * 4;
    const __m256d fx = _mm256_set1_pd(c.fx);
    const __m256d top = lerp4(pixel4(src + r.y0 + x0), pixel4(src + r.y0 + x1), fx);
    const __m256d bot = lerp4(pixel4(src + r.y1 + x0), pixel4(src + r.y1 + x1), fx);
    return lerp4(top, bot, _mm256_set1_pd(r.fy));
}

VELQUIN_AVX2 Rgb average_avx2(const uint8_t* src, const ColumnTap* ct,
                              const RowTap* rt, size_t n) {
    __m256d v;
    if (n == 1) {
        v = bilinear4(src, ct[0], rt[0]);
    } else {
        v = _mm256_setzero_pd();
        for (size_t k = 0; k < n; ++k) v = _mm256_add_pd(v, bilinear4(src, ct[k], rt[k]));
        v = _mm256_div_pd(v, _mm256_set1_pd(static_cast<double>(n)));
    }
    // to_channel: clamped (max gives its second operand, 0, for NaN), then
    // the integer part plus one where the rest is at least a half.
    const __m256d c = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    const __m256d whole = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(c));
    const __m256d up = _mm256_cmp_pd(_mm256_sub_pd(c, whole), _mm256_set1_pd(0.5), _CMP_GE_OQ);
    const __m128i i = _mm256_cvttpd_epi32(_mm256_add_pd(whole, _mm256_and_pd(up, _mm256_set1_pd(1.0))));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16)};
}

#undef VELQUIN_AVX2

// average_avx2 as a call, for the tests; null where the processor lacks AVX2.
using AverageFn = Rgb (*)(const uint8_t* src, const ColumnTap* ct, const RowTap* rt, size_t n);
AverageFn avx2_average();

// The content colour at content fraction u over the windows (see
// Compositor::sample_content), inlined in pixel loops.
[[gnu::always_inline]] inline Rgb sample_at(const uint8_t* src, size_t src_w, size_t src_h,
                                            std::span<const ZoomWindow> windows, double ux,
                                            double uy) {
    if (windows.size() == 1) {
        const ColumnTap c = column_tap(windows[0], src_w, ux);
        const RowTap r = row_tap(windows[0], src_w, src_h, uy);
        return average(src, &c, &r, 1);
    }
    ColumnTap ct[3];
    RowTap rt[3];
    const size_t n = std::min<size_t>(windows.size(), 3);
    for (size_t k = 0; k < n; ++k) {
        ct[k] = column_tap(windows[k], src_w, ux);
        rt[k] = row_tap(windows[k], src_w, src_h, uy);
    }
    return average(src, ct, rt, n);
}

// Most windows a frame is composited from.
inline constexpr size_t kMaxTapWindows = 3;

inline double tap_weight(const ColumnTap& t) { return t.fx; }
inline size_t tap_first(const ColumnTap& t) { return t.x0; }
inline size_t tap_second(const ColumnTap& t) { return t.x1; }
inline double tap_weight(const RowTap& t) { return t.fy; }
inline size_t tap_first(const RowTap& t) { return t.y0; }
inline size_t tap_second(const RowTap& t) { return t.y1; }

// Per-thread buffers of the frame paths; they only grow, so a warmed-up
// export allocates nothing per frame. Used by the thread that calls
// composite_cine; the pool's workers only read them.
struct Scratch {
    std::vector<ColumnTap> columns;
    // The column taps again, window by window, each field in its own run
    // (what the sampling kernels load four at a time).
    std::vector<uint32_t> column_x;
    std::vector<double> column_f;
    std::vector<uint8_t> card_image;
    std::vector<double> warp_cols;
    std::vector<int64_t> needed_rows;
    std::vector<uint8_t> blend_table;
    // The tilt's per-column warp taps (see WarpTaps) and, per card image
    // row, the columns the warp reads.
    std::vector<int64_t> warp_ix0;
    std::vector<int64_t> warp_inside;
    std::vector<double> warp_fx;
    std::vector<double> warp_f;
    std::vector<int64_t> image_cols;
    std::vector<int64_t> row_next;
};

Scratch& scratch();

// What ColumnSampler::sample_rows samples of one row in one tile: the
// columns `cols`, of which those in `direct` are written straight into
// `row` (when given).
struct SampleSpan {
    Range cols;
    Range direct;
    uint8_t* row = nullptr;
};

// Columns per tile of ColumnSampler::sample_rows.
inline constexpr int64_t kSampleTile = 256;

// One source row interpolated across the columns of a tile: R, G and B
// apart.
struct TileRow {
    double channel[3][kSampleTile];
};

// The two steps of the tiled bilinear sampling, in the widest vector form
// the processor runs; every form gives the bits of sample().
struct SampleKernels {
    // Columns 0..count-1 of a tile on the source row `line`: column i
    // blends source columns x0[i] and x1[i] by fx[i].
    void (*across)(const uint8_t* line, const uint32_t* x0, const uint32_t* x1, const double* fx,
                   int64_t count, TileRow& out);
    // Columns begin..end-1: each of the n windows' rows top[k] and bot[k]
    // blended by fy[k], averaged over the windows and rounded, written as
    // RGBA with alpha 255 from rgba + 4 * begin on.
    void (*down)(const TileRow* const* top, const TileRow* const* bot, const double* fy,
                 size_t n, int64_t begin, int64_t end, uint8_t* rgba);
};

// The form for this processor (chosen once).
const SampleKernels& sample_kernels();
// The form every x86-64 runs, the AVX2 one and the AVX-512 one (null where
// the processor lacks those instructions).
const SampleKernels& portable_sample_kernels();
const SampleKernels* avx2_sample_kernels();
const SampleKernels* avx512_sample_kernels();

// Content sampling over a block of columns whose content fraction u.x is
// fixed per column: the horizontal taps of every window are worked out once
// per column, the vertical ones once per row.
class ColumnSampler {
public:
    // Columns first..first+count-1 of a space whose column x has its pixel
    // centre at x + 0.5 (output or card space).
    void prepare(const Compositor& c, std::span<const ZoomWindow> windows, int64_t first,
                 int64_t count, Scratch& scratch) {
        std::vector<ColumnTap>& table = scratch.columns;
        windows_ = windows;
        n_ = windows.size();
        src_w_ = c.src_w();
        src_h_ = c.src_h();
        first_ = first;
        const CardLayout& card = c.card();
        table.resize(static_cast<size_t>(std::max<int64_t>(count, 0)) * n_);
        for (int64_t i = 0; i < count; ++i) {
            const double ux =
                (static_cast<double>(first + i) + 0.5 - card.content_x) / card.content_w;
            for (size_t k = 0; k < n_; ++k) {
                table[static_cast<size_t>(i) * n_ + k] = column_tap(windows[k], src_w_, ux);
            }
        }
        table_ = table.data();
        count_ = std::max<int64_t>(count, 0);
        const size_t cols = static_cast<size_t>(count_);
        scratch.column_x.resize(2 * n_ * cols);
        scratch.column_f.resize(n_ * cols);
        for (size_t k = 0; k < n_; ++k) {
            uint32_t* x0 = scratch.column_x.data() + 2 * k * cols;
            uint32_t* x1 = x0 + cols;
            double* fx = scratch.column_f.data() + k * cols;
            for (size_t i = 0; i < cols; ++i) {
                const ColumnTap& t = table[i * n_ + k];
                x0[i] = t.x0;
                x1[i] = t.x1;
                fx[i] = t.fx;
            }
        }
        lane_x_ = scratch.column_x.data();
        lane_f_ = scratch.column_f.data();
        content_y_ = card.content_y;
        content_h_ = card.content_h;
    }

    // The vertical taps of a row (card-space or output row y).
    void row(int64_t y, RowTap* taps) const {
        const double uy = (static_cast<double>(y) + 0.5 - content_y_) / content_h_;
        for (size_t k = 0; k < n_; ++k) taps[k] = row_tap(windows_[k], src_w_, src_h_, uy);
    }

    // Where every sample of a row or column falls on one and the same source
    // pixel, that pixel's colour is the sample: the taps it leaves out weigh
    // at most kPickSlack each, which moves no channel by half a step. Then
    // the column table, when each column picks the source column `shift`
    // further on, lets a whole row be copied.
    static constexpr double kPickSlack = 1e-6;

    // The one source column (or the byte offset of the one source row) all
    // windows' taps pick; -1 when they blend or disagree.
    template <class Tap>
    static int64_t picked(const Tap* taps, size_t n) {
        int64_t pick = -1;
        for (size_t k = 0; k < n; ++k) {
            const Tap& t = taps[k];
            const double f = tap_weight(t);
            int64_t here;
            if (f <= kPickSlack) {
                here = static_cast<int64_t>(tap_first(t));
            } else if (f >= 1.0 - kPickSlack) {
                here = static_cast<int64_t>(tap_second(t));
            } else {
                return -1;
            }
            if (k > 0 && here != pick) return -1;
            pick = here;
        }
        return pick;
    }

    // The column shift that copies the prepared columns, or none.
    std::optional<int64_t> copy_shift(int64_t count) const {
        if (count <= 0) return std::nullopt;
        const int64_t shift = picked(table_, n_) - first_;
        if (picked(table_, n_) < 0) return std::nullopt;
        for (int64_t i = 0; i < count; ++i) {
            if (picked(table_ + static_cast<size_t>(i) * n_, n_) != first_ + i + shift) return std::nullopt;
        }
        return shift;
    }

    // R, G, B averaged over the windows and rounded.
    [[gnu::always_inline]] Rgb sample(const uint8_t* src, int64_t x, const RowTap* taps) const {
        return average(src, table_ + static_cast<size_t>(x - first_) * n_, taps, n_);
    }

    size_t windows() const { return n_; }

    // Columns per tile of sample_rows.
    static constexpr int64_t kTile = kSampleTile;

    // The samples of rows first..last-1, tile of columns by tile: in each
    // tile, the horizontal step of the bilinear taps (along x on one source
    // row) is worked out once per source row and window and kept while the
    // following output rows read the same source row, so that a magnified
    // card pays it once per source row instead of twice per pixel. The
    // arithmetic is that of sample(), step for step, so the samples are the
    // same bits. For each row and tile, span(y, t0, t1) gives the columns
    // of [t0, t1) to sample (within the prepared ones), and the columns
    // among them whose samples go straight into `row` (pixel x at
    // row + 4x, alpha 255) as they are; put(b, e, rgba) takes the others'
    // samples of columns b..e-1 as RGBA bytes, alpha 255.
    template <class Span, class Put>
    void sample_rows(const uint8_t* src, int64_t first, int64_t last, Span&& span,
                     Put&& put) const {
        const SampleKernels& kernels = sample_kernels();
        TileRow cache[kMaxTapWindows][2];
        alignas(16) uint8_t rgba[kTile * 4];
        const int64_t end = first_ + count_;
        for (int64_t t0 = first_; t0 < end; t0 += kTile) {
            const int64_t t1 = std::min(t0 + kTile, end);
            size_t keys[kMaxTapWindows][2];
            for (auto& k : keys) k[0] = k[1] = SIZE_MAX;
            const auto fetch = [&](size_t k, size_t row, size_t keep) -> const TileRow* {
                size_t* key = keys[k];
                if (key[0] == row) return &cache[k][0];
                if (key[1] == row) return &cache[k][1];
                const size_t slot = key[0] == keep ? 1 : 0;
                key[slot] = row;
                const size_t cols = static_cast<size_t>(count_);
                const size_t at = static_cast<size_t>(t0 - first_);
                const uint32_t* x0 = lane_x_ + 2 * k * cols + at;
                kernels.across(src + row, x0, x0 + cols, lane_f_ + k * cols + at, t1 - t0,
                               cache[k][slot]);
                return &cache[k][slot];
            };
            for (int64_t y = first; y < last; ++y) {
                const SampleSpan s = span(y, t0, t1);
                const int64_t b = std::max(s.cols.begin, t0), e = std::min(s.cols.end, t1);
                if (b >= e) continue;
                RowTap taps[kMaxTapWindows];
                row(y, taps);
                const TileRow* top[kMaxTapWindows];
                const TileRow* bot[kMaxTapWindows];
                double fy[kMaxTapWindows];
                for (size_t k = 0; k < n_; ++k) {
                    top[k] = fetch(k, taps[k].y0, taps[k].y1);
                    bot[k] = fetch(k, taps[k].y1, taps[k].y0);
                    fy[k] = taps[k].fy;
                }
                int64_t d0 = std::clamp(s.direct.begin, b, e);
                int64_t d1 = std::clamp(s.direct.end, d0, e);
                if (s.row == nullptr) d0 = d1 = e;
                if (d0 < d1) kernels.down(top, bot, fy, n_, d0 - t0, d1 - t0, s.row + t0 * 4);
                if (b < d0) {
                    kernels.down(top, bot, fy, n_, b - t0, d0 - t0, rgba);
                    put(b, d0, rgba + (b - t0) * 4);
                }
                if (d1 < e) {
                    kernels.down(top, bot, fy, n_, d1 - t0, e - t0, rgba);
                    put(d1, e, rgba + (d1 - t0) * 4);
                }
            }
        }
    }

private:
    std::span<const ZoomWindow> windows_;
    size_t n_ = 1;
    size_t src_w_ = 1, src_h_ = 1;
    int64_t first_ = 0;
    int64_t count_ = 0;
    const ColumnTap* table_ = nullptr;
    const uint32_t* lane_x_ = nullptr;
    const double* lane_f_ = nullptr;
    double content_y_ = 0.0, content_h_ = 1.0;
};

// The background of a frame that is not at rest, row by row: a copy of the
// clean background (the ambient one is painted beforehand, whole), and under
// a tilt the cross-fade into the blurred background and the darkening.
struct BackgroundRows {
    const uint8_t* copy = nullptr;
    const uint8_t* blurred = nullptr;
    const uint8_t* fade = nullptr;  // 256 x 256: (channel, blurred) to faded and darkened
    bool darken = false;
    DarkenTable dark{0.0};
    size_t row_bytes = 0;
    // Holds the faded background `copy` points into, when it is one.
    std::shared_ptr<const std::vector<uint8_t>> faded;

    // Row y, except the columns of `covered`, which are painted over whole
    // afterwards.
    void row(uint8_t* out, int64_t y, Range covered = {}) const;
    // Columns [from, to) of row y alone (within the row).
    void span(uint8_t* out, int64_t y, int64_t from, int64_t to) const;

private:
    void bytes(uint8_t* out, int64_t y, size_t from, size_t to) const;
};

// The 256 x 256 table of a tilt of amount a: (channel, blurred channel) to
// the channel cross-faded into the blurred one by a, then darkened by 0.4 a.
void fade_table(double a, std::vector<uint8_t>& table);

// The bytes [0, n) of `clean` faded into `blurred` through `table` into out
// (R, G, B; A as clean's).
void fade_bytes(const uint8_t* table, const uint8_t* clean, const uint8_t* blurred, uint8_t* out,
                size_t n);

// Prepares the rows (painting the ambient background at once); `cine` is the
// tilt, null without one.
BackgroundRows background_rows(const Compositor& c, std::span<const uint8_t> src,
                               const ZoomWindow& window, const CinematicState* cine,
                               std::span<uint8_t> out);

// Most windows a frame is composited from.
inline constexpr size_t kMaxWindows = kMaxTapWindows;

// Columns per segment of a tilted output row.
inline constexpr int64_t kWarpSegment = 256;

// The card image as the tilt's warp sees it along a segment of one output
// row: per column the bilinear sample's R, G, B and A (premultiplied, as
// 64-bit floats), 0 where the column sees nothing of the card.
struct WarpSegment {
    double channel[4][kWarpSegment];
    // Per group of four columns from the first: written to the output by
    // `sample` already (every tap opaque, so that "over" gives the sample
    // whatever lies under it); their A is 255.
    bool done[kWarpSegment / 4];
};

// What the warp reads: the transparent card image and, per output column
// of the tilted card's box, its left tap's image column, that tap's
// weight and the column's vertical scale (NaN where the column sees
// nothing), and whether both of its taps' columns lie in the image (-1)
// or not (0).
struct WarpTaps {
    const uint8_t* image = nullptr;
    int64_t w = 0, h = 0;
    const int64_t* ix0 = nullptr;
    const int64_t* inside = nullptr;
    const double* fx = nullptr;
    const double* f = nullptr;
    double cy = 0.0;  // the warp centre's row
    double y0 = 0.0;  // the image's first row in card space
};

// The two steps of a tilted output row, in the widest vector form the
// processor runs; every form gives the bits of the per-pixel formulas.
struct WarpKernels {
    // The samples of columns at..at+count-1 of the box on the output row
    // whose pixel centre is py, into s.channel[c][0..count), except the
    // groups it marks done, whose pixels it writes from rgba on at once.
    void (*sample)(const WarpTaps& t, double py, int64_t at, int64_t count, WarpSegment& s,
                   uint8_t* rgba);
    // The samples of columns 0..count-1 of s "over" the RGBA pixels from
    // rgba on (premultiplied: value + old * (1 - A / 255), alpha 255)
    // where A is above 0 and the group is not done; the others left alone.
    void (*over)(const WarpSegment& s, int64_t count, uint8_t* rgba);
};

const WarpKernels& warp_kernels();
const WarpKernels& portable_warp_kernels();
// Null where the processor lacks AVX2, or AVX-512.
const WarpKernels* avx2_warp_kernels();
const WarpKernels* avx512_warp_kernels();

}  // namespace velquin::render::compositor::detail
