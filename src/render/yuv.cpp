#include "render/yuv.hpp"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <vector>

#include "render/pool.hpp"
#include "render/wide.hpp"

namespace velquin::render::yuv {

namespace {

// The row loops are also built for AVX2, picked at start-up where the
// processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
#define VQ_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VQ_VECTOR_CLONES
#endif

// BT.601, limited range, in 14-bit fixed point. Forward: the luma weights
// 0.299, 0.587, 0.114 scaled by 219/255, the chroma ones by 224/255, rounded
// so that each row sums exactly to its scale (white stays white, grey has
// no colour). Backward, in 13-bit fixed point on values shifted up by 3:
// 255/219 for luma and 1.402, 0.344136, 0.714136, 1.772 times 255/224 for
// chroma.
constexpr int kShift = 14;
constexpr int32_t kYR = 4207, kYG = 8260, kYB = 1604;
constexpr int32_t kUR = -2428, kUG = -4768, kUB = 7196;
constexpr int32_t kVR = 7196, kVG = -6026, kVB = -1170;
constexpr int32_t kY16 = 9539;
constexpr int32_t kRV16 = 13075, kGU16 = -3209, kGV16 = -6660, kBU16 = 16525;
constexpr int32_t kHalf = 1 << (kShift - 1);
constexpr int32_t kLumaBias = (16 << kShift) + kHalf;

// Pixels per band: large enough that waking a worker pays off.
constexpr int64_t kBandPixels = int64_t{1} << 17;

inline uint8_t clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

struct Planes {
    uint64_t luma, chroma_w, chroma_h;
};

Planes planes(uint32_t width, uint32_t height) {
    return {uint64_t{width} * height, (uint64_t{width} + 1) / 2, (uint64_t{height} + 1) / 2};
}

// One row of pixels from its luma row and its chroma rows. Each term is
// worked out on its own in 16-bit steps and rounded down, the way ffmpeg's
// own conversion on this kind of machine does, so that a frame decoded here
// has the very bytes ffmpeg would have sent.
inline int32_t luma_term(int32_t y) { return (((y << 3) - 128) * kY16) >> 16; }
inline int32_t chroma_term(int32_t c, int32_t coeff) { return (((c - 128) << 3) * coeff) >> 16; }

#if defined(__SSE2__)
// Sixteen pixels a step, with the same 16-bit steps as the loop below; gives
// the number of pixel pairs done.
size_t pairs_to_rgba_sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, size_t pairs) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i luma_bias = _mm_set1_epi16(128), chroma_bias = _mm_set1_epi16(1024);
    const __m128i cy = _mm_set1_epi16(kY16), crv = _mm_set1_epi16(kRV16), cgu = _mm_set1_epi16(kGU16),
                  cgv = _mm_set1_epi16(kGV16), cbu = _mm_set1_epi16(kBU16);
    const __m128i alpha = _mm_set1_epi8(-1);
    size_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i));
        const __m128i uu = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + i));
        const __m128i vv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i));
        const __m128i u16 = _mm_sub_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(uu, zero), 3), chroma_bias);
        const __m128i v16 = _mm_sub_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(vv, zero), 3), chroma_bias);
        const __m128i r = _mm_mulhi_epi16(v16, crv);
        const __m128i g = _mm_add_epi16(_mm_mulhi_epi16(u16, cgu), _mm_mulhi_epi16(v16, cgv));
        const __m128i b = _mm_mulhi_epi16(u16, cbu);
        const __m128i ylo =
            _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(yy, zero), 3), luma_bias), cy);
        const __m128i yhi =
            _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(_mm_unpackhi_epi8(yy, zero), 3), luma_bias), cy);
        // Each chroma term twice: one for each pixel of its pair.
        const __m128i rr = _mm_packus_epi16(_mm_add_epi16(ylo, _mm_unpacklo_epi16(r, r)),
                                            _mm_add_epi16(yhi, _mm_unpackhi_epi16(r, r)));
        const __m128i gg = _mm_packus_epi16(_mm_add_epi16(ylo, _mm_unpacklo_epi16(g, g)),
                                            _mm_add_epi16(yhi, _mm_unpackhi_epi16(g, g)));
        const __m128i bb = _mm_packus_epi16(_mm_add_epi16(ylo, _mm_unpacklo_epi16(b, b)),
                                            _mm_add_epi16(yhi, _mm_unpackhi_epi16(b, b)));
        const __m128i rg_lo = _mm_unpacklo_epi8(rr, gg), rg_hi = _mm_unpackhi_epi8(rr, gg);
        const __m128i ba_lo = _mm_unpacklo_epi8(bb, alpha), ba_hi = _mm_unpackhi_epi8(bb, alpha);
        __m128i* dst = reinterpret_cast<__m128i*>(out + 8 * i);
        _mm_storeu_si128(dst, _mm_unpacklo_epi16(rg_lo, ba_lo));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi16(rg_lo, ba_lo));
        _mm_storeu_si128(dst + 2, _mm_unpacklo_epi16(rg_hi, ba_hi));
        _mm_storeu_si128(dst + 3, _mm_unpackhi_epi16(rg_hi, ba_hi));
    }
    return i;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// Thirty-two pixels a step: each 128-bit half does the SSE2 form's steps on
