// The tilt's two per-row steps (sampling the warped card image, and laying
// the samples over the background), four columns at a time, built once for
// every x86-64 and once for AVX2, and the sampling eight at a time for
// AVX-512. Each lane does the per-pixel formulas'
// operations in their order on 64-bit floats (no fused multiply-add is
// enabled), so every form gives the bits of the per-pixel code, which
// still takes the columns whose taps reach past the image's edge.
#include <immintrin.h>

#include <cstring>

#include "render/compositor_detail.hpp"
#include "render/wide.hpp"

namespace velquin::render::compositor::detail {
namespace {

using wide::D4;
using wide::I4;
using wide::M4;
using wide::U4;

[[gnu::always_inline]] inline D4 load4(const double* p) {
    D4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline M4 load4(const int64_t* p) {
    M4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store4(double* p, D4 v) { std::memcpy(p, &v, sizeof v); }

// How many image rows below its own the warp fetches ahead (see
// sample_avx512).
constexpr int64_t kWarpAheadRows = 6;

// floor() for values well inside the 64-bit integer range.
[[gnu::always_inline]] inline double floor_fast(double v) {
    const double t = static_cast<double>(static_cast<int64_t>(v));
    return t > v ? t - 1.0 : t;
}

// One channel set of the image at (x, y), 0 outside it.
[[gnu::always_inline]] inline const uint8_t* image_at(const WarpTaps& t, int64_t x, int64_t y) {
    static const uint8_t kClear[4] = {0, 0, 0, 0};
    if (x < 0 || y < 0 || x >= t.w || y >= t.h) return kClear;
    return t.image + (static_cast<size_t>(y) * static_cast<size_t>(t.w) + static_cast<size_t>(x)) * 4;
}

// Column `at + i` of the box, one pixel: the bilinear sample of the image
// at the column's image column and the row seen at py (0 where that lies
// far outside the image).
[[gnu::always_inline]] inline void sample_one(const WarpTaps& t, double py, int64_t at, int64_t i,
                                              WarpSegment& s) {
    const int64_t col = at + i;
    const double f = t.f[col];
    const double yc = (py - t.cy) / f + t.cy;
    const double iy = yc - t.y0 - 0.5;
    if (!(std::fabs(iy) < 1e15)) {
        for (auto& ch : s.channel) ch[i] = 0.0;
        return;
    }
    const int64_t ix0 = t.ix0[col];
    const double fx = t.fx[col];
    const double fy0 = floor_fast(iy);
    const int64_t iy0 = sat_i64(fy0);
    V4 val;
    if (ix0 >= 0 && iy0 >= 0 && ix0 + 1 < t.w && iy0 + 1 < t.h) {
        const size_t stride = static_cast<size_t>(t.w) * 4;
        const uint8_t* q = t.image + static_cast<size_t>(iy0) * stride + static_cast<size_t>(ix0) * 4;
        val = lerp2(q, q + 4, q + stride, q + stride + 4, fx, iy - fy0);
    } else {
        val = lerp2(image_at(t, ix0, iy0), image_at(t, ix0 + 1, iy0), image_at(t, ix0, iy0 + 1),
                    image_at(t, ix0 + 1, iy0 + 1), fx, iy - fy0);
    }
    for (int c = 0; c < 4; ++c) s.channel[c][i] = val[c];
}

[[gnu::always_inline]] inline int32_t word_at(const uint8_t* p) {
    int32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// to_channel for the lanes: clamped to 0..255 (NaN gives 0), then the
// integer part plus one where the rest is at least a half.
[[gnu::always_inline]] inline U4 channel4(D4 v) {
    const D4 zero = wide::splat(0.0), top = wide::splat(255.0);
    D4 c = v > zero ? v : zero;
    c = c < top ? c : top;
    const I4 i = __builtin_convertvector(c, I4);
    const M4 up = (c - __builtin_convertvector(i, D4)) >= wide::splat(0.5);
    return reinterpret_cast<U4>(i - __builtin_convertvector(up, I4));
}

[[gnu::always_inline]] inline void sample_body(const WarpTaps& t, double py, int64_t at,
                                               int64_t count, WarpSegment& s, uint8_t* rgba) {
    const D4 pyv = wide::splat(py), cy = wide::splat(t.cy), y0 = wide::splat(t.y0);
    const D4 half = wide::splat(0.5), zero = wide::splat(0.0);
    // Rows whose taps both lie in the image: 0 <= iy < h - 1.
    const D4 last = wide::splat(static_cast<double>(t.h - 1));
    const size_t stride = static_cast<size_t>(t.w) * 4;
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const int64_t col = at + i;
        s.done[i / 4] = false;
        const D4 f = load4(t.f + col);
        const D4 yc = (pyv - cy) / f + cy;
        const D4 iy = yc - y0 - half;
        const M4 in = (iy >= zero) & (iy < last) & load4(t.inside + col);
        if (!(in[0] & in[1] & in[2] & in[3])) {
            // Columns that see no pixel of the image (see sample_avx512).
            const M4 ix = load4(t.ix0 + col);
            const M4 clear = ~(iy >= wide::splat(-1.0)) | (iy >= wide::splat(static_cast<double>(t.h))) |
                             (ix >= t.w) | (ix < -1);
            if (clear[0] & clear[1] & clear[2] & clear[3]) {
                for (int ch = 0; ch < 4; ++ch) store4(s.channel[ch] + i, zero);
                continue;
            }
            for (int64_t k = i; k < i + 4; ++k) sample_one(t, py, at, k, s);
            continue;
        }
        // iy is not negative here: truncation is the floor.
        const I4 row = __builtin_convertvector(iy, I4);
        const D4 fy = iy - __builtin_convertvector(row, D4);
        const D4 fx = load4(t.fx + col);
        const auto tap = [&](int k) {
            return t.image + static_cast<size_t>(row[k]) * stride + static_cast<size_t>(t.ix0[col + k]) * 4;
        };
        const uint8_t* q0 = tap(0);
        const uint8_t* q1 = tap(1);
        const uint8_t* q2 = tap(2);
        const uint8_t* q3 = tap(3);
        // The rows some output rows below will read (see sample_avx512).
        const size_t ahead = static_cast<size_t>(kWarpAheadRows) * stride;
        _mm_prefetch(reinterpret_cast<const char*>(q0 + ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(q3 + ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(q0 + ahead + stride), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(q3 + ahead + stride), _MM_HINT_T0);
        // The lanes are gathered in registers: built in memory lane by
        // lane, the vector's load would wait for the four stores.
        const I4 a = {word_at(q0), word_at(q1), word_at(q2), word_at(q3)};
        const I4 b = {word_at(q0 + 4), word_at(q1 + 4), word_at(q2 + 4), word_at(q3 + 4)};
        const I4 c = {word_at(q0 + stride), word_at(q1 + stride), word_at(q2 + stride), word_at(q3 + stride)};
        const I4 d = {word_at(q0 + stride + 4), word_at(q1 + stride + 4), word_at(q2 + stride + 4),
                      word_at(q3 + stride + 4)};
        const I4 mask = {255, 255, 255, 255};
        // One channel of the four columns, blended across and then down.
        const auto blend = [&](int sh) __attribute__((always_inline)) {
            const D4 ca = __builtin_convertvector((a >> sh) & mask, D4);
            const D4 cb = __builtin_convertvector((b >> sh) & mask, D4);
            const D4 cc = __builtin_convertvector((c >> sh) & mask, D4);
            const D4 cd = __builtin_convertvector((d >> sh) & mask, D4);
            const D4 top = ca + (cb - ca) * fx;
            const D4 bot = cc + (cd - cc) * fx;
            return top + (bot - top) * fy;
        };
        const U4 opaque = reinterpret_cast<U4>(a & b & c & d) >> 24;
        if ((opaque[0] & opaque[1] & opaque[2] & opaque[3]) == 255) {
            // Every tap opaque: A is 255 (a blend of equal values is that
            // value) and the "over" is the sample rounded, which goes to
            // the output at once. Where a column's four taps are one colour
            // its sample is that colour.
            const I4 flat = (a == b) & (a == c) & (a == d);
            U4 word;
            if (flat[0] & flat[1] & flat[2] & flat[3]) {
                word = reinterpret_cast<U4>(a);
            } else {
                word = U4{0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
                for (int ch = 0; ch < 3; ++ch) word |= channel4(blend(8 * ch)) << (8 * ch);
            }
            std::memcpy(rgba + i * 4, &word, 16);
            store4(s.channel[3] + i, wide::splat(255.0));
            s.done[i / 4] = true;
            continue;
        }
        for (int ch = 0; ch < 4; ++ch) store4(s.channel[ch] + i, blend(8 * ch));
    }
    for (; i < count; ++i) sample_one(t, py, at, i, s);
}

// The per-pixel "over" of one column.
[[gnu::always_inline]] inline void over_one(const WarpSegment& s, int64_t i, uint8_t* rgba) {
    const double a = s.channel[3][i];
    if (!(a > 0.0)) return;
    uint8_t* p = rgba + i * 4;
    const double keep = 1.0 - a / 255.0;
    const V4 old = load_px(p);
    const V4 val{{s.channel[0][i], s.channel[1][i]}, {s.channel[2][i], a}};
    const Rgb c = to_rgb({val.rg + old.rg * keep, val.ba + old.ba * keep});
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
    p[3] = 255;
}

[[gnu::always_inline]] inline void over_body(const WarpSegment& s, int64_t count, uint8_t* rgba) {
    const D4 zero = wide::splat(0.0), one = wide::splat(1.0), full = wide::splat(255.0);
    const U4 mask = {255, 255, 255, 255};
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        if (s.done[i / 4]) continue;
        const D4 a = load4(s.channel[3] + i);
        const M4 shown = a > zero;
        if (!(shown[0] | shown[1] | shown[2] | shown[3])) continue;
        U4 old;
        std::memcpy(&old, rgba + i * 4, 16);
        const D4 keep = one - a / full;
        U4 word = U4{0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
        for (int ch = 0; ch < 3; ++ch) {
            const D4 o = __builtin_convertvector(reinterpret_cast<I4>((old >> (8 * ch)) & mask), D4);
            word |= channel4(load4(s.channel[ch] + i) + o * keep) << (8 * ch);
        }
        const I4 pick = __builtin_convertvector(shown, I4);
        const U4 out = (word & reinterpret_cast<U4>(pick)) | (old & ~reinterpret_cast<U4>(pick));
        std::memcpy(rgba + i * 4, &out, 16);
    }
    for (; i < count; ++i) over_one(s, i, rgba);
}

void sample_portable(const WarpTaps& t, double py, int64_t at, int64_t count, WarpSegment& s,
                     uint8_t* rgba) {
    sample_body(t, py, at, count, s, rgba);
}

void over_portable(const WarpSegment& s, int64_t count, uint8_t* rgba) { over_body(s, count, rgba); }

__attribute__((target("avx2"))) void sample_avx2(const WarpTaps& t, double py, int64_t at,
                                                 int64_t count, WarpSegment& s, uint8_t* rgba) {
    sample_body(t, py, at, count, s, rgba);
}

__attribute__((target("avx2"))) void over_avx2(const WarpSegment& s, int64_t count, uint8_t* rgba) {
    over_body(s, count, rgba);
}

// GCC 12 takes the undefined starting value inside its own AVX-512
// intrinsics for an uninitialised one (its bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define VELQUIN_AVX512 __attribute__((target("avx512f"), always_inline)) inline

// Channel `sh / 8` of eight words as 64-bit floats.
VELQUIN_AVX512 __m512d channel8(__m256i words, int sh) {
    return _mm512_cvtepi32_pd(_mm256_and_si256(_mm256_srli_epi32(words, sh), _mm256_set1_epi32(255)));
}

// The bilinear blend of one channel of eight columns, as lerp2 does it.
VELQUIN_AVX512 __m512d blend8(__m256i a, __m256i b, __m256i c, __m256i d, int sh, __m512d fx,
                              __m512d fy) {
    const __m512d ca = channel8(a, sh), cb = channel8(b, sh), cc = channel8(c, sh), cd = channel8(d, sh);
    const __m512d top = _mm512_add_pd(ca, _mm512_mul_pd(_mm512_sub_pd(cb, ca), fx));
    const __m512d bot = _mm512_add_pd(cc, _mm512_mul_pd(_mm512_sub_pd(cd, cc), fx));
    return _mm512_add_pd(top, _mm512_mul_pd(_mm512_sub_pd(bot, top), fy));
}

// to_channel on eight lanes: clamped (max gives its second operand, 0, for
// NaN), then the integer part plus one where the rest is at least a half.
VELQUIN_AVX512 __m256i round8(__m512d v) {
    const __m512d c = _mm512_min_pd(_mm512_max_pd(v, _mm512_setzero_pd()), _mm512_set1_pd(255.0));
    const __m512d whole = _mm512_cvtepi32_pd(_mm512_cvttpd_epi32(c));
    const __mmask8 up = _mm512_cmp_pd_mask(_mm512_sub_pd(c, whole), _mm512_set1_pd(0.5), _CMP_GE_OQ);
    return _mm512_cvttpd_epi32(_mm512_mask_add_pd(whole, up, whole, _mm512_set1_pd(1.0)));
}

// The rounded bilinear blend of one channel of eight columns in single
// precision, with lanes whose value comes within kNearHalf of a half marked
// in `near`. Against blend8 the single-precision value is off by less than
// 1.1e-4: fx and fy rounded to single (at most 2^-25 each, times 255) and
// each of the six steps' rounding (at most 2^-17 below 256), carried
// through. Rounding (up from a half) changes only at halves, so a value
// farther than that from every half rounds as blend8's does: those lanes
// give the exact bytes, and a group with a marked lane is done again.
constexpr float kNearHalf = 1.0f / 1024.0f;

// Channel `sh / 8` of eight words in single precision.
VELQUIN_AVX512 __m256 channel8_single(__m256i words, int sh) {
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, sh), _mm256_set1_epi32(255)));
}

VELQUIN_AVX512 __m256i blend8_single(__m256i a, __m256i b, __m256i c, __m256i d, int sh, __m256 fx,
                                     __m256 fy, __m256& near) {
    const __m256 ca = channel8_single(a, sh), cb = channel8_single(b, sh), cc = channel8_single(c, sh),
                 cd = channel8_single(d, sh);
    const __m256 top = _mm256_add_ps(ca, _mm256_mul_ps(_mm256_sub_ps(cb, ca), fx));
    const __m256 bot = _mm256_add_ps(cc, _mm256_mul_ps(_mm256_sub_ps(cd, cc), fx));
    const __m256 v = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bot, top), fy));
    const __m256 whole = _mm256_floor_ps(v);
    const __m256 rest = _mm256_sub_ps(v, whole);
    near = _mm256_or_ps(near, _mm256_and_ps(_mm256_cmp_ps(rest, _mm256_set1_ps(0.5f - kNearHalf), _CMP_GT_OQ),
                                            _mm256_cmp_ps(rest, _mm256_set1_ps(0.5f + kNearHalf), _CMP_LT_OQ)));
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(rest, _mm256_set1_ps(0.5f), _CMP_GE_OQ));
    // The value is within 1.1e-4 of one in 0..255: its rounding is too.
    return _mm256_sub_epi32(_mm256_cvttps_epi32(whole), up);
}

