// The camera bubble: its box, the cover fit, the mirror and the refusal of
// short image buffers.
#include <gtest/gtest.h>

#include "frames.hpp"
#include "render/effects/camera.hpp"

namespace velquin::render::effects::camera {
namespace {

using test::Image;

CameraOverlay overlay(CameraCorner corner, double size, CameraShape shape, bool mirror = false) {
    return CameraOverlay{true, corner, size, shape, mirror};
}

TEST(CameraBox, WorkedSizesAndCorners) {
    const CameraBox b = camera_box(overlay(CameraCorner::BottomRight, 22.0, CameraShape::Circle), 1920, 1080);
    EXPECT_NEAR(b.w, 237.6, 1e-9);
    EXPECT_NEAR(b.h, 237.6, 1e-9);
    EXPECT_NEAR(b.x, 1655.4, 1e-9);
    EXPECT_NEAR(b.y, 815.4, 1e-9);
    EXPECT_NEAR(b.radius, 118.8, 1e-9);
    // 2 acts as 5, 80 as 50; rounded is three quarters as high.
    EXPECT_EQ(camera_box(overlay(CameraCorner::TopLeft, 2.0, CameraShape::Circle), 1000, 800).w, 40.0);
    const CameraBox big = camera_box(overlay(CameraCorner::TopRight, 80.0, CameraShape::Rounded), 1000, 800);
    EXPECT_EQ(big.w, 400.0);
    EXPECT_EQ(big.h, 300.0);
    EXPECT_EQ(big.radius, 64.0);
    EXPECT_EQ(big.x, 1000.0 - 20.0 - 400.0);
    EXPECT_EQ(big.y, 20.0);
    const CameraBox bl = camera_box(overlay(CameraCorner::BottomLeft, 10.0, CameraShape::Rounded), 1000, 800);
    EXPECT_EQ(bl.x, 20.0);
    EXPECT_EQ(bl.y, 800.0 - 20.0 - 60.0);
}

// A camera image whose left half is red and right half blue, with a green
// band in the middle third of its columns.
Image camera_image(size_t w, size_t h) {
    Image img = test::solid(w, h, 0, 0, 0);
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = test::px(img, x, y);
            if (x >= w / 3 && x < 2 * w / 3) {
                p[1] = 255;
            } else if (x < w / 2) {
                p[0] = 255;
            } else {
                p[2] = 255;
            }
        }
    }
    return img;
}

TEST(CameraOverlay, WideImageShowsItsMiddleAndMirrorSwapsTheSides) {
    // 200 x 200 frame, 50 % circle: box (5, 5, 100, 100). A 16:9 image of
    // 320 x 180 is scaled by 100/180 and its sides are cut.
    const Image cam = camera_image(320, 180);
    for (bool mirror : {false, true}) {
        Image img = test::solid(200, 200, 50, 50, 50);
        draw_overlay(img.rgba, 200, 200, overlay(CameraCorner::TopLeft, 50.0, CameraShape::Circle, mirror),
                     cam.rgba, 320, 180);
        // The middle of the box shows the green band.
        EXPECT_EQ(test::px(img, 55, 55)[1], 255);
        // Shown columns 320 * (1 - 100/177.8)/2 .. : the image's left edge at
        // x = 5 - (320 * 100 / 180 - 100) / 2 = -33.9, so the box's left side
        // shows red (blue when mirrored); same for the right side.
        const uint8_t* left = test::px(img, 12, 55);
        const uint8_t* right = test::px(img, 98, 55);
        EXPECT_EQ(left[mirror ? 2 : 0], 255);
        EXPECT_EQ(right[mirror ? 0 : 2], 255);
        // The border: whitish ring on the box edge, outside left alone.
        EXPECT_GT(test::px(img, 5, 55)[1], 150);
        EXPECT_EQ(test::px(img, 55, 110)[0], 50);
        EXPECT_EQ(test::px(img, 1, 1)[0], 50);  // the circle's corner region
        EXPECT_EQ(test::px(img, 150, 150)[0], 50);
    }
}

TEST(CameraOverlay, EmptyOrShortImagesDrawNeitherImageNorBorder) {
    const Image cam = camera_image(32, 24);
    const Image bg = test::solid(120, 90, 10, 20, 30);
    struct Case {
        size_t len, w, h;
    };
    for (Case c : {Case{32 * 24 * 4 - 1, 32, 24}, Case{0, 0, 24}, Case{32 * 24 * 4, 32, 0},
                   Case{32 * 24 * 4, SIZE_MAX / 2, 3}}) {
        Image img = bg;
        draw_overlay(img.rgba, 120, 90, overlay(CameraCorner::BottomRight, 30.0, CameraShape::Rounded),
                     std::span<const uint8_t>(cam.rgba.data(), c.len), c.w, c.h);
        EXPECT_EQ(test::count_changed(img, bg), 0u) << c.len << " " << c.w << "x" << c.h;
    }
    Image img = bg;
    draw_overlay(img.rgba, 120, 90, overlay(CameraCorner::BottomRight, 30.0, CameraShape::Rounded), cam.rgba, 32, 24);
    EXPECT_GT(test::count_changed(img, bg), 100u);
}

}  // namespace
}  // namespace velquin::render::effects::camera
