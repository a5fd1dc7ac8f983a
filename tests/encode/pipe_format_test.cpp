// 4:2:0 on the frame pipes: which recordings may come as they are stored
// (what ffmpeg prints about them), and that such frames, odd sizes
// included, turn into the RGBA ffmpeg itself would have sent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "encode/decoder.hpp"
#include "encode/encoder.hpp"
#include "encode/ffmpeg.hpp"
#include "render/yuv.hpp"
#include "support.hpp"

namespace velquin::encode {
namespace {

using namespace test;

// The table shows which 4:2:0 descriptions parse_plain_420 must accept. yuv420p in limited range
// is accepted with no colour tags, or with a matrix of smpte170m, bt470bg or unknown. A lone
// "bt709" is rejected: ffmpeg prints one name when matrix, primaries and transfer are equal. Also
// rejected are full range (pc, yuvj420p), bt2020, 4:4:4, 10-bit, RGB and audio streams.
TEST(Plain420, ReadFromFfmpegsDescription) {
    // The lines ffmpeg prints before any stream, so the parser has to find the stream line inside
    // a longer report.
    const std::string head = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n  Duration: 00:00:10.00\n";
    const struct {
        const char* stream;
        bool want;
    } cases[] = {
        {"Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 1920x1080, 30 fps", true},
        {"Stream #0:0: Video: h264 (High), yuv420p, 1920x1080", true},
        {"Stream #0:0: Video: h264 (High), yuv420p(tv, progressive), 1920x1080", true},
        {"Stream #0:0: Video: h264 (High), yuv420p(tv, smpte170m/smpte170m/bt709, progressive), 1920x1080", true},
        {"Stream #0:0: Video: h264 (High), yuv420p(tv, unknown/bt709/bt709, progressive), 1920x1080", true},
        {"Stream #0:0: Video: h264 (High), yuv420p(tv, bt470bg), 1920x1080", true},
        {"Stream #0:0: Video: h264 (High), yuv420p(tv, bt709, progressive), 1920x1080", false},
        {"Stream #0:0: Video: h264 (High), yuv420p(pc, progressive), 1920x1080", false},
        {"Stream #0:0: Video: h264 (High), yuv420p(tv, bt2020nc/bt2020/smpte2084), 3840x2160", false},
        {"Stream #0:0: Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), 640x480", false},
        {"Stream #0:0: Video: h264 (High 4:4:4 Predictive), yuv444p(progressive), 1920x1080", false},
        {"Stream #0:0: Video: hevc (Main 10), yuv420p10le(tv, progressive), 1920x1080", false},
        {"Stream #0:0: Video: ffv1, bgr0, 640x480", false},
        {"Stream #0:0: Audio: aac (LC), 48000 Hz, stereo, fltp", false},
    };
    // Each stream line is indented and ends with a newline, as in ffmpeg's own output; the case's
    // text goes into the failure message to name the case that failed.
    for (const auto& c : cases) EXPECT_EQ(parse_plain_420(head + "  " + c.stream + "\n"), c.want) << c.stream;
    // Empty text, such as a probe that printed nothing, must answer no.
    EXPECT_FALSE(parse_plain_420(""));
}

// For yuv420p the chroma planes round odd sizes up. At 321x241 that is 77361 luma bytes plus two
// planes of 161x121 = 19481 bytes, 116323 in all. At 1920x1080 it is 2073600 luma bytes times 1.5,
// which is 3110400.
TEST(Plain420, RawFrameBytes) {
    EXPECT_EQ(raw_frame_bytes("rgba", 321, 241), 321u * 241 * 4);
    EXPECT_EQ(raw_frame_bytes("bgra", 2, 2), 16u);
    EXPECT_EQ(raw_frame_bytes("yuv420p", 321, 241), 321u * 241 + 2u * 161 * 121);
    EXPECT_EQ(raw_frame_bytes("yuv420p", 1920, 1080), 1920u * 1080 * 3 / 2);
    // Only the tail is checked: the pixel format given last must reach ffmpeg as "-pix_fmt", with
    // audio dropped and raw frames written to standard output ("-").
    auto args = RawDecoder::command_line("in.mp4", 320, 240, 320, 240, 30, 0, 0, "yuv420p");
    EXPECT_EQ(std::vector<std::string>(args.end() - 5, args.end()),
              (std::vector<std::string>{"rawvideo", "-pix_fmt", "yuv420p", "-an", "-"}));
}

// A probe whose ffmpeg cannot start, or cannot read the file, cannot tell.
TEST(Plain420, ProbesThatCannotTellAnswerNo) {
    TempDir dir;
    const std::string ff = real_ffmpeg();
    const std::string video = dir / "v.mp4";
    // 0.2 s at 10 fps gives a two-frame H.264 clip in yuv420p.
    make_media(
        {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=0.2:r=10", "-c:v", "libx264", "-pix_fmt", "yuv420p", video});
    // The real ffmpeg must first say yes to a good file, so the no answers below come only from
    // the broken program or the missing input.
    ASSERT_TRUE(probe_plain_420(ff, video));
    const struct {
        std::string program, input;
    } cases[] = {{dir / "no-ffmpeg", video}, {ff, dir / "missing.mp4"}};
    for (const auto& c : cases)
        EXPECT_FALSE(Plain420Probe::start(c.program, c.input).answer()) << c.program << " " << c.input;
}

// Recordings in 4:2:0 (odd sizes too) decode to the same pictures either
// way; the others are not taken for 4:2:0.
TEST(Plain420, RealRecordings) {
    TempDir dir;
    const std::string ff = real_ffmpeg();
    // The file name's extension picks the container; args are the encoder options; plain is the
    // answer the probe must give.
    const struct {
        const char* name;
        uint32_t w, h;
        std::vector<std::string> args;
        bool plain;
    } cases[] = {
        {"even.mp4", 320, 240, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, true},
        {"odd.mkv", 321, 241, {"-c:v", "ffv1"}, true},
        {"bt709.mp4", 320, 240,
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
          "-color_trc", "bt709"},
         false},
        {"full.mp4", 320, 240, {"-c:v", "libx264", "-pix_fmt", "yuvj420p"}, false},
        {"444.mp4", 320, 240, {"-c:v", "libx264", "-pix_fmt", "yuv444p"}, false},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        // 0.3 s at 10 fps makes three frames, the count checked at the end of the loop.
        std::vector<std::string> make = {"-f", "lavfi", "-i",
                                         "testsrc2=s=" + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                             ":d=0.3:r=10"};
        if (c.w % 2 != 0) {
            // ffmpeg's own conversion to 4:2:0 trims an odd size: the frames
            // are made here, smooth ramps (for an odd width ffmpeg spreads
            // chroma over neighbouring pixels instead of repeating it).
            const std::string raw = dir / "odd.yuv";
            // The frame buffer is sized by the project's own 4:2:0 layout, the same size later
            // asserted against ffmpeg's yuv420p frames.
            std::vector<uint8_t> rgba(size_t{c.w} * c.h * 4), frame(render::yuv::frame_bytes(c.w, c.h));
            std::string bytes;
            // Three frames, matching the three that the lavfi source gives the even-sized cases.
            for (int f = 0; f < 3; ++f) {
                for (size_t i = 0; i < rgba.size(); i += 4) {
                    // Byte index i is pixel i / 4, laid out row by row over the width.
                    const size_t x = (i / 4) % c.w, y = (i / 4) / c.w;
                    rgba[i] = static_cast<uint8_t>(x * 255 / c.w);
                    rgba[i + 1] = static_cast<uint8_t>(y * 255 / c.h);
                    // Blue moves by 60 per frame so the frames differ, and falls by (x + y) / 8.
                    // At the far corner of frame 0 that is 128 - (320 + 240) / 8 = 58, so it never
                    // goes below zero.
                    rgba[i + 2] = static_cast<uint8_t>(128 + 60 * f - (x + y) / 8);
                    rgba[i + 3] = 255;
                }
                // The YUV in the file comes from our own converter, so only the way back to RGBA
                // is compared below.
                render::yuv::from_rgba(rgba, c.w, c.h, frame);
                bytes.append(frame.begin(), frame.end());
            }
            std::ofstream(raw, std::ios::binary) << bytes;
            // The lavfi source is replaced by the raw frames, declared as yuv420p with their exact
            // size and rate so ffmpeg reads them without trimming.
            make = {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", std::to_string(c.w) + "x" + std::to_string(c.h),
                    "-r", "10", "-i", raw};
        }
        // Encoder options come after the input and the output path comes last, as ffmpeg expects.
        make.insert(make.end(), c.args.begin(), c.args.end());
        make.push_back(path);
        make_media(make);
        // The one-call probe must give the expected answer before the started-then-answered form
        // is checked.
        EXPECT_EQ(probe_plain_420(ff, path), c.plain) << c.name;
        {
            // Started first and answered once a decoder of the same file
            // runs beside it (as an export does), the same answer, and the
            // same again when asked twice.
            Plain420Probe probe = Plain420Probe::start(ff, path);
            // The decoder asks for yuv420p, the same request a plain 4:2:0 export makes.
            auto beside = RawDecoder::start(ff, path, c.w, c.h, c.w, c.h, 10, 0, 0, "yuv420p");
            ASSERT_TRUE(beside) << c.name;
            EXPECT_EQ(probe.answer(), c.plain) << c.name;
            EXPECT_EQ(probe.answer(), c.plain) << c.name;
            EXPECT_TRUE(beside->finish()) << c.name;
        }
        // Only files the probe accepts are compared, since only those would be read as 4:2:0.
        if (!c.plain) continue;

        auto yuv = RawDecoder::start(ff, path, c.w, c.h, c.w, c.h, 10, 0, 0, "yuv420p");
        // The same file is decoded again, with ffmpeg doing the RGBA conversion itself: this is
        // the reference.
        auto rgba = RawDecoder::start(ff, path, c.w, c.h, c.w, c.h, 10, 0, 0, "rgba");
        ASSERT_TRUE(yuv && rgba);
        // If ffmpeg's yuv420p frame were laid out differently, to_rgba would read the wrong
        // planes.
        ASSERT_EQ(yuv->frame_bytes(), render::yuv::frame_bytes(c.w, c.h));
        std::vector<uint8_t> a(yuv->frame_bytes()), b(rgba->frame_bytes()), mine(b.size());
        int frames = 0;
        for (;;) {
            auto got_a = yuv->read_frame(a);
            auto got_b = rgba->read_frame(b);
            ASSERT_TRUE(got_a && got_b) << c.name;
            // Both decoders must reach the end at the same frame; false means no frame was left.
            ASSERT_EQ(*got_a, *got_b) << c.name << " frame " << frames;
            if (!*got_a) break;
            render::yuv::to_rgba(a, c.w, c.h, mine);
            int worst = 0;
            double se = 0;
            // The worst byte difference and the sum of squared differences are taken over every
            // byte, alpha included.
            for (size_t i = 0; i < mine.size(); ++i) {
                const int d = std::abs(int(mine[i]) - int(b[i]));
                worst = std::max(worst, d);
                se += d * d;
            }
            // Even widths take ffmpeg's vector path, whose bytes ours are;
            // an odd width another, which spreads chroma a little apart.
            if (c.w % 2 == 0) {
                EXPECT_EQ(worst, 0) << c.name << " frame " << frames;
            } else {
                // This is the PSNR, 10·log10(255²·N / SE). At 40 dB the mean squared error per
                // byte is at most 255² / 10⁴, about 6.5. Taking max with 1 keeps identical frames
                // from giving log of infinity.
                EXPECT_GE(10 * std::log10(255.0 * 255.0 * mine.size() / std::max(se, 1.0)), 40.0)
                    << c.name << " frame " << frames;
            }
            ++frames;
        }
        // All three frames must come through, none dropped or added by either path.
        EXPECT_EQ(frames, 3) << c.name;
        EXPECT_TRUE(yuv->finish());
        EXPECT_TRUE(rgba->finish());
    }
}

}  // namespace
}  // namespace velquin::encode
