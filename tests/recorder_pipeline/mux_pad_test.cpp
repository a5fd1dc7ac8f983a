// Audio that ends before the video is padded with silence in the mix, so the
// recording keeps its whole video.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../encode/support.hpp"
#include "encode/ffmpeg.hpp"

namespace velquin::encode {
namespace {

using test::format_duration;
using test::make_media;
using test::probe_stream;
using test::real_ffmpeg;
using test::TempDir;

// The value after -filter_complex: input 0 is the video, so the tracks are [1:a] and up, and the
// length is printed with six decimals (3.5 becomes 3.500000).
TEST(MuxPad, FilterGraphsPadToTheVideoLength) {
    auto one = mux_command_line("V", {"M"}, "OUT", 3.5);
    auto at = std::find(one.begin(), one.end(), "-filter_complex");
    ASSERT_NE(at, one.end());
    EXPECT_EQ(*(at + 1), "[1:a]apad=whole_dur=3.500000[aout]");
    auto two = mux_command_line("V", {"M", "S"}, "OUT", 2.0);
    at = std::find(two.begin(), two.end(), "-filter_complex");
    ASSERT_NE(at, two.end());
    // Two tracks are mixed to the longer one without normalizing, then the mix is padded.
    EXPECT_EQ(*(at + 1), "[1:a][2:a]amix=inputs=2:duration=longest:normalize=0,apad=whole_dur=2.000000[aout]");
    // Without a length the command line stays as it was.
    EXPECT_EQ(mux_command_line("V", {"M"}, "OUT"), mux_command_line("V", {"M"}, "OUT", std::nullopt));
}

TEST(MuxPad, ShortTracksKeepTheWholeVideo) {
    TempDir dir;
    const std::string video = dir / "video.mp4";
    const std::string mic = dir / "mic.wav";
    const std::string sys = dir / "system.wav";
    // 3 s of video at 30 fps, against sound tracks of 1 s and 0.5 s.
    make_media({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=3", "-c:v", "libx264", "-pix_fmt",
                "yuv420p", video});
    make_media({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2", "-c:a", "pcm_s16le", sys});
    make_media({"-f", "lavfi", "-i", "sine=frequency=660:duration=0.5", "-c:a", "pcm_s16le", mic});

    // Once with the system track alone and once mixed with the microphone, into the same out path
    // each round.
    for (const auto& tracks : {std::vector<std::string>{sys}, std::vector<std::string>{mic, sys}}) {
        const std::string out = dir / "recording.mp4";
        auto mixed = mux_audio_mix(real_ffmpeg(), video, tracks, out, 3.0);
        ASSERT_TRUE(mixed.has_value()) << err_str(mixed.error());
        // 3 s at 30 fps gives 90 frames.
        EXPECT_NEAR(std::atof(probe_stream(out, "v:0", true)["nb_read_frames"].c_str()), 90, 0.5);
        // The sound lasts 3 s, not 1 s: the pad filled it with silence to the video's length.
        EXPECT_NEAR(std::atof(probe_stream(out, "a:0")["duration"].c_str()), 3.0, 0.1);
        EXPECT_NEAR(format_duration(out), 3.0, 0.1);
    }
}

}  // namespace
}  // namespace velquin::encode
