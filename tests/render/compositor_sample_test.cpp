// The tiled sampling kernels against the per-pixel bilinear sample, the
// wide per-pixel average against the plain one, and the tilt's warp
// kernels against the per-pixel warp: every form this processor runs must
// give the same bits, tails and odd starts included.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "render/compositor_detail.hpp"

namespace velquin::render::compositor::detail {
namespace {

TEST(SampleKernels, EveryFormGivesThePerPixelSamplesBits) {
    std::mt19937 rng(7);
    const size_t w = 97, h = 6;
    std::vector<uint8_t> src(w * h * 4);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    // Halves and quarters put many samples exactly on a rounding edge.
    const double weights[] = {0.0, 0.25, 0.5, 0.75, 1.0 / 3.0, 0.999999999};
    const auto weight = [&] {
        const size_t i = rng() % 8;
        return i < 6 ? weights[i] : std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    };
    std::vector<const SampleKernels*> forms{&portable_sample_kernels()};
    if (const SampleKernels* avx2 = avx2_sample_kernels()) forms.push_back(avx2);
    if (const SampleKernels* avx512 = avx512_sample_kernels()) forms.push_back(avx512);

    for (size_t n = 1; n <= kMaxTapWindows; ++n) {
        for (int64_t count : std::initializer_list<int64_t>{1, 3, 4, 7, 9, 17, 66, kSampleTile}) {
            SCOPED_TRACE(testing::Message() << "windows " << n << ", columns " << count);
            // The taps column by column (as sample() reads them) and window
            // by window (as the kernels do).
            std::vector<ColumnTap> table(static_cast<size_t>(count) * n);
            std::vector<uint32_t> x0(table.size()), x1(table.size());
            std::vector<double> fx(table.size());
            for (size_t i = 0; i < table.size(); ++i) {
                ColumnTap& t = table[i];
                t.x0 = static_cast<uint32_t>(rng() % w);
                t.x1 = std::min<uint32_t>(t.x0 + 1, w - 1);
                t.fx = weight();
                const size_t lane = (i % n) * static_cast<size_t>(count) + i / n;
                x0[lane] = t.x0;
                x1[lane] = t.x1;
                fx[lane] = t.fx;
            }
            RowTap rows[kMaxTapWindows];
            double fy[kMaxTapWindows];
            for (size_t k = 0; k < n; ++k) {
                const size_t y = rng() % h;
                rows[k] = {y * w * 4, std::min(y + 1, h - 1) * w * 4, weight()};
                fy[k] = rows[k].fy;
            }
            const int64_t begin = count > 2 ? 1 : 0;
            for (const SampleKernels* form : forms) {
                TileRow lines[kMaxTapWindows][2];
                const TileRow* top[kMaxTapWindows];
                const TileRow* bot[kMaxTapWindows];
                for (size_t k = 0; k < n; ++k) {
                    const size_t at = k * static_cast<size_t>(count);
                    for (int slot = 0; slot < 2; ++slot) {
                        form->across(src.data() + (slot == 0 ? rows[k].y0 : rows[k].y1),
                                     &x0[at], &x1[at], &fx[at], count, lines[k][slot]);
                    }
                    top[k] = &lines[k][0];
                    bot[k] = &lines[k][1];
                }
                std::vector<uint8_t> rgba(static_cast<size_t>(count) * 4);
                form->down(top, bot, fy, n, begin, count, rgba.data());
                for (int64_t x = begin; x < count; ++x) {
                    const Rgb want = average(src.data(), &table[static_cast<size_t>(x) * n], rows, n);
                    const uint8_t* got = &rgba[static_cast<size_t>(x) * 4];
                    ASSERT_EQ((std::array{got[0], got[1], got[2], got[3]}),
                              (std::array<uint8_t, 4>{want[0], want[1], want[2], 255}))
                        << "column " << x
                        << (form == forms.front() ? " (portable)"
                                                  : (form == avx2_sample_kernels() ? " (AVX2)" : " (AVX-512)"));
                }
            }
        }
    }
}

TEST(SampleKernels, TheWideAverageGivesThePlainAveragesBits) {
    const AverageFn wide = avx2_average();
    if (wide == nullptr) GTEST_SKIP() << "this processor has no AVX2";
    std::mt19937 rng(11);
    const size_t w = 13, h = 5;
    std::vector<uint8_t> src(w * h * 4);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    // Halves and quarters put many samples exactly on a rounding edge.
    const double weights[] = {0.0, 0.25, 0.5, 0.75, 1.0 / 3.0, 0.999999999, 1.0};
    for (int round = 0; round < 4000; ++round) {
        const size_t n = 1 + static_cast<size_t>(round) % kMaxTapWindows;
        ColumnTap ct[kMaxTapWindows];
        RowTap rt[kMaxTapWindows];
        for (size_t k = 0; k < n; ++k) {
            const uint32_t x = static_cast<uint32_t>(rng() % w);
            const size_t y = rng() % h;
            ct[k] = {x, std::min<uint32_t>(x + 1, w - 1), weights[rng() % 7]};
            rt[k] = {y * w * 4, std::min(y + 1, h - 1) * w * 4, weights[rng() % 7]};
        }
        ASSERT_EQ(wide(src.data(), ct, rt, n), average(src.data(), ct, rt, n)) << "round " << round;
    }
}

// The per-pixel warp of one output pixel: the bilinear sample of the image
// (0 outside it) at the column's image column and the row seen at py, laid
// "over" the old pixel where its A is above 0.
void warp_pixel(const std::vector<uint8_t>& image, int64_t w, int64_t h, double ix, double f,
                double cy, double y0, double py, uint8_t* p) {
    const double yc = (py - cy) / f + cy;
    const double iy = yc - y0 - 0.5;
    if (!(std::fabs(ix) < 1e15) || !(std::fabs(iy) < 1e15)) return;
    const double fx0 = std::floor(ix), fy0 = std::floor(iy);
    const int64_t x0 = static_cast<int64_t>(fx0), yy0 = static_cast<int64_t>(fy0);
    static const uint8_t clear[4] = {0, 0, 0, 0};
    const auto at = [&](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return clear;
        return image.data() + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
    };
    const V4 val = lerp2(at(x0, yy0), at(x0 + 1, yy0), at(x0, yy0 + 1), at(x0 + 1, yy0 + 1), ix - fx0, iy - fy0);
    if (!(val[3] > 0.0)) return;
    const double keep = 1.0 - val[3] / 255.0;
    const V4 old = load_px(p);
    const Rgb c = to_rgb({val.rg + old.rg * keep, val.ba + old.ba * keep});
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
    p[3] = 255;
}

// Every form of the warp's kernels this processor runs, with its name.
std::vector<std::pair<const WarpKernels*, const char*>> warp_forms() {
    std::vector<std::pair<const WarpKernels*, const char*>> forms{{&portable_warp_kernels(), "portable"}};
    if (const WarpKernels* avx2 = avx2_warp_kernels()) forms.emplace_back(avx2, "AVX2");
    if (const WarpKernels* avx512 = avx512_warp_kernels()) forms.emplace_back(avx512, "AVX-512");
    return forms;
}

// The taps of a warp over `image` with per-column tables (kept by the caller).
WarpTaps warp_taps(const std::vector<uint8_t>& image, int64_t w, int64_t h, const std::vector<int64_t>& ix0,
                   const std::vector<int64_t>& inside, const std::vector<double>& fx, const std::vector<double>& f,
                   double cy, double y0) {
    WarpTaps taps;
    taps.image = image.data();
    taps.w = w;
    taps.h = h;
    taps.ix0 = ix0.data();
    taps.inside = inside.data();
    taps.fx = fx.data();
    taps.f = f.data();
    taps.cy = cy;
    taps.y0 = y0;
    return taps;
}

TEST(WarpKernels, EveryFormGivesThePerPixelWarpsBits) {
    std::mt19937 rng(11);
    const int64_t w = 41, h = 29;
    // An opaque block (where whole groups take the opaque path), rows of
    // one opaque colour (where every tap of a group is that colour), a
    // clear band and random pixels elsewhere.
    std::vector<uint8_t> image(static_cast<size_t>(w * h) * 4);
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            uint8_t* p = &image[static_cast<size_t>(y * w + x) * 4];
            for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(rng());
            if (x >= 4 && x < 36 && y >= 3 && y < 25) p[3] = 255;
            if (y >= 12 && y < 18) p[0] = 90, p[1] = 160, p[2] = 30, p[3] = 255;
            if (y >= 25) p[0] = p[1] = p[2] = p[3] = 0;
        }
    }
    const double weights[] = {0.0, 0.25, 0.5, 0.75, 1.0 / 3.0, 0.999999999};
    for (int64_t count : std::initializer_list<int64_t>{1, 3, 4, 7, 8, 9, 12, 17, 66, kWarpSegment}) {
        // Per column (one before the first, for an odd start): image
        // columns across the whole image and past both edges, vertical
        // scales around 1, a few NaN (beyond the vanishing line).
        const int64_t at = 1;
        const size_t n = static_cast<size_t>(count + at);
        std::vector<double> ix(n), f(n), fx(n);
        std::vector<int64_t> ix0(n), inside(n);
        for (size_t i = 0; i < n; ++i) {
            const size_t pick = rng() % 10;
            ix[i] = pick < 6 ? static_cast<double>(rng() % 38) + 3.0 + weights[pick]
                             : std::uniform_real_distribution<double>(-3.0, w + 2.0)(rng);
            f[i] = rng() % 17 == 0 ? NAN : std::uniform_real_distribution<double>(0.6, 1.6)(rng);
            if (std::isnan(f[i])) ix[i] = NAN;
            const double fx0 = std::isnan(ix[i]) ? 0.0 : std::floor(ix[i]);
            ix0[i] = static_cast<int64_t>(fx0);
            fx[i] = std::isnan(ix[i]) ? 0.0 : ix[i] - fx0;
            inside[i] = !std::isnan(ix[i]) && ix0[i] >= 0 && ix0[i] + 1 < w ? -1 : 0;
        }
        const WarpTaps taps = warp_taps(image, w, h, ix0, inside, fx, f, 14.3, -1.0);
        // Rows above, across and below the image, some on whole rows; at
        // the warp's centre row (14.3) every column reads image rows 14 and
        // 15, and far above and below it no column reads the image.
        for (double py : {-60.0, -6.5, 0.5, 3.0, 7.25, 13.5, 14.3, 20.75, 26.5, 31.5, 90.0}) {
            SCOPED_TRACE(testing::Message() << "columns " << count << ", row " << py);
            std::vector<uint8_t> old(static_cast<size_t>(count) * 4);
            for (auto& b : old) b = static_cast<uint8_t>(rng());
            std::vector<uint8_t> want = old;
            for (int64_t x = 0; x < count; ++x) {
                const size_t i = static_cast<size_t>(at + x);
                warp_pixel(image, w, h, ix[i], f[i], taps.cy, taps.y0, py, &want[static_cast<size_t>(x) * 4]);
            }
            for (const auto& [form, name] : warp_forms()) {
                WarpSegment seg;
                std::fill(std::begin(seg.done), std::end(seg.done), true);  // stale flags
                std::vector<uint8_t> got = old;
                form->sample(taps, py, at, count, seg, got.data());
                for (int64_t g = 0; g * 4 + 4 <= count; ++g) {
                    if (seg.done[g]) {
                        for (int64_t x = g * 4; x < g * 4 + 4; ++x) ASSERT_EQ(seg.channel[3][x], 255.0) << name;
                    }
                }
                form->over(seg, count, got.data());
                for (int64_t x = 0; x < count; ++x) {
                    const uint8_t* g = &got[static_cast<size_t>(x) * 4];
                    const uint8_t* e = &want[static_cast<size_t>(x) * 4];
                    ASSERT_EQ((std::array{g[0], g[1], g[2], g[3]}), (std::array{e[0], e[1], e[2], e[3]}))
                        << "column " << x << " (" << name << ")";
                }
            }
        }
    }
}

