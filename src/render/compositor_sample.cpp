// The tiled bilinear sampling's two steps, four columns at a time, built
// once for every x86-64 and once for AVX2. Each lane does the scalar
// formula's operations in its order on 64-bit floats; neither form may
// fuse a multiply and an add (no FMA is enabled), so both give the bits of
// the per-pixel sample().
#include <immintrin.h>

#include <cstring>

#include "render/compositor_detail.hpp"
#include "render/wide.hpp"

namespace velquin::render::compositor::detail {
namespace {

using wide::D4;
using wide::I4;
using wide::U4;

[[gnu::always_inline]] inline D4 load4(const double* p) {
    D4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store4(double* p, D4 v) { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline double lerp1(double a, double b, double f) { return a + (b - a) * f; }

// The samples are blends and means of bytes by weights in [0, 1], so they
// stay within 0..255 and channel4 rounds them as to_channel does.
[[gnu::always_inline]] inline U4 channels4(D4 v) { return reinterpret_cast<U4>(wide::channel4(v)); }

// The last count % 4 columns of a tile, one at a time.
[[gnu::always_inline]] inline void across_tail(const uint8_t* line, const uint32_t* x0,
                                               const uint32_t* x1, const double* fx, int64_t x,
                                               int64_t count, TileRow& out) {
    for (; x < count; ++x) {
        const uint8_t* pa = line + static_cast<size_t>(x0[x]) * 4;
        const uint8_t* pb = line + static_cast<size_t>(x1[x]) * 4;
        for (int c = 0; c < 3; ++c) out.channel[c][x] = lerp1(pa[c], pb[c], fx[x]);
    }
}

void across_portable(const uint8_t* line, const uint32_t* x0, const uint32_t* x1,
                     const double* fx, int64_t count, TileRow& out) {
    int64_t x = 0;
    const I4 mask = {255, 255, 255, 255};
    const auto px = [&](uint32_t i) {
        int32_t w;
        std::memcpy(&w, line + static_cast<size_t>(i) * 4, 4);
        return w;
    };
    for (; x + 4 <= count; x += 4) {
        // The lanes are gathered in registers: built in memory lane by
        // lane, the vector's load would wait for the four stores.
        const I4 a = {px(x0[x]), px(x0[x + 1]), px(x0[x + 2]), px(x0[x + 3])};
        const I4 b = {px(x1[x]), px(x1[x + 1]), px(x1[x + 2]), px(x1[x + 3])};
        const D4 f = load4(fx + x);
        for (int c = 0; c < 3; ++c) {
            const D4 ca = __builtin_convertvector((a >> (8 * c)) & mask, D4);
            const D4 cb = __builtin_convertvector((b >> (8 * c)) & mask, D4);
            store4(out.channel[c] + x, ca + (cb - ca) * f);
        }
    }
    across_tail(line, x0, x1, fx, x, count, out);
}

// Channel c of four columns from `at` on: the windows' rows blended down
// and averaged.
[[gnu::always_inline]] inline D4 blended(const TileRow* const* top, const TileRow* const* bot,
                                         const double* fy, size_t n, int c, int64_t at) {
    if (n == 1) {
        const D4 u = load4(top[0]->channel[c] + at), d = load4(bot[0]->channel[c] + at);
        return u + (d - u) * fy[0];
    }
    D4 sum = {0.0, 0.0, 0.0, 0.0};
    for (size_t k = 0; k < n; ++k) {
        const D4 u = load4(top[k]->channel[c] + at), d = load4(bot[k]->channel[c] + at);
        sum += u + (d - u) * fy[k];
    }
    return sum / static_cast<double>(n);
}

[[gnu::always_inline]] inline void down_body(const TileRow* const* top, const TileRow* const* bot,
                                             const double* fy, size_t n, int64_t begin,
                                             int64_t end, uint8_t* rgba) {
    int64_t x = begin;
    const double dn = static_cast<double>(n);
    for (; x + 4 <= end; x += 4) {
        const U4 word = channels4(blended(top, bot, fy, n, 0, x)) |
                        channels4(blended(top, bot, fy, n, 1, x)) << 8 |
                        channels4(blended(top, bot, fy, n, 2, x)) << 16 | 0xFF000000u;
        std::memcpy(rgba + x * 4, &word, 16);
    }
    const auto one = [&](int c, int64_t at) {
        if (n == 1) return lerp1(top[0]->channel[c][at], bot[0]->channel[c][at], fy[0]);
        double sum = 0.0;
        for (size_t k = 0; k < n; ++k) {
            sum += lerp1(top[k]->channel[c][at], bot[k]->channel[c][at], fy[k]);
        }
        return sum / dn;
    };
    for (; x < end; ++x) {
        uint8_t* p = rgba + x * 4;
        for (int c = 0; c < 3; ++c) p[c] = to_channel(one(c, x));
        p[3] = 255;
    }
}

void down_portable(const TileRow* const* top, const TileRow* const* bot, const double* fy,
                   size_t n, int64_t begin, int64_t end, uint8_t* rgba) {
    down_body(top, bot, fy, n, begin, end, rgba);
}

// The AVX2 forms, written with the instructions themselves: GCC splits the
// generic vectors' conversions between 32-bit integers and 64-bit floats
// into halves. (A lambda would not inherit the target, hence the helpers.)
#define VELQUIN_AVX2 __attribute__((target("avx2"), always_inline)) inline

// One channel of four columns: the low bytes of wa and wb blended by f.
VELQUIN_AVX2 void across_channel(double* to, __m128i wa, __m128i wb, __m256d f) {
    const __m128i mask = _mm_set1_epi32(255);
    const __m256d ca = _mm256_cvtepi32_pd(_mm_and_si128(wa, mask));
    const __m256d cb = _mm256_cvtepi32_pd(_mm_and_si128(wb, mask));
    _mm256_storeu_pd(to, _mm256_add_pd(ca, _mm256_mul_pd(_mm256_sub_pd(cb, ca), f)));
}

__attribute__((target("avx2"))) void across_avx2(const uint8_t* line, const uint32_t* x0,
                                                 const uint32_t* x1, const double* fx,
                                                 int64_t count, TileRow& out) {
    // Four loads beat the gather instruction on the processors measured.
    const auto px = [line](uint32_t i) {
        int32_t w;
        std::memcpy(&w, line + static_cast<size_t>(i) * 4, 4);
        return w;
    };
    int64_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i a = _mm_setr_epi32(px(x0[x]), px(x0[x + 1]), px(x0[x + 2]), px(x0[x + 3]));
        const __m128i b = _mm_setr_epi32(px(x1[x]), px(x1[x + 1]), px(x1[x + 2]), px(x1[x + 3]));
        const __m256d f = _mm256_loadu_pd(fx + x);
        across_channel(out.channel[0] + x, a, b, f);
        across_channel(out.channel[1] + x, _mm_srli_epi32(a, 8), _mm_srli_epi32(b, 8), f);
        across_channel(out.channel[2] + x, _mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16), f);
    }
    across_tail(line, x0, x1, fx, x, count, out);
}

// One channel of four columns blended down, averaged and rounded as
// to_channel does: clamped (max gives its second operand, 0, for NaN), then
// the integer part plus one where the rest is at least a half.
VELQUIN_AVX2 __m128i down_channel(const TileRow* const* top, const TileRow* const* bot,
                                  const double* fy, size_t n, int c, int64_t x) {
    const __m256d zero = _mm256_setzero_pd();
    __m256d v;
    if (n == 1) {
        const __m256d u = _mm256_loadu_pd(top[0]->channel[c] + x);
        const __m256d d = _mm256_loadu_pd(bot[0]->channel[c] + x);
        v = _mm256_add_pd(u, _mm256_mul_pd(_mm256_sub_pd(d, u), _mm256_set1_pd(fy[0])));
    } else {
        v = zero;
        for (size_t k = 0; k < n; ++k) {
            const __m256d u = _mm256_loadu_pd(top[k]->channel[c] + x);
            const __m256d d = _mm256_loadu_pd(bot[k]->channel[c] + x);
            v = _mm256_add_pd(
                v, _mm256_add_pd(u, _mm256_mul_pd(_mm256_sub_pd(d, u), _mm256_set1_pd(fy[k]))));
        }
        v = _mm256_div_pd(v, _mm256_set1_pd(static_cast<double>(n)));
    }
    const __m256d clamped = _mm256_min_pd(_mm256_max_pd(v, zero), _mm256_set1_pd(255.0));
    const __m256d whole = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(clamped));
    const __m256d up =
        _mm256_cmp_pd(_mm256_sub_pd(clamped, whole), _mm256_set1_pd(0.5), _CMP_GE_OQ);
    return _mm256_cvttpd_epi32(_mm256_add_pd(whole, _mm256_and_pd(up, _mm256_set1_pd(1.0))));
}

__attribute__((target("avx2"))) void down_avx2(const TileRow* const* top,
                                               const TileRow* const* bot, const double* fy,
                                               size_t n, int64_t begin, int64_t end,
                                               uint8_t* rgba) {
    const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    int64_t x = begin;
    for (; x + 4 <= end; x += 4) {
        const __m128i r = down_channel(top, bot, fy, n, 0, x);
        const __m128i g = down_channel(top, bot, fy, n, 1, x);
        const __m128i b = down_channel(top, bot, fy, n, 2, x);
        const __m128i word = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)),
                                          _mm_or_si128(_mm_slli_epi32(b, 16), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + x * 4), word);
    }
    if (x < end) down_body(top, bot, fy, n, x, end, rgba);
}

