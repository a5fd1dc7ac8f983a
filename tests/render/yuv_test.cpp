// The 4:2:0 conversions of the export's frame pipes: a table of colours
// (extremes included) against the BT.601 limited-range formulas, odd sizes
// (chroma rounded up, nothing written past the frame), the same bytes for
// every thread count, and ffmpeg's own conversions of a busy frame, which
// the export's pictures must not drift from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/pool.hpp"
#include "render/yuv.hpp"

namespace velquin::render::yuv {
namespace {

using Bytes = std::vector<uint8_t>;

struct Yuv {
    int y, u, v;
};

// BT.601, limited range, in floating point.
std::array<double, 3> rgb_of(Yuv c) {
    const double y = (c.y - 16) * 255.0 / 219.0, u = c.u - 128.0, v = c.v - 128.0;
    const double k = 255.0 / 224.0;
    return {y + k * 1.402 * v, y - k * (1.772 * 0.114 / 0.587) * u - k * (1.402 * 0.299 / 0.587) * v,
            y + k * 1.772 * u};
}

std::array<double, 3> yuv_of(int r, int g, int b) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return {16.0 + y * 219.0 / 255.0, 128.0 + (b - y) / 1.772 * 224.0 / 255.0,
            128.0 + (r - y) / 1.402 * 224.0 / 255.0};
}

double clamp255(double v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A frame of `w` x `h` in one colour.
Bytes solid_yuv(uint32_t w, uint32_t h, Yuv c) {
    Bytes f(frame_bytes(w, h));
    const size_t luma = size_t{w} * h;
    std::fill(f.begin(), f.begin() + static_cast<long>(luma), static_cast<uint8_t>(c.y));
    const size_t chroma = (f.size() - luma) / 2;
    std::fill(f.begin() + static_cast<long>(luma), f.begin() + static_cast<long>(luma + chroma),
              static_cast<uint8_t>(c.u));
    std::fill(f.begin() + static_cast<long>(luma + chroma), f.end(), static_cast<uint8_t>(c.v));
    return f;
}

Bytes solid_rgba(uint32_t w, uint32_t h, int r, int g, int b) {
    Bytes f(size_t{w} * h * 4);
    for (size_t i = 0; i < f.size(); i += 4) {
        f[i] = static_cast<uint8_t>(r);
        f[i + 1] = static_cast<uint8_t>(g);
        f[i + 2] = static_cast<uint8_t>(b);
        f[i + 3] = 255;
    }
    return f;
}

Bytes noise(size_t n, uint32_t seed) {
    Bytes f(n);
    for (auto& b : f) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return f;
}

TEST(Yuv, FrameBytesRoundChromaUp) {
    EXPECT_EQ(frame_bytes(1920, 1080), 1920u * 1080 * 3 / 2);
    EXPECT_EQ(frame_bytes(1, 1), 3u);
    EXPECT_EQ(frame_bytes(321, 241), 321u * 241 + 2u * 161 * 121);
    EXPECT_EQ(frame_bytes(5, 2), 10u + 2u * 3 * 1);
}

// Every luma and chroma level from the extremes to the middle, against the
// formulas: ffmpeg's conversion rounds each term down, so a channel may lie
// up to 3 below the exact value (three terms, each rounded down), never above it by more than a rounding.
TEST(Yuv, ColoursToRgbaFollowTheFormulas) {
    const int levels[] = {0, 1, 16, 17, 64, 127, 128, 129, 200, 235, 240, 254, 255};
    for (int y : levels)
        for (int u : levels)
            for (int v : levels) {
                const Yuv c{y, u, v};
                Bytes out(4 * 4);
                to_rgba(solid_yuv(2, 2, c), 2, 2, out);
                const auto want = rgb_of(c);
                for (int px = 0; px < 4; ++px) {
                    for (int ch = 0; ch < 3; ++ch) {
                        const double d = out[4 * px + ch] - clamp255(want[ch]);
                        ASSERT_TRUE(d <= 0.5 && d >= -3.0)
                            << "Y " << y << " U " << u << " V " << v << " channel " << ch << ": got "
                            << int(out[4 * px + ch]) << ", formula " << want[ch];
                    }
                    ASSERT_EQ(out[4 * px + 3], 255);
                }
            }
}

TEST(Yuv, ColoursFromRgbaFollowTheFormulas) {
    const int levels[] = {0, 1, 63, 127, 128, 191, 254, 255};
    for (int r : levels)
        for (int g : levels)
            for (int b : levels) {
                Bytes out(frame_bytes(4, 4));
                from_rgba(solid_rgba(4, 4, r, g, b), 4, 4, out);
                const auto want = yuv_of(r, g, b);
                for (size_t i = 0; i < out.size(); ++i) {
                    const int plane = i < 16 ? 0 : (i < 20 ? 1 : 2);
                    ASSERT_NEAR(out[i], want[plane], 1.0)
                        << "RGB " << r << "," << g << "," << b << " plane " << plane;
                }
            }
    // The ends of the range land on the ends of limited range exactly.
    Bytes black(frame_bytes(2, 2)), white(frame_bytes(2, 2));
    from_rgba(solid_rgba(2, 2, 0, 0, 0), 2, 2, black);
    from_rgba(solid_rgba(2, 2, 255, 255, 255), 2, 2, white);
    EXPECT_EQ(black, (Bytes{16, 16, 16, 16, 128, 128}));
    EXPECT_EQ(white, (Bytes{235, 235, 235, 235, 128, 128}));
}

// Odd sizes keep their last column and row: the last chroma sample covers
// them, every byte of the frame is written, and nothing past it.
TEST(Yuv, OddSizesCoverTheLastColumnAndRow) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 3}, {5, 2}, {2, 5}, {321, 241}};
    for (auto [w, h] : sizes) {
        const size_t n = frame_bytes(w, h);
        Bytes yuv(n + 64, 0xAA);
        from_rgba(solid_rgba(w, h, 200, 40, 90), w, h, std::span(yuv).first(n));
        const auto want = yuv_of(200, 40, 90);
        for (size_t i = 0; i < n; ++i) {
            const int plane = i < size_t{w} * h ? 0 : (i < size_t{w} * h + (n - size_t{w} * h) / 2 ? 1 : 2);
            ASSERT_NEAR(yuv[i], want[plane], 1.0) << w << "x" << h << " byte " << i;
        }
        for (size_t i = n; i < yuv.size(); ++i) ASSERT_EQ(yuv[i], 0xAA) << w << "x" << h;

        Bytes rgba(size_t{w} * h * 4 + 64, 0xAA);
        to_rgba(std::span(yuv).first(n), w, h, std::span(rgba).first(size_t{w} * h * 4));
        for (size_t p = 0; p < size_t{w} * h; ++p) {
            ASSERT_NEAR(rgba[4 * p], 200, 3) << w << "x" << h << " pixel " << p;
            ASSERT_NEAR(rgba[4 * p + 1], 40, 3) << w << "x" << h << " pixel " << p;
            ASSERT_NEAR(rgba[4 * p + 2], 90, 3) << w << "x" << h << " pixel " << p;
        }
        for (size_t i = size_t{w} * h * 4; i < rgba.size(); ++i) ASSERT_EQ(rgba[i], 0xAA) << w << "x" << h;
    }
}