// Eight columns a step. A tap and its right-hand neighbour are adjacent in
// the image, so each row of taps is one gather of 64-bit words.
__attribute__((target("avx512f"))) void sample_avx512(const WarpTaps& t, double py, int64_t at,
                                                     int64_t count, WarpSegment& s, uint8_t* rgba) {
    // The gathers take 32-bit offsets.
    if (t.w * t.h * 4 >= (int64_t{1} << 31) - 8 * t.w) {
        sample_body(t, py, at, count, s, rgba);
        return;
    }
    const __m512d pyv = _mm512_set1_pd(py), cy = _mm512_set1_pd(t.cy), y0 = _mm512_set1_pd(t.y0);
    const __m512d half = _mm512_set1_pd(0.5), zero = _mm512_setzero_pd();
    const __m512d last = _mm512_set1_pd(static_cast<double>(t.h - 1));
    const __m256i stride = _mm256_set1_epi32(static_cast<int32_t>(t.w * 4));
    const __m256i m255 = _mm256_set1_epi32(255);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const int64_t col = at + i;
        s.done[i / 4] = s.done[i / 4 + 1] = false;
        const __m512d f = _mm512_loadu_pd(t.f + col);
        const __m512d yc = _mm512_add_pd(_mm512_div_pd(_mm512_sub_pd(pyv, cy), f), cy);
        const __m512d iy = _mm512_sub_pd(_mm512_sub_pd(yc, y0), half);
        const __m512i inside = _mm512_loadu_si512(t.inside + col);
        const __mmask8 in = _mm512_cmp_pd_mask(iy, zero, _CMP_GE_OQ) &
                            _mm512_cmp_pd_mask(iy, last, _CMP_LT_OQ) &
                            _mm512_test_epi64_mask(inside, inside);
        if (in != 0xFF) {
            // Columns that see no pixel of the image (above or below it,
            // where a tilted card's far side is shorter than its box) take
            // four clear taps: their samples are 0, as sample_one's are.
            const __m512i ix64 = _mm512_loadu_si512(t.ix0 + col);
            const __mmask8 clear = _mm512_cmp_pd_mask(iy, _mm512_set1_pd(-1.0), _CMP_NGE_UQ) |
                                   _mm512_cmp_pd_mask(iy, _mm512_set1_pd(static_cast<double>(t.h)), _CMP_GE_OQ) |
                                   _mm512_cmpge_epi64_mask(ix64, _mm512_set1_epi64(t.w)) |
                                   _mm512_cmplt_epi64_mask(ix64, _mm512_set1_epi64(-1));
            if (clear == 0xFF) {
                for (int ch = 0; ch < 4; ++ch) _mm512_storeu_pd(s.channel[ch] + i, zero);
                continue;
            }
            for (int64_t k = i; k < i + 8; ++k) sample_one(t, py, at, k, s);
            continue;
        }
        // iy is not negative here: truncation is the floor.
        const __m256i row = _mm512_cvttpd_epi32(iy);
        const __m512d fy = _mm512_sub_pd(iy, _mm512_cvtepi32_pd(row));
        const __m512d fx = _mm512_loadu_pd(t.fx + col);
        const __m256i ix = _mm512_cvtepi64_epi32(_mm512_loadu_si512(t.ix0 + col));
        const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(row, stride), _mm256_slli_epi32(ix, 2));
        // Each output row reads the image about a row further down than
        // the last (up to two where the card is shrunk): the two rows some
        // output rows below will read are fetched now, so that they have
        // arrived when those rows come (one row ahead was too late to
        // hide the wait).
        const char* ahead = reinterpret_cast<const char*>(t.image) + kWarpAheadRows * t.w * 4;
        const int32_t first = _mm256_extract_epi32(off, 0), last_tap = _mm256_extract_epi32(off, 7);
        _mm_prefetch(ahead + first, _MM_HINT_T0);
        _mm_prefetch(ahead + last_tap, _MM_HINT_T0);
        _mm_prefetch(ahead + t.w * 4 + first, _MM_HINT_T0);
        _mm_prefetch(ahead + t.w * 4 + last_tap, _MM_HINT_T0);
        const __m512i top = _mm512_i32gather_epi64(off, t.image, 1);
        const __m512i bot = _mm512_i32gather_epi64(_mm256_add_epi32(off, stride), t.image, 1);
        const __m256i a = _mm512_cvtepi64_epi32(top);
        const __m256i b = _mm512_cvtepi64_epi32(_mm512_srli_epi64(top, 32));
        const __m256i c = _mm512_cvtepi64_epi32(bot);
        const __m256i d = _mm512_cvtepi64_epi32(_mm512_srli_epi64(bot, 32));
        const __m256i alpha = _mm256_srli_epi32(_mm256_and_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, d)), 24);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, m255)) == -1) {
            // Every tap opaque (see sample_body). Where a column's four taps
            // are one colour (most of a screen's flat areas) its sample is
            // that colour: the blend of equal values is the value.
            const __m256i flat = _mm256_and_si256(_mm256_cmpeq_epi32(a, b),
                                                  _mm256_and_si256(_mm256_cmpeq_epi32(a, c), _mm256_cmpeq_epi32(a, d)));
            if (_mm256_movemask_epi8(flat) == -1) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + i * 4), a);
                _mm512_storeu_pd(s.channel[3] + i, _mm512_set1_pd(255.0));
                s.done[i / 4] = s.done[i / 4 + 1] = true;
                continue;
            }
            // The blend in single precision first, at twice the pace: its
            // rounded bytes are the exact ones unless a value lies near a
            // half (see blend8_single), and then the group is done again
            // in double precision.
            __m256i word = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
            __m256 near = _mm256_setzero_ps();
            const __m256 fx1 = _mm512_cvtpd_ps(fx), fy1 = _mm512_cvtpd_ps(fy);
            for (int ch = 0; ch < 3; ++ch) {
                word = _mm256_or_si256(word, _mm256_slli_epi32(blend8_single(a, b, c, d, 8 * ch, fx1, fy1, near), 8 * ch));
            }
            if (_mm256_movemask_ps(near) != 0) {
                const __m256i r = round8(blend8(a, b, c, d, 0, fx, fy));
                const __m256i g = round8(blend8(a, b, c, d, 8, fx, fy));
                const __m256i bl = round8(blend8(a, b, c, d, 16, fx, fy));
                word = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                       _mm256_or_si256(_mm256_slli_epi32(bl, 16),
                                                       _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u))));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + i * 4), word);
            _mm512_storeu_pd(s.channel[3] + i, _mm512_set1_pd(255.0));
            s.done[i / 4] = s.done[i / 4 + 1] = true;
            continue;
        }
        for (int ch = 0; ch < 4; ++ch) _mm512_storeu_pd(s.channel[ch] + i, blend8(a, b, c, d, 8 * ch, fx, fy));
    }
    // The groups of four in the last columns are not done.
    for (int64_t g = i / 4; g * 4 < count; ++g) s.done[g] = false;
    for (; i < count; ++i) sample_one(t, py, at, i, s);
}

#undef VELQUIN_AVX512
#pragma GCC diagnostic pop

constexpr WarpKernels kPortable{sample_portable, over_portable};
constexpr WarpKernels kAvx2{sample_avx2, over_avx2};
// The "over" step is a small share of the work: its AVX2 form serves.
constexpr WarpKernels kAvx512{sample_avx512, over_avx2};

}  // namespace

const WarpKernels& portable_warp_kernels() { return kPortable; }

const WarpKernels* avx2_warp_kernels() { return wide::has_avx2() ? &kAvx2 : nullptr; }

const WarpKernels* avx512_warp_kernels() { return wide::has_avx512() ? &kAvx512 : nullptr; }

const WarpKernels& warp_kernels() {
    static const WarpKernels& chosen = wide::has_avx512() ? kAvx512 : (wide::has_avx2() ? kAvx2 : kPortable);
    return chosen;
}

}  // namespace velquin::render::compositor::detail