#undef VELQUIN_AVX2

// GCC 12 takes the undefined starting value inside its own AVX-512
// intrinsics for an uninitialised one (its bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The AVX-512 forms: eight columns a step, each lane the same operations
// as above. The rounding adds one under a lane mask instead of adding a
// masked 1.0, which leaves the other lanes' whole numbers as they are, as
// adding 0.0 does.
#define VELQUIN_AVX512 __attribute__((target("avx512f"), always_inline)) inline

VELQUIN_AVX512 void across_channel8(double* to, __m256i wa, __m256i wb, __m512d f) {
    const __m256i mask = _mm256_set1_epi32(255);
    const __m512d ca = _mm512_cvtepi32_pd(_mm256_and_si256(wa, mask));
    const __m512d cb = _mm512_cvtepi32_pd(_mm256_and_si256(wb, mask));
    _mm512_storeu_pd(to, _mm512_add_pd(ca, _mm512_mul_pd(_mm512_sub_pd(cb, ca), f)));
}

__attribute__((target("avx512f"))) void across_avx512(const uint8_t* line, const uint32_t* x0,
                                                     const uint32_t* x1, const double* fx,
                                                     int64_t count, TileRow& out) {
    const auto px = [line](uint32_t i) {
        int32_t w;
        std::memcpy(&w, line + static_cast<size_t>(i) * 4, 4);
        return w;
    };
    int64_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i a = _mm256_setr_epi32(px(x0[x]), px(x0[x + 1]), px(x0[x + 2]), px(x0[x + 3]),
                                            px(x0[x + 4]), px(x0[x + 5]), px(x0[x + 6]), px(x0[x + 7]));
        const __m256i b = _mm256_setr_epi32(px(x1[x]), px(x1[x + 1]), px(x1[x + 2]), px(x1[x + 3]),
                                            px(x1[x + 4]), px(x1[x + 5]), px(x1[x + 6]), px(x1[x + 7]));
        const __m512d f = _mm512_loadu_pd(fx + x);
        across_channel8(out.channel[0] + x, a, b, f);
        across_channel8(out.channel[1] + x, _mm256_srli_epi32(a, 8), _mm256_srli_epi32(b, 8), f);
        across_channel8(out.channel[2] + x, _mm256_srli_epi32(a, 16), _mm256_srli_epi32(b, 16), f);
    }
    across_tail(line, x0, x1, fx, x, count, out);
}