// The last column and row of an odd frame take the chroma of their own
// block, not of a neighbour.
TEST(Yuv, OddFrameEdgeBlocksKeepTheirColour) {
    const uint32_t w = 5, h = 3;
    Bytes rgba = solid_rgba(w, h, 0, 0, 255);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* px = &rgba[(size_t{y} * w + 4) * 4];
        px[0] = 255, px[1] = 0, px[2] = 0;
    }
    Bytes yuv(frame_bytes(w, h)), back(rgba.size());
    from_rgba(rgba, w, h, yuv);
    to_rgba(yuv, w, h, back);
    for (uint32_t y = 0; y < h; ++y) {
        EXPECT_GT(back[(size_t{y} * w + 4) * 4], 200) << "row " << y;
        EXPECT_LT(back[(size_t{y} * w + 4) * 4 + 2], 60) << "row " << y;
    }
}

TEST(Yuv, SameBytesForEveryThreadCount) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{1920, 1080}, {641, 363}};
    for (auto [w, h] : sizes) {
        const Bytes rgba = noise(size_t{w} * h * 4, 7), yuv = noise(frame_bytes(w, h), 11);
        std::vector<Bytes> fwd, back;
        for (size_t threads : {1u, 2u, 8u}) {
            ThreadLimit limit(threads);
            Bytes f(frame_bytes(w, h)), b(size_t{w} * h * 4);
            from_rgba(rgba, w, h, f);
            to_rgba(yuv, w, h, b);
            fwd.push_back(std::move(f));
            back.push_back(std::move(b));
        }
        EXPECT_EQ(fwd[0], fwd[1]) << w << "x" << h;
        EXPECT_EQ(fwd[0], fwd[2]) << w << "x" << h;
        EXPECT_EQ(back[0], back[1]) << w << "x" << h;
        EXPECT_EQ(back[0], back[2]) << w << "x" << h;
    }
}