// Weights a hair from a half, where a blend worked in single precision
// would round the other way than the per-pixel one: every form must still
// give the per-pixel bits, on opaque taps (the warp's quickest steps).
TEST(WarpKernels, AHairFromAHalfRoundsAsThePerPixelWarp) {
    std::mt19937 rng(5);
    const int64_t w = 40, h = 12;
    std::vector<uint8_t> image(static_cast<size_t>(w * h) * 4);
    for (size_t i = 0; i < image.size(); ++i) image[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(rng());
    const double hair = std::ldexp(1.0, -40);
    const double weights[] = {0.5 - hair, 0.5 + hair, 0.5, 0.25 - hair, 0.0};
    const int64_t count = 32;
    std::vector<double> ix(count), f(count, 1.0), fx(count);
    std::vector<int64_t> ix0(count), inside(count, -1);
    for (int64_t i = 0; i < count; ++i) {
        fx[static_cast<size_t>(i)] = weights[rng() % 5];
        ix0[static_cast<size_t>(i)] = 2 + static_cast<int64_t>(rng() % 36);
        ix[static_cast<size_t>(i)] = static_cast<double>(ix0[static_cast<size_t>(i)]) + fx[static_cast<size_t>(i)];
    }
    const WarpTaps taps = warp_taps(image, w, h, ix0, inside, fx, f, 10.0, 0.0);
    // With a vertical scale of 1 the row's weight is py's fraction less a
    // half: 0, a half, and a hair either side of it.
    for (double py : {4.5, 5.0, 5.0 - hair, 5.0 + hair, 6.75 - hair}) {
        SCOPED_TRACE(testing::Message() << "row " << py);
        std::vector<uint8_t> want(static_cast<size_t>(count) * 4, 0);
        for (int64_t x = 0; x < count; ++x) {
            warp_pixel(image, w, h, ix[static_cast<size_t>(x)], 1.0, taps.cy, taps.y0, py, &want[static_cast<size_t>(x) * 4]);
        }
        for (const auto& [form, name] : warp_forms()) {
            WarpSegment seg;
            std::vector<uint8_t> got(want.size(), 0);
            form->sample(taps, py, 0, count, seg, got.data());
            form->over(seg, count, got.data());
            ASSERT_EQ(got, want) << name;
        }
    }
}

}  // namespace
}  // namespace velquin::render::compositor::detail