VELQUIN_AVX512 __m256i down_channel8(const TileRow* const* top, const TileRow* const* bot,
                                     const double* fy, size_t n, int c, int64_t x) {
    const __m512d zero = _mm512_setzero_pd();
    __m512d v;
    if (n == 1) {
        const __m512d u = _mm512_loadu_pd(top[0]->channel[c] + x);
        const __m512d d = _mm512_loadu_pd(bot[0]->channel[c] + x);
        v = _mm512_add_pd(u, _mm512_mul_pd(_mm512_sub_pd(d, u), _mm512_set1_pd(fy[0])));
    } else {
        v = zero;
        for (size_t k = 0; k < n; ++k) {
            const __m512d u = _mm512_loadu_pd(top[k]->channel[c] + x);
            const __m512d d = _mm512_loadu_pd(bot[k]->channel[c] + x);
            v = _mm512_add_pd(
                v, _mm512_add_pd(u, _mm512_mul_pd(_mm512_sub_pd(d, u), _mm512_set1_pd(fy[k]))));
        }
        v = _mm512_div_pd(v, _mm512_set1_pd(static_cast<double>(n)));
    }
    const __m512d clamped = _mm512_min_pd(_mm512_max_pd(v, zero), _mm512_set1_pd(255.0));
    const __m512d whole = _mm512_cvtepi32_pd(_mm512_cvttpd_epi32(clamped));
    const __mmask8 up = _mm512_cmp_pd_mask(_mm512_sub_pd(clamped, whole), _mm512_set1_pd(0.5), _CMP_GE_OQ);
    return _mm512_cvttpd_epi32(_mm512_mask_add_pd(whole, up, whole, _mm512_set1_pd(1.0)));
}