// The GIF's frames leave in BGRA: every pixel's first and third byte change
// places and nothing else moves, for odd sizes and any thread count, and
// nothing past the frame is touched; a second swap gives the frame back.
TEST(Yuv, SwapRedBlueTurnsRgbaIntoBgra) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{1920, 1080}, {641, 363}, {1, 1}, {3, 2}};
    for (auto [w, h] : sizes) {
        const size_t n = size_t{w} * h * 4;
        Bytes frame = noise(n + 16, 5);
        const Bytes before = frame;
        for (size_t threads : {1u, 8u}) {
            ThreadLimit limit(threads);
            Bytes swapped = before;
            swap_red_blue(swapped, w, h);
            for (size_t i = 0; i < n; i += 4) {
                ASSERT_EQ(swapped[i], before[i + 2]) << w << "x" << h << " pixel " << i / 4;
                ASSERT_EQ(swapped[i + 1], before[i + 1]) << w << "x" << h << " pixel " << i / 4;
                ASSERT_EQ(swapped[i + 2], before[i]) << w << "x" << h << " pixel " << i / 4;
                ASSERT_EQ(swapped[i + 3], before[i + 3]) << w << "x" << h << " pixel " << i / 4;
            }
            EXPECT_TRUE(std::equal(swapped.begin() + static_cast<long>(n), swapped.end(),
                                   before.begin() + static_cast<long>(n)))
                << w << "x" << h << ": bytes past the frame changed";
            swap_red_blue(swapped, w, h);
            EXPECT_EQ(swapped, before) << w << "x" << h;
        }
    }
}

// ffmpeg's own conversions of a busy test frame: what the export used to get
// from its children. To RGBA the bytes are ffmpeg's; to 4:2:0 every sample
// is within 1 of ffmpeg's (luma weights and the chroma filter as its
// scaler's).
TEST(Yuv, AsFfmpegConvertsABusyFrame) {
    namespace fs = std::filesystem;
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    const fs::path dir = fs::temp_directory_path() / ("velquin-yuv-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string d = dir.string();
    const uint32_t w = 320, h = 240;
    const std::string ff = "ffmpeg -hide_banner -v error -y ";
    const std::string size = " -s " + std::to_string(w) + "x" + std::to_string(h) + " ";
    ASSERT_EQ(std::system((ff + "-f lavfi -i testsrc2=s=320x240 -frames:v 1 -pix_fmt yuv420p -f rawvideo " + d +
                           "/a.yuv")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((ff + "-f rawvideo -pix_fmt yuv420p" + size + "-i " + d +
                           "/a.yuv -vf fps=30 -f rawvideo -pix_fmt rgba " + d + "/a.rgba")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((ff + "-f rawvideo -pix_fmt rgba" + size + "-i " + d +
                           "/a.rgba -vf 'crop=trunc(iw/2)*2:trunc(ih/2)*2' -pix_fmt yuv420p -f rawvideo " + d +
                           "/b.yuv")
                              .c_str()),
              0);
    const auto read = [](const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    };
    const Bytes src = read(d + "/a.yuv"), ff_rgba = read(d + "/a.rgba"), ff_yuv = read(d + "/b.yuv");
    fs::remove_all(dir);
    ASSERT_EQ(src.size(), frame_bytes(w, h));
    ASSERT_EQ(ff_rgba.size(), size_t{w} * h * 4);
    ASSERT_EQ(ff_yuv.size(), frame_bytes(w, h));

    Bytes rgba(ff_rgba.size());
    to_rgba(src, w, h, rgba);
    EXPECT_EQ(rgba, ff_rgba);

    Bytes yuv(ff_yuv.size());
    from_rgba(ff_rgba, w, h, yuv);
    int worst = 0;
    for (size_t i = 0; i < yuv.size(); ++i) worst = std::max(worst, std::abs(int(yuv[i]) - int(ff_yuv[i])));
    EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace velquin::render::yuv