// sixteen of them, and the halves' pixels are stored back in order.
__attribute__((target("avx2"))) size_t pairs_to_rgba_avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                                          uint8_t* out, size_t pairs) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i luma_bias = _mm256_set1_epi16(128), chroma_bias = _mm256_set1_epi16(1024);
    const __m256i cy = _mm256_set1_epi16(kY16), crv = _mm256_set1_epi16(kRV16), cgu = _mm256_set1_epi16(kGU16),
                  cgv = _mm256_set1_epi16(kGV16), cbu = _mm256_set1_epi16(kBU16);
    const __m256i alpha = _mm256_set1_epi8(-1);
    size_t i = 0;
    for (; i + 16 <= pairs; i += 16) {
        const __m256i yy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 2 * i));
        // Pairs 0-7 | 8-15: each half's chroma for its sixteen pixels.
        const __m256i uw = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i)));
        const __m256i vw = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)));
        const __m256i u16 = _mm256_sub_epi16(_mm256_slli_epi16(uw, 3), chroma_bias);
        const __m256i v16 = _mm256_sub_epi16(_mm256_slli_epi16(vw, 3), chroma_bias);
        const __m256i r = _mm256_mulhi_epi16(v16, crv);
        const __m256i g = _mm256_add_epi16(_mm256_mulhi_epi16(u16, cgu), _mm256_mulhi_epi16(v16, cgv));
        const __m256i b = _mm256_mulhi_epi16(u16, cbu);
        const __m256i ylo = _mm256_mulhi_epi16(
            _mm256_sub_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(yy, zero), 3), luma_bias), cy);
        const __m256i yhi = _mm256_mulhi_epi16(
            _mm256_sub_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(yy, zero), 3), luma_bias), cy);
        const __m256i rr = _mm256_packus_epi16(_mm256_add_epi16(ylo, _mm256_unpacklo_epi16(r, r)),
                                               _mm256_add_epi16(yhi, _mm256_unpackhi_epi16(r, r)));
        const __m256i gg = _mm256_packus_epi16(_mm256_add_epi16(ylo, _mm256_unpacklo_epi16(g, g)),
                                               _mm256_add_epi16(yhi, _mm256_unpackhi_epi16(g, g)));
        const __m256i bb = _mm256_packus_epi16(_mm256_add_epi16(ylo, _mm256_unpacklo_epi16(b, b)),
                                               _mm256_add_epi16(yhi, _mm256_unpackhi_epi16(b, b)));
        const __m256i rg_lo = _mm256_unpacklo_epi8(rr, gg), rg_hi = _mm256_unpackhi_epi8(rr, gg);
        const __m256i ba_lo = _mm256_unpacklo_epi8(bb, alpha), ba_hi = _mm256_unpackhi_epi8(bb, alpha);
        // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
        const __m256i o0 = _mm256_unpacklo_epi16(rg_lo, ba_lo), o1 = _mm256_unpackhi_epi16(rg_lo, ba_lo);
        const __m256i o2 = _mm256_unpacklo_epi16(rg_hi, ba_hi), o3 = _mm256_unpackhi_epi16(rg_hi, ba_hi);
        __m256i* dst = reinterpret_cast<__m256i*>(out + 8 * i);
        _mm256_storeu_si256(dst, _mm256_permute2x128_si256(o0, o1, 0x20));
        _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(o2, o3, 0x20));
        _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(o0, o1, 0x31));
        _mm256_storeu_si256(dst + 3, _mm256_permute2x128_si256(o2, o3, 0x31));
    }
    return i;
}
#endif