__attribute__((target("avx512f"))) void down_avx512(const TileRow* const* top,
                                                   const TileRow* const* bot, const double* fy,
                                                   size_t n, int64_t begin, int64_t end,
                                                   uint8_t* rgba) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    int64_t x = begin;
    for (; x + 8 <= end; x += 8) {
        const __m256i r = down_channel8(top, bot, fy, n, 0, x);
        const __m256i g = down_channel8(top, bot, fy, n, 1, x);
        const __m256i b = down_channel8(top, bot, fy, n, 2, x);
        const __m256i word = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                             _mm256_or_si256(_mm256_slli_epi32(b, 16), alpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + x * 4), word);
    }
    if (x < end) down_body(top, bot, fy, n, x, end, rgba);
}

#undef VELQUIN_AVX512
#pragma GCC diagnostic pop

__attribute__((target("avx2"))) Rgb average_avx2_call(const uint8_t* src, const ColumnTap* ct,
                                                       const RowTap* rt, size_t n) {
    return average_avx2(src, ct, rt, n);
}

constexpr SampleKernels kPortable{across_portable, down_portable};
constexpr SampleKernels kAvx2{across_avx2, down_avx2};
constexpr SampleKernels kAvx512{across_avx512, down_avx512};

}  // namespace

const SampleKernels& portable_sample_kernels() { return kPortable; }

const SampleKernels* avx2_sample_kernels() { return wide::has_avx2() ? &kAvx2 : nullptr; }

AverageFn avx2_average() { return wide::has_avx2() ? average_avx2_call : nullptr; }

const SampleKernels* avx512_sample_kernels() { return wide::has_avx512() ? &kAvx512 : nullptr; }

const SampleKernels& sample_kernels() {
    static const SampleKernels& chosen = wide::has_avx512() ? kAvx512 : (wide::has_avx2() ? kAvx2 : kPortable);
    return chosen;
}

}  // namespace velquin::render::compositor::detail
