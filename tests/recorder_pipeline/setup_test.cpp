// The values a recording fixes at its start: frame rate, stream crop, the
// software crop, the encoder and the rectangle of the cursor track.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <variant>

#include "recorder/setup.hpp"

namespace velquin::recorder {
namespace {

TEST(RecorderSetup, FrameRateIsLimitedToTenToSixty) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 10}, {5, 10}, {10, 10}, {30, 30}, {60, 60}, {61, 60}, {240, 60}};
    for (auto [asked, got] : cases) EXPECT_EQ(limit_fps(asked), got) << asked;
}

TEST(RecorderSetup, OnlyExactlyOneAsksTheStreamToCrop) {
    const char* saved = std::getenv("SCREEN_RECORDER_OS_CROP");
    std::string keep = saved ? saved : "";
    ::unsetenv("SCREEN_RECORDER_OS_CROP");
    EXPECT_FALSE(os_crop_requested());
    for (const char* v : {"true", " 1", "01", "1 ", ""}) {
        ::setenv("SCREEN_RECORDER_OS_CROP", v, 1);
        EXPECT_FALSE(os_crop_requested()) << '"' << v << '"';
    }
    ::setenv("SCREEN_RECORDER_OS_CROP", "1", 1);
    EXPECT_TRUE(os_crop_requested());
    if (saved) {
        ::setenv("SCREEN_RECORDER_OS_CROP", keep.c_str(), 1);
    } else {
        ::unsetenv("SCREEN_RECORDER_OS_CROP");
    }
}

TEST(RecorderSetup, StreamCropIsTheRegionWithinTheDisplay) {
    const vornax::Rect display{0, 0, 1920, 1080};
    auto half = stream_crop_area(RegionRect{0.25, 0.5, 0.5, 0.25}, display);
    ASSERT_TRUE(half);
    EXPECT_EQ(*half, (vornax::Rect{480, 540, 960, 270}));
    // Limited to the display: what lies outside is cut off.
    auto edge = stream_crop_area(RegionRect{-0.5, 0.75, 2.0, 1.0}, display);
    ASSERT_TRUE(edge);
    EXPECT_EQ(*edge, (vornax::Rect{0, 810, 1920, 270}));
    // Nothing left, or no display size: the stream delivers the whole display.
    EXPECT_FALSE(stream_crop_area(RegionRect{0.5, 0.5, 0.0, 0.5}, display));
    EXPECT_FALSE(stream_crop_area(RegionRect{1.0, 0.0, 0.5, 0.5}, display));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(stream_crop_area(RegionRect{0, 0, nan, 0.5}, display));
    EXPECT_FALSE(stream_crop_area(RegionRect{0, 0, 1, 1}, vornax::Rect{0, 0, 0, 1080}));
}

TEST(RecorderSetup, SoftwareCropStaysInsideTheFrameAndEven) {
    struct Case {
        RegionRect region;
        uint32_t w, h;
        CropRect want;
    };
    const Case cases[] = {
        {{0.25, 0.0, 0.5, 1.0}, 2880, 1800, {720, 0, 1440, 1800}},
        {{0.995, 0.0, 0.5, 1.0}, 1920, 1080, {1904, 0, 16, 1080}},
        {{0.5, 0.5, 0.0, 0.0}, 1920, 1080, {960, 540, 16, 16}},       // an empty region is 16 pixels
        {{0.3, 0.3, 0.3, 0.3}, 1001, 999, {300, 298, 300, 298}},       // origins and sizes even
        {{-1.0, 2.0, 5.0, -1.0}, 1920, 1080, {0, 1064, 1920, 16}},     // out of range limited
        {{0.1, 0.1, 0.95, 0.95}, 1920, 1080, {192, 108, 1728, 972}},   // no wider than what is left
    };
    for (const auto& c : cases) {
        const CropRect got = crop_rect_for(c.region, c.w, c.h);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
        EXPECT_LE(got.x + got.width, c.w);
        EXPECT_LE(got.y + got.height, c.h);
    }
}

TEST(RecorderSetup, EncoderFromQualityAndTheHardwareProbe) {
    auto hw = choose_codec(std::string("h264_vaapi"), ExportQuality::High, 60, 3840, 2160);
    ASSERT_TRUE(std::holds_alternative<encode::VideoCodec::Hardware>(hw.v));
    EXPECT_EQ(std::get<encode::VideoCodec::Hardware>(hw.v).bitrate_kbps, 99533u);
    EXPECT_EQ(std::get<encode::VideoCodec::Hardware>(hw.v).encoder, "h264_vaapi");
    auto low = choose_codec(std::string("h264_vaapi"), ExportQuality::Low, 10, 1280, 720);
    EXPECT_EQ(std::get<encode::VideoCodec::Hardware>(low.v).bitrate_kbps, 2000u);
    auto huge = choose_codec(std::string("h264_vaapi"), ExportQuality::High, 60, 7680, 4320);
    EXPECT_EQ(std::get<encode::VideoCodec::Hardware>(huge.v).bitrate_kbps, 120000u);

    const std::pair<ExportQuality, uint32_t> crf[] = {
        {ExportQuality::High, 16}, {ExportQuality::Medium, 19}, {ExportQuality::Low, 24}};
    for (auto [quality, want] : crf) {
        auto sw = choose_codec(std::nullopt, quality, 30, 1920, 1080);
        ASSERT_TRUE(std::holds_alternative<encode::VideoCodec::X264>(sw.v));
        EXPECT_EQ(std::get<encode::VideoCodec::X264>(sw.v).crf, want);
        EXPECT_EQ(std::get<encode::VideoCodec::X264>(sw.v).preset, "ultrafast");
    }
}

TEST(RecorderSetup, CursorRectangleIsWhatTheVideoShows) {
    // A second display to the right; the crop of its middle.
    const capture::TargetBounds display{1920, 0, 1920, 1080};
    EXPECT_EQ(recorded_bounds(display, 1920, 1080, CropRect{480, 270, 960, 540}),
              (capture::TargetBounds{2400, 270, 960, 540}));
    // The region's raw fractions would give 0.995 x 1920 = 1910.4; the crop
    // actually starts at 1904 and is 16 wide.
    EXPECT_EQ(recorded_bounds(display, 1920, 1080, crop_rect_for(RegionRect{0.995, 0, 0.5, 1}, 1920, 1080)),
              (capture::TargetBounds{3824, 0, 16, 1080}));
    // Frames with twice the points' resolution map back to points.
    EXPECT_EQ(recorded_bounds(capture::TargetBounds{0, 0, 1440, 900}, 2880, 1800, CropRect{720, 0, 1440, 1800}),
              (capture::TargetBounds{360, 0, 720, 900}));
    // An odd frame loses its last column and row in the encoder.
    EXPECT_EQ(recorded_bounds(capture::TargetBounds{10, 20, 1441, 901}, 1441, 901, CropRect{0, 0, 1441, 901}),
              (capture::TargetBounds{10, 20, 1440, 900}));
}

}  // namespace
}  // namespace velquin::recorder
