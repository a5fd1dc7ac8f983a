// The tiled sampling kernels against the per-pixel bilinear sample, and the
// wide per-pixel average against the plain one: every form this processor
// runs must give the same bits, tails and odd starts included.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velquin::render::compositor::detail
