#include "render/yuv.hpp"

#include <algorithm>
#include <vector>

#include "render/pool.hpp"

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

VQ_VECTOR_CLONES
void row_to_rgba(const uint8_t* __restrict y, const uint8_t* __restrict u, const uint8_t* __restrict v,
                 uint8_t* __restrict out, uint32_t width) {
    const size_t pairs = width / 2;
    for (size_t i = 0; i < pairs; ++i) {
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

VQ_VECTOR_CLONES
void row_luma(const uint8_t* __restrict in, uint8_t* __restrict y, uint32_t width) {
    for (size_t x = 0; x < width; ++x) {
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
VQ_VECTOR_CLONES
void row_chroma(const uint8_t* __restrict in, int32_t* __restrict u, int32_t* __restrict v, uint32_t width) {
    const size_t pairs = width / 2;
    for (size_t i = 0; i < pairs; ++i) {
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

}  // namespace velquin::render::yuv