void row_to_rgba(const uint8_t* __restrict y, const uint8_t* __restrict u, const uint8_t* __restrict v,
                 uint8_t* __restrict out, uint32_t width) {
    const size_t pairs = width / 2;
    size_t done = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (wide::has_avx2()) done = pairs_to_rgba_avx2(y, u, v, out, pairs);
#endif
#if defined(__SSE2__)
    done += pairs_to_rgba_sse2(y + 2 * done, u + done, v + done, out + 8 * done, pairs - done);
#endif
    for (size_t i = done; i < pairs; ++i) {
        const int32_t r = chroma_term(v[i], kRV16);
        const int32_t g = chroma_term(u[i], kGU16) + chroma_term(v[i], kGV16);
        const int32_t b = chroma_term(u[i], kBU16);
        const int32_t y0 = luma_term(y[2 * i]);
        const int32_t y1 = luma_term(y[2 * i + 1]);
        out[8 * i + 0] = clamp8(y0 + r);
        out[8 * i + 1] = clamp8(y0 + g);
        out[8 * i + 2] = clamp8(y0 + b);
        out[8 * i + 3] = 255;
        out[8 * i + 4] = clamp8(y1 + r);
        out[8 * i + 5] = clamp8(y1 + g);
        out[8 * i + 6] = clamp8(y1 + b);
        out[8 * i + 7] = 255;
    }
    if (width & 1) {
        const int32_t y0 = luma_term(y[2 * pairs]);
        uint8_t* px = out + 8 * pairs;
        px[0] = clamp8(y0 + chroma_term(v[pairs], kRV16));
        px[1] = clamp8(y0 + chroma_term(u[pairs], kGU16) + chroma_term(v[pairs], kGV16));
        px[2] = clamp8(y0 + chroma_term(u[pairs], kBU16));
        px[3] = 255;
    }
}

#if defined(__SSE2__)
// Sums the two halves of each pixel's products: [a0+a1, a2+a3, b0+b1, b2+b3].
inline __m128i add_pairs(__m128i a, __m128i b) {
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Eight pixels a step, the same sums as the loop below; gives the pixels
// done.
size_t luma_sse2(const uint8_t* in, uint8_t* y, size_t width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = _mm_set_epi16(0, kYB, kYG, kYR, 0, kYB, kYG, kYR);
    const __m128i bias = _mm_set1_epi32(kLumaBias);
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x + 16));
        const __m128i y03 = add_pairs(_mm_madd_epi16(_mm_unpacklo_epi8(p0, zero), w),
                                      _mm_madd_epi16(_mm_unpackhi_epi8(p0, zero), w));
        const __m128i y47 = add_pairs(_mm_madd_epi16(_mm_unpacklo_epi8(p1, zero), w),
                                      _mm_madd_epi16(_mm_unpackhi_epi8(p1, zero), w));
        const __m128i y16 = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(y03, bias), kShift),
                                            _mm_srai_epi32(_mm_add_epi32(y47, bias), kShift));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(y16, y16));
    }
    return x;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define VQ_HAVE_AVX2_ROWS 1
