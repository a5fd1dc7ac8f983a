// Golden frames of the drawing primitives: each scene is drawn onto a
// patterned 96x64 frame and must match its stored image byte for byte, with
// the pool limited to 1, 2 and 8 threads. The larger shapes of every scene
// are big enough to be split into row chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "golden.hpp"
#include "render/draw.hpp"
#include "render/pool.hpp"

namespace velquin::render::draw {
namespace {

using test::Image;

// Frame size shared by every scene and its stored golden image.
constexpr size_t kW = 96;
constexpr size_t kH = 64;

// A background whose every channel, alpha included, varies from pixel to
// pixel, so that untouched pixels and the alpha rule show in the image.
Image background() {
    Image img{kW, kH, std::vector<uint8_t>(kW * kH * 4)};
    for (size_t y = 0; y < kH; ++y) {
        for (size_t x = 0; x < kW; ++x) {
            uint8_t* p = &img.rgba[(y * kW + x) * 4];
            p[0] = static_cast<uint8_t>(x * 2 + y);
            p[1] = static_cast<uint8_t>(40 + y * 3);
            p[2] = static_cast<uint8_t>((x * 5) ^ (y * 7));
            // Alpha wraps mod 256 as it steps by 17 per row, so every alpha value appears across
            // the frame.
            p[3] = static_cast<uint8_t>(x + y * 17);
        }
    }
    return img;
}

// Places `points` vertices on a circle, starting at the top (-π/2) and advancing `step` vertices
// each time. Step 2 of 5 traces a pentagram, and step 3 of 7 a self-crossing heptagram.
std::vector<Point> star(double cx, double cy, double r, int points, int step) {
    std::vector<Point> pts;
    for (int i = 0; i < points; ++i) {
        double a = -M_PI / 2.0 + i * step * 2.0 * M_PI / points;
        pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return pts;
}

using Scene = std::function<void(std::span<uint8_t>, size_t, size_t)>;

struct GoldenScene {
    std::string name;
    Scene draw;
    // Shorter values let a scene pass a truncated byte sequence while still giving the full width
    // and height.
    size_t span_len = kW * kH * 4;  // bytes handed to the primitives
};

std::vector<GoldenScene> scenes() {
    std::vector<GoldenScene> s;
    s.push_back({"round_rect", [](std::span<uint8_t> f, size_t w, size_t h) {
                     // Each call mixes fractional positions, oversized or NaN radii, partly
                     // off-frame shapes and alpha of 0, 0.5 or 2, so the golden image fixes every
                     // such rule.
                     fill_round_rect(f, w, h, 3.3, 2.6, 88.0, 58.5, 9.0, {{20, 30, 60}, 0.6});
                     fill_round_rect(f, w, h, 10.25, 6.0, 10.5, 20.0, 3.0, {{250, 250, 250}, 1.0});
                     fill_round_rect(f, w, h, 26.0, 5.5, 40.0, 11.0, 1000.0, {{255, 95, 87}, 1.0});
                     fill_round_rect(f, w, h, 70.0, 4.0, 20.0, 20.0, 50.0, {{40, 200, 64}, 0.8});
                     fill_round_rect(f, w, h, -6.4, 30.2, 20.0, 14.0, 0.0, {{254, 188, 46}, 1.0});
                     fill_round_rect(f, w, h, 22.7, 24.1, 30.0, 16.0, 4.5, {{58, 58, 68}, 2.0});
                     fill_round_rect(f, w, h, 60.0, 40.0, 50.0, 40.0, std::nan(""),
                                     {{200, 60, 160}, 0.5});
                     fill_round_rect(f, w, h, 20.0, 46.0, 30.0, 10.0, 2.0, {{0, 0, 0}, 0.0});
                 }});
    s.push_back({"line", [](std::span<uint8_t> f, size_t w, size_t h) {
                     stroke_line(f, w, h, -4.0, 60.0, 100.0, 3.0, 9.0, {{30, 120, 220}, 0.7});
                     stroke_line(f, w, h, 5.5, 5.5, 40.2, 20.9, 2.0, {{255, 255, 255}, 1.0});
                     // Coincident ends: the line reduces to a dot.
                     stroke_line(f, w, h, 50.0, 10.0, 50.0, 10.0, 7.0, {{255, 200, 0}, 1.0});
                     // Width 0: a hairline.
                     stroke_line(f, w, h, 10.0, 40.5, 80.0, 40.5, 0.0, {{255, 255, 255}, 1.0});
                     stroke_line(f, w, h, 88.3, 2.0, 88.3, 70.0, 1.25, {{0, 255, 0}, 1.0});
                     stroke_line(f, w, h, 20.0, 55.0, 70.0, 48.0, 3.5, {{255, 0, 0}, 2.0});
                     // Lies wholly outside the frame and must leave it unchanged.
                     stroke_line(f, w, h, -30.0, -5.0, -2.0, 30.0, 3.0, {{255, 0, 255}, 1.0});
                 }});
    s.push_back({"circle", [](std::span<uint8_t> f, size_t w, size_t h) {
                     fill_circle(f, w, h, 48.0, 32.0, 40.0, {{10, 60, 90}, 0.5});
                     fill_circle(f, w, h, 10.5, 10.5, 0.3, {{255, 255, 255}, 1.0});
                     fill_circle(f, w, h, 16.0, 10.0, 0.5, {{255, 255, 255}, 1.0});
                     fill_circle(f, w, h, 24.3, 10.8, 2.7, {{255, 255, 0}, 1.0});
                     fill_circle(f, w, h, 40.0, 30.0, 12.25, {{255, 95, 87}, 1.0});
                     // Centred near the bottom-right corner, so most of the circle is clipped.
                     fill_circle(f, w, h, 94.0, 62.0, 9.0, {{40, 200, 64}, 2.0});
                     fill_circle(f, w, h, -3.0, 40.0, 8.0, {{254, 188, 46}, 0.9});
                 }});
    s.push_back({"ring", [](std::span<uint8_t> f, size_t w, size_t h) {
                     stroke_circle(f, w, h, 48.0, 32.0, 38.0, 12.0, {{200, 220, 255}, 0.5});
                     stroke_circle(f, w, h, 20.0, 20.0, 12.0, 2.5, {{255, 255, 255}, 1.0});
                     stroke_circle(f, w, h, 50.5, 30.5, 8.0, 0.5, {{255, 255, 255}, 1.0});
                     // Stroke width 10 exceeds the diameter 6, so the ring has no hole.
                     stroke_circle(f, w, h, 72.0, 40.0, 3.0, 10.0, {{255, 0, 0}, 0.8});
                     stroke_circle(f, w, h, 0.0, 64.0, 20.0, 4.0, {{0, 255, 0}, 2.0});
                     stroke_circle(f, w, h, 30.0, 50.0, 0.6, 0.8, {{255, 255, 0}, 1.0});
                 }});
    s.push_back({"polygon", [](std::span<uint8_t> f, size_t w, size_t h) {
                     auto big = star(48.0, 33.0, 40.0, 5, 2);
                     fill_polygon(f, w, h, big, {{250, 220, 90}, 0.7});
                     const Point arrow[] = {{6.0, 4.0},   {6.0, 22.0},  {10.2, 18.0},
                                            {13.1, 24.6}, {15.6, 23.5}, {12.8, 17.1},
                                            {18.5, 17.1}};
                     fill_polygon(f, w, h, arrow, {{255, 255, 255}, 1.0});
                     const Point bow[] = {{60.0, 40.0}, {92.0, 60.0}, {92.0, 40.0}, {60.0, 60.0}};
                     fill_polygon(f, w, h, bow, {{255, 0, 0}, 1.0});
                     const Point tri[] = {{-10.0, 50.0}, {20.0, 70.0}, {8.3, 38.7}};
                     fill_polygon(f, w, h, tri, {{0, 200, 255}, 2.0});
                     // Only two points, so this polygon draws nothing.
                     const Point two[] = {{1.0, 1.0}, {90.0, 60.0}};
                     fill_polygon(f, w, h, two, {{0, 0, 0}, 1.0});
                     auto small = star(80.0, 14.0, 10.5, 7, 3);
                     fill_polygon(f, w, h, small, {{0, 0, 0}, 0.5});
                 }});
    // A byte sequence ending inside row 40, in the middle of a pixel.
    s.push_back({"short_buffer",
                 [](std::span<uint8_t> f, size_t w, size_t h) {
                     fill_round_rect(f, w, h, -5.0, -5.0, 110.0, 80.0, 20.0, {{90, 40, 40}, 0.8});
                     fill_circle(f, w, h, 48.0, 38.0, 20.0, {{255, 255, 255}, 1.0});
                     stroke_circle(f, w, h, 48.0, 38.0, 25.0, 3.0, {{0, 0, 255}, 1.0});
                     stroke_line(f, w, h, 0.0, 63.0, 95.0, 0.0, 4.0, {{0, 255, 0}, 1.0});
                     auto big = star(48.0, 32.0, 34.0, 5, 2);
                     fill_polygon(f, w, h, big, {{255, 255, 0}, 0.6});
                 },
                 (40 * kW + 17) * 4 + 2});
    return s;
}

Image render(const GoldenScene& scene) {
    Image img = background();
    // The span may be shorter than the image, while width and height stay 96x64. This is how the
    // short-buffer scene gets its truncated memory.
    scene.draw(std::span<uint8_t>(img.rgba.data(), scene.span_len), kW, kH);
    return img;
}

TEST(DrawGolden, ScenesMatchTheirGoldensForEveryThreadCount) {
    for (size_t threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        // Caps the pool for this loop iteration. Goldens must match byte for byte at 1, 2 and 8
        // threads, so the row-chunk split may not change any pixel.
        ThreadLimit limit(threads);
        for (const GoldenScene& scene : scenes()) {
            // Returns an empty string on a match, and diff text otherwise.
            EXPECT_EQ(test::compare_with_golden(scene.name, render(scene)), "") << scene.name;
        }
    }
}

TEST(DrawGolden, ShortBufferSceneLeavesTheTailAsItWas) {
    const Image bg = background();
    for (const GoldenScene& scene : scenes()) {
        if (scene.name != "short_buffer") continue;
        Image img = render(scene);
        // The last whole pixel inside the sequence is drawn; the one cut in
        // half and everything after keep the background.
        size_t whole = scene.span_len / 4 * 4;
        EXPECT_EQ(img.rgba[whole - 1], 255);
        // Starts at the half pixel: its first two bytes lie inside the sequence but must keep the
        // background.
        for (size_t i = whole; i < img.rgba.size(); ++i) ASSERT_EQ(img.rgba[i], bg.rgba[i]) << i;
    }
}

// Renderers on several threads at once, each with its own frame: the
// polygon filler's scratch is per thread, so no frame sees another's samples.
TEST(DrawGolden, ConcurrentRenderersMatchTheGoldens) {
    // Built once and only read by the workers.
    const auto all = scenes();
    std::vector<std::string> failures(8);
    {
        // jthread joins in its destructor, so every worker has finished when this block closes and
        // before failures is read.
        std::vector<std::jthread> workers;
        for (size_t t = 0; t < failures.size(); ++t) {
            workers.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    for (const GoldenScene& scene : all) {
                        // Skipped while goldens are being updated, so this test only compares
                        // against them.
                        if (test::updating_goldens()) continue;
                        std::string diff = test::compare_with_golden(scene.name, render(scene));
                        // Each worker writes only its own slot, keeping its first diff, so no lock
                        // is needed.
                        if (!diff.empty() && failures[t].empty()) failures[t] = diff;
                    }
                }
            });
        }
    }
    for (const std::string& f : failures) EXPECT_EQ(f, "");
}

}  // namespace
}  // namespace velquin::render::draw
