// The export plan's arithmetic: frame rate, output size, GIF limit, camera
// decode size, codec and thread count.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "export/plan.hpp"

namespace velquin::exporter {
namespace {

// Builds a project in which only the recording size, the aspect preset and the resolution preset
// differ from the defaults, so each output-size case varies just those four inputs.
Project with(uint32_t w, uint32_t h, AspectPreset aspect, ResolutionPreset res) {
    Project p;
    p.recording.width = w;
    p.recording.height = h;
    p.style.aspect = aspect;
    p.export_settings.resolution = res;
    return p;
}

TEST(ExportPlan, FrameRateIsLimitedTo5To60) {
    Project p;
    // Each pair is a requested rate and the expected result: 0 is raised to 5, 120 is cut to 60,
    // and rates inside the range pass through unchanged.
    for (auto [in, out] : {std::pair{0u, 5u}, {5u, 5u}, {30u, 30u}, {60u, 60u}, {120u, 60u}}) {
        p.export_settings.fps = in;
        EXPECT_EQ(export_fps(p), out) << in;
    }
}

TEST(ExportPlan, OutputSizeFollowsAspectAndResolution) {
    struct Case {
        uint32_t w, h;
        AspectPreset aspect;
        ResolutionPreset res;
        OutputSize want;
    };
    // Every expected size is even: 1441×901 at source size becomes 1440×900, and 801×601 made
    // square becomes 600×600. A 16:9 frame on a 3024×1964 source keeps the height and widens to
    // 1964 × 16 / 9 ≈ 3491.6, expected as 3492. The 720p preset with 4:3 gives a width of 720 × 4
    // / 3 = 960.
    const Case cases[] = {
        {1441, 901, AspectPreset::Auto, ResolutionPreset::Source, {1440, 900}},
        {1920, 1080, AspectPreset::Ratio9x16, ResolutionPreset::Res1080p, {1080, 1920}},
        {1920, 1080, AspectPreset::Ratio4x3, ResolutionPreset::Res720p, {960, 720}},
        {3024, 1964, AspectPreset::Ratio16x9, ResolutionPreset::Source, {3492, 1964}},
        {1920, 1080, AspectPreset::Auto, ResolutionPreset::Res4k, {3840, 2160}},
        {1920, 1080, AspectPreset::Ratio1x1, ResolutionPreset::Res720p, {720, 720}},
        {801, 601, AspectPreset::Ratio1x1, ResolutionPreset::Source, {600, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_size(with(c.w, c.h, c.aspect, c.res)), c.want) << c.w << "x" << c.h;
    }
}

TEST(ExportPlan, RecordingSizeAndRateOutsideAnyCaptureAreRefused) {
    struct Case {
        uint32_t w, h, fps;
        const char* error;  // empty: accepted
    };
    // The bounds are 2 to 16384 pixels per side and 1 to 240 frames per second, inclusive at both
    // ends as the 2×2@1 and 16384×16384@240 rows show.
    const Case cases[] = {
        {1920, 1080, 30, ""},
        {2, 2, 1, ""},
        {16384, 16384, 240, ""},
        {0, 1080, 30, "the recording's size in the project is out of range: 0×1080 (each side must be 2 to 16384 pixels)"},
        {1920, 1, 30, "the recording's size in the project is out of range: 1920×1 (each side must be 2 to 16384 pixels)"},
        {4000000000u, 1080, 30,
         "the recording's size in the project is out of range: 4000000000×1080 (each side must be 2 to 16384 pixels)"},
        {1920, 16386, 30, "the recording's size in the project is out of range: 1920×16386 (each side must be 2 to 16384 pixels)"},
        {1920, 1080, 0, "the recording's frame rate in the project is out of range: 0 (1 to 240 frames per second)"},
        {1920, 1080, 100000, "the recording's frame rate in the project is out of range: 100000 (1 to 240 frames per second)"},
    };
    for (const Case& c : cases) {
        RecordingMeta rec;
        rec.width = c.w;
        rec.height = c.h;
        rec.fps = c.fps;
        const Status st = check_recording_meta(rec);
        // A row is tested for an empty error by its first character. For a refused row the whole
        // message must match, and it quotes the offending values exactly as they were given.
        if (*c.error == '\0') {
            EXPECT_TRUE(st) << c.w << "x" << c.h << "@" << c.fps;
        } else {
            ASSERT_FALSE(st) << c.w << "x" << c.h << "@" << c.fps;
            EXPECT_EQ(err_str(st.error()), c.error);
        }
    }
}

TEST(ExportPlan, GifMemoryLimitIsThreeGibibytes) {
    // At 1920×1080, 388 frames pass and 389 fail. The figures fit four bytes per pixel: 388 ×
    // 2,073,600 × 4 = 3,218,227,200 bytes is under 3 × 2^30 = 3,221,225,472, while 389 frames need
    // 3,226,521,600.
    EXPECT_TRUE(check_gif_memory(ExportFormat::Gif, 388, {1920, 1080}));
    EXPECT_TRUE(check_gif_memory(ExportFormat::Mp4, 100000, {3840, 2160}));
    auto refused = check_gif_memory(ExportFormat::Gif, 389, {1920, 1080});
    ASSERT_FALSE(refused);
    EXPECT_EQ(err_str(refused.error()),
              "this GIF is too large to export — palette generation would need 3.0 GB of memory for 389 "
              "frames at 1920×1080. Shorten the clip, lower the export resolution, or reduce the frame "
              "rate.");
    // A count whose byte total would overflow 64 bits is still refused.
    EXPECT_FALSE(check_gif_memory(ExportFormat::Gif, UINT64_MAX / 2, {4000, 4000}));
}

TEST(ExportPlan, CameraDecodeSizeCoversTheBubble) {
    // Covering a 237.6-square bubble with a 16:9 clip takes about 422.4×237.6, which the test
    // expects as the even pair 422×238.
    EXPECT_EQ(camera_decode_size(1280, 720, 237.6, 237.6), (OutputSize{422, 238}));
    // Never above the clip (rounded down to even), never below 2.
    EXPECT_EQ(camera_decode_size(320, 240, 1000.0, 1000.0), (OutputSize{320, 240}));
    EXPECT_EQ(camera_decode_size(3, 3, 100.0, 100.0), (OutputSize{2, 2}));
    // A 0×0 clip still gets the 2×2 minimum rather than an empty size.
    EXPECT_EQ(camera_decode_size(0, 0, 10.0, 10.0), (OutputSize{2, 2}));
}

TEST(ExportPlan, CodecFollowsFormatQualityAndEncoder) {
    using encode::VideoCodec;
    ExportSettings s;
    // choose_codec takes the hardware probe as a callable: none reports no encoder, and vt reports
    // one named h264_vaapi.
    const auto none = [] { return std::optional<std::string>(); };
    const auto vt = [] { return std::optional<std::string>("h264_vaapi"); };

    s.format = ExportFormat::Mp4;
    s.encoder = ExportEncoder::Auto;
    s.quality = ExportQuality::High;
    s.speed = ExportSpeed::Quality;
    // With the Auto encoder and no hardware found, MP4 at High quality and Quality speed uses x264
    // with CRF 17 and the slow preset.
    auto x = choose_codec(s, {1920, 1080}, 30, none);
    ASSERT_TRUE(x);
    const auto* x264 = std::get_if<VideoCodec::X264>(&x->codec.v);
    ASSERT_NE(x264, nullptr);
    EXPECT_EQ(x264->crf, 17u);
    EXPECT_EQ(x264->preset, "slow");

    auto hw = choose_codec(s, {1920, 1080}, 30, vt);
    ASSERT_TRUE(hw);
    const auto* h = std::get_if<VideoCodec::Hardware>(&hw->codec.v);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->encoder, "h264_vaapi");
    EXPECT_EQ(h->bitrate_kbps, 9331u);  // 1920 * 1080 * 30 * 0.15 / 1000
    EXPECT_FALSE(hw->threads);

    // Asking for Hardware by name turns a failed probe into a refusal instead of a fallback to
    // software.
    s.encoder = ExportEncoder::Hardware;
    auto refused = choose_codec(s, {1920, 1080}, 30, none);
    ASSERT_FALSE(refused);
    EXPECT_EQ(err_str(refused.error()),
              "no hardware H.264 encoder is available on this system — choose the Software or Auto encoder "
              "in Export settings");

    // WebM and GIF never ask for a hardware encoder.
    bool asked = false;
    const auto probe = [&] {
        asked = true;
        return std::optional<std::string>("h264_vaapi");
    };
    s.format = ExportFormat::Webm;
    s.quality = ExportQuality::Low;
    auto vp9 = choose_codec(s, {1280, 720}, 30, probe);
    ASSERT_TRUE(vp9);
    EXPECT_EQ(std::get<VideoCodec::Vp9>(vp9->codec.v).crf, 38u);
    s.format = ExportFormat::Gif;
    auto gif = choose_codec(s, {1280, 720}, 30, probe);
    ASSERT_TRUE(gif);
    EXPECT_TRUE(std::holds_alternative<VideoCodec::Gif>(gif->codec.v));
    EXPECT_FALSE(asked);

    // The bitrate has bounds. A 64×64 clip at 5 fps is raised to 1000 kbps. 8K at 60 fps and High
    // quality would come to about 298,598 kbps at the 0.15 factor, and is cut to 80000.
    EXPECT_EQ(hardware_bitrate_kbps({64, 64}, 5, ExportQuality::Low), 1000u);
    EXPECT_EQ(hardware_bitrate_kbps({7680, 4320}, 60, ExportQuality::High), 80000u);
}

TEST(ExportPlan, X264LeavesOneProcessor) {
    // An argument of 0 gives 3, the same as four processors. Two and three give no explicit count,
    // and larger counts get one fewer, so 16 gives 15.
    EXPECT_EQ(x264_threads(0), 3u);
    EXPECT_EQ(x264_threads(2), std::nullopt);
    EXPECT_EQ(x264_threads(3), std::nullopt);
    EXPECT_EQ(x264_threads(4), 3u);
    EXPECT_EQ(x264_threads(16), 15u);
}

}  // namespace
}  // namespace velquin::exporter