// The 256-bit forms of the two loops above: each 128-bit half does the
// SSE2 form's steps on its own pixels, and the halves' results are put back
// in pixel order. Same sums, so the same bytes.
__attribute__((target("avx2"))) inline __m256i add_pairs_avx2(__m256i a, __m256i b) {
    const __m256 fa = _mm256_castsi256_ps(a), fb = _mm256_castsi256_ps(b);
    return _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                            _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Sixteen pixels a step; gives the pixels done.
__attribute__((target("avx2"))) size_t luma_avx2(const uint8_t* in, uint8_t* y, size_t width) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i w = _mm256_set_epi16(0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR);
    const __m256i bias = _mm256_set1_epi32(kLumaBias);
    // Luma of pixels 0-3 | 4-7 and 8-11 | 12-15, packed as 0-3, 8-11 | 4-7,
    // 12-15: the dwords back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * x));
        const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * x + 32));
        const __m256i y0 = add_pairs_avx2(_mm256_madd_epi16(_mm256_unpacklo_epi8(p0, zero), w),
                                          _mm256_madd_epi16(_mm256_unpackhi_epi8(p0, zero), w));
        const __m256i y1 = add_pairs_avx2(_mm256_madd_epi16(_mm256_unpacklo_epi8(p1, zero), w),
                                          _mm256_madd_epi16(_mm256_unpackhi_epi8(p1, zero), w));
        const __m256i y16 = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(y0, bias), kShift),
                                               _mm256_srai_epi32(_mm256_add_epi32(y1, bias), kShift));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(y16, y16), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm256_castsi256_si128(bytes));
    }
    return x;
}
#endif

void row_luma(const uint8_t* __restrict in, uint8_t* __restrict y, uint32_t width) {
    size_t done = 0;
#if defined(VQ_HAVE_AVX2_ROWS)
    if (wide::has_avx2()) done = luma_avx2(in, y, width);
#endif
#if defined(__SSE2__)
    done += luma_sse2(in + 4 * done, y + done, width - done);
#endif
    for (size_t x = done; x < width; ++x) {
        const int32_t r = in[4 * x], g = in[4 * x + 1], b = in[4 * x + 2];
        y[x] = static_cast<uint8_t>((kYR * r + kYG * g + kYB * b + kLumaBias) >> kShift);
    }
}

// Chroma is worked out the way ffmpeg's scaler does it for these frames:
// each pair of pixels in a row is averaged, and the rows are then filtered
// down to half height by its default (bicubic) kernel stretched over eight
// rows, the edge rows repeated. The taps in 1/1024, nearest first; both
// halves together sum to 1024.
constexpr int32_t kTaps[4] = {446, 123, -43, -14};
constexpr int kTapBits = 10;
// A row's chroma before the vertical pass: pair sums times the 14-bit
// weights, less 6 bits (9 fractional bits per unit left).
constexpr int kRowShift = 6;
constexpr int kChromaOut = kShift + 1 - kRowShift + kTapBits;
constexpr int32_t kChromaBias = (128 << kChromaOut) + (1 << (kChromaOut - 1));

// The chroma of one pixel row before the vertical pass; an odd last column
// is paired with itself.
#if defined(__SSE2__)
// Four pixel pairs a step, the same sums as the loop below; gives the pairs
// done.
size_t chroma_sse2(const uint8_t* in, int32_t* u, int32_t* v, size_t pairs) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wu = _mm_set_epi16(0, kUB, kUG, kUR, 0, kUB, kUG, kUR);
    const __m128i wv = _mm_set_epi16(0, kVB, kVG, kVR, 0, kVB, kVG, kVR);
    // The channel sums of the two pixels of each pair in a 16-byte load.
    const auto pair_sums = [&](__m128i p) {
        const __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
        return _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)),
                                  _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
    };
    size_t i = 0;
    for (; i + 4 <= pairs; i += 4) {
        const __m128i s01 = pair_sums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * i)));
        const __m128i s23 = pair_sums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * i + 16)));
        const __m128i uu = add_pairs(_mm_madd_epi16(s01, wu), _mm_madd_epi16(s23, wu));
        const __m128i vv = add_pairs(_mm_madd_epi16(s01, wv), _mm_madd_epi16(s23, wv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + i), _mm_srai_epi32(uu, kRowShift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), _mm_srai_epi32(vv, kRowShift));
    }
    return i;
}
#endif

#if defined(VQ_HAVE_AVX2_ROWS)
// The channel sums of the two pixels of each pair in a 32-byte load: pairs
// 0, 1 | 2, 3. (A helper: a lambda would not take the target.)
__attribute__((target("avx2"))) inline __m256i pair_sums_avx2(__m256i p, __m256i zero) {
    const __m256i lo = _mm256_unpacklo_epi8(p, zero), hi = _mm256_unpackhi_epi8(p, zero);
    return _mm256_unpacklo_epi64(_mm256_add_epi16(lo, _mm256_srli_si256(lo, 8)),
                                 _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8)));
}

