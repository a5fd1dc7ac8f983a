/*
 * Tests three things: output sizes from a source area, scale and resolution choice; crop areas
 * taken from options; and the user texts for capturer build errors.
 */
#include <gtest/gtest.h>

#include "vornax/capturer.hpp"

using namespace velquin::vornax;
using namespace velquin::vornax::capturer;
using engine::output_size;
using engine::OutputSize;

TEST(OutputSize, ScaleCapsAndEvenness) {
    struct Case {
        Area source;
        uint32_t scale;
        OutputResolution res;
        OutputSize want;
    };
    // The source is scaled, fractions are dropped, and odd results fall to even: 75 * 3 = 225
    // becomes 224, and -5 becomes 0. Res1080p caps the width at 1920 with the aspect kept, so 3024
    // x 1964 becomes 1920 x 1246.
    const Case cases[] = {
        {{0, 0, 1512, 982}, 2, OutputResolution::Captured, {3024, 1964}},
        {{10, 20, 102, 76}, 2, OutputResolution::Captured, {204, 152}},
        {{0, 0, 801, 601}, 1, OutputResolution::Captured, {800, 600}},
        {{0, 0, 1512, 982}, 2, OutputResolution::Res1080p, {1920, 1246}},
        {{0, 0, 2560, 1440}, 2, OutputResolution::Res1080p, {1920, 1080}},
        {{0, 0, 75, 75}, 3, OutputResolution::Captured, {224, 224}},
        {{0, 0, 1920, 1080}, 1, OutputResolution::Res480p, {640, 360}},
        {{0, 0, 1280.9, 720.9}, 1, OutputResolution::Captured, {1280, 720}},
        {{0, 0, -5, 100}, 1, OutputResolution::Captured, {0, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(output_size(c.source, c.scale, c.res), c.want)
            << c.source.w << "x" << c.source.h << " scale " << c.scale;
    }
}

TEST(GetCropArea, CropSizeRoundsUpToEven) {
    Options o;
    // Every case expects get_crop_area to succeed with this display target set.
    o.target = targets::Target{targets::Kind::Display, 1, "d", 1};
    struct Case {
        Area crop;
        Area want;
    };
    // x and y are kept, and sizes change as listed: 101 becomes 102, 1279.5 becomes 1281.0, -3
    // becomes -4, and even whole sizes stay.
    const Case cases[] = {
        {{10, 20, 101, 75}, {10, 20, 102, 76}},
        {{0.5, 0, 1279.5, 720}, {0.5, 0, 1281.0, 720}},
        {{0, 0, 100, 80}, {0, 0, 100, 80}},
        {{0, 0, -3, 2}, {0, 0, -4, 2}},
    };
    for (const auto& c : cases) {
        o.crop_area = c.crop;
        auto got = engine::get_crop_area(o);
        ASSERT_TRUE(got) << velquin::err_str(got.error());
        EXPECT_EQ(*got, c.want);
    }
}

TEST(CapturerBuildError, Texts) {
    // The exact user-facing texts are checked.
    EXPECT_EQ(display_text(CapturerBuildError::NotSupported), "Screen capturing is not supported");
    EXPECT_EQ(display_text(CapturerBuildError::PermissionNotGranted),
              "Permission to capture the screen is not granted");
}