// Eight pixel pairs a step; gives the pairs done.
__attribute__((target("avx2"))) size_t chroma_avx2(const uint8_t* in, int32_t* u, int32_t* v, size_t pairs) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wu = _mm256_set_epi16(0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR);
    const __m256i wv = _mm256_set_epi16(0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR);
    size_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        const __m256i s0 = pair_sums_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * i)), zero);
        const __m256i s1 =
            pair_sums_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * i + 32)), zero);
        // Pairs 0, 1, 4, 5 | 2, 3, 6, 7: the 64-bit quarters back in order.
        const __m256i uu = _mm256_permute4x64_epi64(
            add_pairs_avx2(_mm256_madd_epi16(s0, wu), _mm256_madd_epi16(s1, wu)), _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i vv = _mm256_permute4x64_epi64(
            add_pairs_avx2(_mm256_madd_epi16(s0, wv), _mm256_madd_epi16(s1, wv)), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + i), _mm256_srai_epi32(uu, kRowShift));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), _mm256_srai_epi32(vv, kRowShift));
    }
    return i;
}
#endif

void row_chroma(const uint8_t* __restrict in, int32_t* __restrict u, int32_t* __restrict v, uint32_t width) {
    const size_t pairs = width / 2;
    size_t done = 0;
#if defined(VQ_HAVE_AVX2_ROWS)
    if (wide::has_avx2()) done = chroma_avx2(in, u, v, pairs);
#endif
#if defined(__SSE2__)
    done += chroma_sse2(in + 8 * done, u + done, v + done, pairs - done);
#endif
    for (size_t i = done; i < pairs; ++i) {
        const int32_t r = in[8 * i] + in[8 * i + 4];
        const int32_t g = in[8 * i + 1] + in[8 * i + 5];
        const int32_t b = in[8 * i + 2] + in[8 * i + 6];
        u[i] = (kUR * r + kUG * g + kUB * b) >> kRowShift;
        v[i] = (kVR * r + kVG * g + kVB * b) >> kRowShift;
    }
    if (width & 1) {
        const uint8_t* p = in + 8 * pairs;
        const int32_t r = 2 * p[0], g = 2 * p[1], b = 2 * p[2];
        u[pairs] = (kUR * r + kUG * g + kUB * b) >> kRowShift;
        v[pairs] = (kVR * r + kVG * g + kVB * b) >> kRowShift;
    }
}

// One chroma row from the eight pixel rows around it (`rows[0..7]`, top to
// bottom; the middle two are the block's own).
VQ_VECTOR_CLONES
void filter_chroma(const int32_t* const* rows, uint8_t* __restrict out, size_t n) {
    const int32_t* __restrict r0 = rows[0];
    const int32_t* __restrict r1 = rows[1];
    const int32_t* __restrict r2 = rows[2];
    const int32_t* __restrict r3 = rows[3];
    const int32_t* __restrict r4 = rows[4];
    const int32_t* __restrict r5 = rows[5];
    const int32_t* __restrict r6 = rows[6];
    const int32_t* __restrict r7 = rows[7];
    for (size_t i = 0; i < n; ++i) {
        const int32_t acc = kTaps[0] * (r3[i] + r4[i]) + kTaps[1] * (r2[i] + r5[i]) +
                            kTaps[2] * (r1[i] + r6[i]) + kTaps[3] * (r0[i] + r7[i]) + kChromaBias;
        out[i] = clamp8(acc >> kChromaOut);
    }
}

// Swaps bytes 0 and 2 of `count` 4-byte pixels (a loop the compiler
// vectorises).
VQ_VECTOR_CLONES void swap_rows(uint8_t* px, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t p;
        std::memcpy(&p, px + i * 4, 4);
        p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
        std::memcpy(px + i * 4, &p, 4);
    }
}

}  // namespace

uint64_t frame_bytes(uint32_t width, uint32_t height) {
    const Planes p = planes(width, height);
    return p.luma + 2 * p.chroma_w * p.chroma_h;
}

void to_rgba(std::span<const uint8_t> yuv, uint32_t width, uint32_t height, std::span<uint8_t> rgba) {
    if (width == 0 || height == 0 || yuv.size() < frame_bytes(width, height) ||
        rgba.size() < uint64_t{width} * height * 4)
        return;
    const Planes p = planes(width, height);
    const uint8_t* y = yuv.data();
    const uint8_t* u = y + p.luma;
    const uint8_t* v = u + p.chroma_w * p.chroma_h;
    uint8_t* out = rgba.data();
    const uint64_t stride = uint64_t{width} * 4;
    parallel_rows(0, static_cast<int64_t>(p.chroma_h), rows_for_pixels(2 * int64_t{width}, kBandPixels),
                  [&](int64_t first, int64_t last) {
                      for (int64_t cy = first; cy < last; ++cy) {
                          const uint8_t* cu = u + static_cast<uint64_t>(cy) * p.chroma_w;
                          const uint8_t* cv = v + static_cast<uint64_t>(cy) * p.chroma_w;
                          for (uint64_t row = 2 * static_cast<uint64_t>(cy);
                               row < 2 * static_cast<uint64_t>(cy) + 2 && row < height; ++row)
                              row_to_rgba(y + row * width, cu, cv, out + row * stride, width);
                      }
                  });
}

void from_rgba(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, std::span<uint8_t> yuv) {
    if (width == 0 || height == 0 || yuv.size() < frame_bytes(width, height) ||
        rgba.size() < uint64_t{width} * height * 4)
        return;
    const Planes p = planes(width, height);
    uint8_t* y = yuv.data();
    uint8_t* u = y + p.luma;
    uint8_t* v = u + p.chroma_w * p.chroma_h;
    const uint8_t* in = rgba.data();
    const uint64_t stride = uint64_t{width} * 4;
    const int64_t last_row = int64_t{height} - 1;
    parallel_rows(0, static_cast<int64_t>(p.chroma_h), rows_for_pixels(2 * int64_t{width}, kBandPixels),
                  [&](int64_t first, int64_t last) {
                      // The pre-filtered chroma of the pixel rows the band's
                      // filter reaches, eight at a time in a ring.
                      thread_local std::vector<int32_t> ring;
                      const size_t cw = p.chroma_w;
                      if (ring.size() < 16 * cw) ring.resize(16 * cw);
                      int64_t ring_row[8];
                      for (auto& r : ring_row) r = -1;
                      const auto chroma_of = [&](int64_t row, int plane) -> const int32_t* {
                          row = std::clamp<int64_t>(row, 0, last_row);
                          const size_t slot = static_cast<size_t>(row & 7);
                          if (ring_row[slot] != row) {
                              row_chroma(in + static_cast<uint64_t>(row) * stride, ring.data() + slot * cw,
                                         ring.data() + (8 + slot) * cw, width);
                              ring_row[slot] = row;
                          }
                          return ring.data() + (plane * 8 + slot) * cw;
                      };
                      for (int64_t cy = first; cy < last; ++cy) {
                          const uint64_t r0 = 2 * static_cast<uint64_t>(cy);
                          row_luma(in + r0 * stride, y + r0 * width, width);
                          if (r0 + 1 < height) row_luma(in + (r0 + 1) * stride, y + (r0 + 1) * width, width);
                          for (int plane = 0; plane < 2; ++plane) {
                              const int32_t* rows[8];
                              // Fill the ring for all eight rows before taking
                              // pointers into it (a later fill may reuse a slot
                              // only for a row outside this window).
                              for (int k = 0; k < 8; ++k) rows[k] = chroma_of(2 * cy - 3 + k, plane);
                              uint8_t* dst = (plane == 0 ? u : v) + static_cast<uint64_t>(cy) * cw;
                              filter_chroma(rows, dst, cw);
                          }
                      }
                  });
}

void swap_red_blue(std::span<uint8_t> pixels, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || pixels.size() < uint64_t{width} * height * 4) return;
    uint8_t* base = pixels.data();
    const uint64_t stride = uint64_t{width} * 4;
    parallel_rows(0, static_cast<int64_t>(height), rows_for_pixels(int64_t{width}, kBandPixels),
                  [&](int64_t first, int64_t last) {
                      swap_rows(base + static_cast<uint64_t>(first) * stride,
                                static_cast<uint64_t>(last - first) * width);
                  });
}

}  // namespace velquin::render::yuv
