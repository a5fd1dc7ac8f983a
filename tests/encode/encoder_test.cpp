// The raw-frame encoder: its command lines, real encodes through ffmpeg, and
// what happens when ffmpeg misbehaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "encode/decoder.hpp"
#include "encode/encoder.hpp"
#include "support.hpp"

namespace velquin::encode::test {
namespace {

using Args = std::vector<std::string>;

const std::string kCrop = "crop=trunc(iw/2)*2:trunc(ih/2)*2";

VideoCodec x264(uint32_t crf, std::string preset) {
    return VideoCodec{VideoCodec::X264{crf, std::move(preset)}};
}
VideoCodec hardware(uint32_t kbps, std::string name) {
    return VideoCodec{VideoCodec::Hardware{kbps, std::move(name)}};
}
VideoCodec vp9(uint32_t crf) { return VideoCodec{VideoCodec::Vp9{crf}}; }
VideoCodec gif() { return VideoCodec{VideoCodec::Gif{}}; }
AudioPlan single(std::string path, uint64_t offset) {
    return AudioPlan{AudioPlan::Single{std::move(path), offset}};
}
AudioPlan graph(std::vector<std::string> inputs, std::string filter) {
    return AudioPlan{AudioPlan::Graph{std::move(inputs), std::move(filter)}};
}

Args concat(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Args head(const char* pix, const char* size, const char* fps) {
    return {"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", pix, "-s",
            size, "-r", fps, "-i", "-"};
}

// The whole command lines of the documented examples, printed so that a
// reader can compare them with the documentation at a glance.
TEST(EncoderCommandLine, DocumentedExamples) {
    struct Example {
        const char* name;
        Args got, want;
    };
    const Example examples[] = {
        {"recorder, x264 ultrafast",
         RawEncoder::command_line("bgra", 2880, 1800, 30, x264(19, "ultrafast"), {}, {}, {}, "OUT"),
         concat(head("bgra", "2880x1800", "30"),
                {"-vf", kCrop, "-c:v", "libx264", "-preset", "ultrafast", "-crf", "19", "-pix_fmt",
                 "yuv420p", "-movflags", "+faststart", "OUT"})},
        {"export, GIF",
         RawEncoder::command_line("bgra", 1280, 720, 15, gif(), {}, {}, {}, "OUT"),
         concat(head("bgra", "1280x720", "15"),
                {"-filter_complex",
                 "[0:v]crop=trunc(iw/2)*2:trunc(ih/2)*2,split[a][b];[a]palettegen=stats_mode=diff[p];"
                 "[b][p]paletteuse=dither=bayer:bayer_scale=4",
                 "OUT"})},
        {"export, MP4 hardware with a single source",
         RawEncoder::command_line("rgba", 1920, 1080, 30, hardware(8000, "h264_videotoolbox"), {},
                                  {}, single("SOURCE", 2000), "OUT"),
         concat(head("rgba", "1920x1080", "30"),
                {"-ss", "2000ms", "-i", "SOURCE", "-filter_complex",
                 "[0:v]crop=trunc(iw/2)*2:trunc(ih/2)*2[vout]", "-map", "[vout]", "-map", "1:a:0",
                 "-shortest", "-c:v", "h264_videotoolbox", "-b:v", "8000k", "-maxrate", "12000k",
                 "-bufsize", "24000k", "-pix_fmt", "yuv420p", "-c:a", "copy", "-movflags",
                 "+faststart", "OUT"})},
        // The video has a simple filter graph of its own here, apart from the
        // audio graph (see the encoder): "-map 0:v:0 -vf crop" in place of
        // "[0:v]crop[vout]" inside the complex graph and "-map [vout]".
        {"export, WebM VP9 with a filter graph",
         RawEncoder::command_line("rgba", 1920, 1080, 30, vp9(33), {}, {}, graph({"A", "B"}, "F"),
                                  "OUT"),
         concat(head("rgba", "1920x1080", "30"),
                {"-i", "A", "-i", "B", "-filter_complex", "F;[aout]apad[aout_padded]", "-map",
                 "0:v:0", "-vf", kCrop, "-map", "[aout_padded]", "-shortest", "-c:v", "libvpx-vp9",
                 "-row-mt", "1", "-cpu-used", "4", "-crf", "33", "-b:v", "0", "-pix_fmt",
                 "yuv420p", "-c:a", "libopus", "-b:a", "128k", "OUT"})},
    };
    for (const auto& e : examples) {
        std::cout << e.name << ":\n  " << join_args(e.got) << "\n";
        SCOPED_TRACE(e.name);
        expect_args(e.got, e.want);
    }
}

TEST(EncoderCommandLine, CodecArguments) {
    struct Case {
        const char* name;
        VideoCodec codec;
        std::optional<uint32_t> rate, threads;
        AudioMode audio;
        Args want;
    };
    const Case cases[] = {
        {"x264, threads, graph", x264(20, "medium"), {}, 7, AudioMode::Graph,
         {"-c:v", "libx264", "-preset", "medium", "-threads", "7", "-crf", "20", "-pix_fmt",
          "yuv420p", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"}},
        {"x264, rate 4000", x264(20, "medium"), 4000, 7, AudioMode::Graph,
         {"-c:v", "libx264", "-preset", "medium", "-threads", "7", "-b:v", "4000k", "-maxrate",
          "6000k", "-bufsize", "12000k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k",
          "-movflags", "+faststart"}},
        {"x264, rate 1001, single", x264(20, "fast"), 1001, {}, AudioMode::Single,
         {"-c:v", "libx264", "-preset", "fast", "-b:v", "1001k", "-maxrate", "1501k", "-bufsize",
          "3003k", "-pix_fmt", "yuv420p", "-c:a", "copy", "-movflags", "+faststart"}},
        {"nvenc", hardware(5000, "h264_nvenc"), {}, 4, AudioMode::None,
         {"-c:v", "h264_nvenc", "-preset", "p5", "-rc", "vbr", "-b:v", "5000k", "-maxrate",
          "7500k", "-bufsize", "15000k", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}},
        {"qsv with override", hardware(5000, "h264_qsv"), 1001, {}, AudioMode::Graph,
         {"-c:v", "h264_qsv", "-preset", "medium", "-b:v", "1001k", "-maxrate", "1501k",
          "-bufsize", "3003k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-movflags",
          "+faststart"}},
        {"videotoolbox", hardware(8000, "h264_videotoolbox"), {}, {}, AudioMode::None,
         {"-c:v", "h264_videotoolbox", "-b:v", "8000k", "-maxrate", "12000k", "-bufsize",
          "24000k", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}},
        {"vp9, threads ignored, single", vp9(31), {}, 8, AudioMode::Single,
         {"-c:v", "libvpx-vp9", "-row-mt", "1", "-cpu-used", "4", "-crf", "31", "-b:v", "0",
          "-pix_fmt", "yuv420p", "-c:a", "copy"}},
        {"vp9 with override", vp9(31), 2500, {}, AudioMode::None,
         {"-c:v", "libvpx-vp9", "-row-mt", "1", "-cpu-used", "4", "-b:v", "2500k", "-pix_fmt",
          "yuv420p"}},
        {"gif", gif(), 3000, 4, AudioMode::Graph, {}},
        // Rates too large for 32-bit arithmetic do not wrap.
        {"huge rate", hardware(4000000000u, "h264_videotoolbox"), {}, {}, AudioMode::None,
         {"-c:v", "h264_videotoolbox", "-b:v", "4000000000k", "-maxrate", "6000000000k",
          "-bufsize", "12000000000k", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_args(video_codec_args(c.codec, c.rate, c.threads, c.audio), c.want);
    }
}

TEST(EncoderCommandLine, ARecordingsLiveEncodeHasAKeyframeEverySecond) {
    // The editor seeks recordings: "-g" of the frame rate, whatever the encoder.
    struct Case {
        const char* name;
        VideoCodec codec;
        uint32_t fps;
        const char* g;
    } cases[] = {
        {"libx264 at 30 fps", x264(19, "ultrafast"), 30, "30"},
        {"libx264 at 60 fps", x264(16, "ultrafast"), 60, "60"},
        {"hardware at 24 fps", hardware(8000, "h264_vaapi"), 24, "24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Args live = RawEncoder::command_line("bgra", 1920, 1080, c.fps, c.codec, {}, {}, {}, "OUT", true);
        const Args tail(live.end() - 3, live.end());
        EXPECT_EQ(tail, (Args{"-g", c.g, "OUT"}));
        // An export keeps the encoder's own distance.
        const Args exported = RawEncoder::command_line("rgba", 1920, 1080, c.fps, c.codec, {}, {}, {}, "OUT");
        EXPECT_EQ(std::count(exported.begin(), exported.end(), "-g"), 0);
    }
}

TEST(EncoderCommandLine, AudioPlans) {
    auto line = [](const VideoCodec& codec, const std::optional<AudioPlan>& plan) {
        return RawEncoder::command_line("rgba", 641, 361, 30, codec, {}, {}, plan, "OUT");
    };
    const Args silent = line(x264(20, "medium"), std::nullopt);
    EXPECT_EQ(silent[14], "-vf");

    // A graph without a filter is the silent encode exactly.
    EXPECT_EQ(line(x264(20, "medium"), graph({"A"}, "")), silent);

    // GIF takes no audio whatever the plan.
    const Args gif_line = line(gif(), std::nullopt);
    EXPECT_EQ(line(gif(), graph({"A", "B"}, "[1:a][2:a]amix=inputs=2[aout]")), gif_line);
    EXPECT_EQ(line(gif(), single("S", 1500)), gif_line);

    // A single source without an offset has no "-ss"; with one, it comes just
    // before that source's "-i".
    Args no_offset = line(x264(20, "medium"), single("S", 0));
    EXPECT_EQ(std::count(no_offset.begin(), no_offset.end(), "-ss"), 0);
    Args offset = line(x264(20, "medium"), single("S", 1500));
    auto ss = std::find(offset.begin(), offset.end(), "-ss");
    ASSERT_NE(ss, offset.end());
    EXPECT_EQ(Args(ss, ss + 4), (Args{"-ss", "1500ms", "-i", "S"}));

    // VP9 copies a single source's audio.
    Args webm = line(vp9(33), single("S", 0));
    EXPECT_EQ(Args(webm.end() - 3, webm.end()), (Args{"-c:a", "copy", "OUT"}));
}

// ---------------------------------------------------------------- real encodes

std::vector<uint8_t> gradient_frame(uint32_t w, uint32_t h, int index) {
    std::vector<uint8_t> f(uint64_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &f[(uint64_t{y} * w + x) * 4];
            p[0] = static_cast<uint8_t>(x + index * 8);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(index * 16);
            p[3] = 255;
        }
    return f;
}

Status encode_frames(RawEncoder& enc, uint32_t w, uint32_t h, int count) {
    for (int i = 0; i < count; ++i) VQ_CHECK(enc.write_frame(gradient_frame(w, h, i)));
    return enc.finish();
}

class RealEncode : public ::testing::Test {
protected:
    std::string ff_ = real_ffmpeg();
    TempDir dir_;
};

TEST_F(RealEncode, X264OddSizeIsCroppedToEven) {
    Watchdog guard(120, "x264 encode");
    std::string out = dir_ / "out.mp4";
    auto enc = RawEncoder::start_with(ff_, "rgba", 641, 361, 30, x264(23, "veryfast"), {}, {}, {},
                                      out);
    ASSERT_TRUE(enc) << err_str(enc.error());
    EXPECT_EQ(enc->frame_bytes(), 641u * 361u * 4u);
    auto done = encode_frames(*enc, 641, 361, 30);
    ASSERT_TRUE(done) << err_str(done.error());

    auto v = probe_stream(out, "v:0", /*count_frames=*/true);
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["width"], "640");
    EXPECT_EQ(v["height"], "360");
    EXPECT_EQ(v["nb_read_frames"], "30");
    EXPECT_EQ(stream_types(out), (std::map<std::string, int>{{"video", 1}}));
}

TEST_F(RealEncode, Vp9AndGifGiveFilesOfTheirCodec) {
    Watchdog guard(120, "VP9 and GIF encodes");
    struct Case {
        const char* file;
        VideoCodec codec;
        const char* codec_name;
    };
    const Case cases[] = {{"out.webm", vp9(40), "vp9"}, {"out.gif", gif(), "gif"}};
    for (const auto& c : cases) {
        std::string out = dir_ / c.file;
        auto enc = RawEncoder::start_with(ff_, "rgba", 97, 55, 15, c.codec, {}, 2, {}, out);
        ASSERT_TRUE(enc) << err_str(enc.error());
        auto done = encode_frames(*enc, 97, 55, 10);
        ASSERT_TRUE(done) << c.file << ": " << err_str(done.error());
        auto v = probe_stream(out, "v:0", true);
        EXPECT_EQ(v["codec_name"], c.codec_name) << c.file;
        EXPECT_EQ(v["width"], "96") << c.file;
        EXPECT_EQ(v["height"], "54") << c.file;
        EXPECT_EQ(v["nb_read_frames"], "10") << c.file;
    }
}

TEST_F(RealEncode, BgraWithRateOverride) {
    Watchdog guard(60, "bgra encode");
    std::string out = dir_ / "video_raw.mp4";
    auto enc = RawEncoder::start_with(ff_, "bgra", 64, 48, 30, x264(19, "ultrafast"), 1001, {}, {},
                                      out);
    ASSERT_TRUE(enc);
    ASSERT_TRUE(encode_frames(*enc, 64, 48, 5));
    EXPECT_EQ(probe_stream(out, "v:0", true)["nb_read_frames"], "5");
}

// Audio from other files: copied from one source from an offset, or mixed by a
// filter graph and padded to the length of the video. Both must end when the
// frames end.
TEST_F(RealEncode, AudioPlansEndWithTheFrames) {
    Watchdog guard(120, "encodes with audio");
    std::string tone = dir_ / "tone.m4a";
    make_media({"-f", "lavfi", "-i", "sine=f=440:d=5", "-c:a", "aac", tone});
    std::string a = dir_ / "a.wav", b = dir_ / "b.wav";
    make_media({"-f", "lavfi", "-i", "sine=f=440:d=0.5", a});  // shorter than the video
    make_media({"-f", "lavfi", "-i", "sine=f=660:d=4", b});    // longer than the video
    const std::string mix = "[1:a][2:a]amix=inputs=2:duration=longest:normalize=0[aout]";

    struct Case {
        const char* file;
        VideoCodec codec;
        AudioPlan plan;
        const char* audio_codec;
    };
    const Case cases[] = {
        {"single.mp4", x264(23, "ultrafast"), single(tone, 1500), "aac"},
        {"graph.mp4", x264(23, "ultrafast"), graph({a, b}, mix), "aac"},
        {"graph.webm", vp9(40), graph({a, b}, mix), "opus"},
        // Audio shorter than the video is padded with silence to its end.
        {"padded.mp4", x264(23, "ultrafast"), graph({a}, "[1:a]volume=0.5[aout]"), "aac"},
    };
    for (const auto& c : cases) {
        std::string out = dir_ / c.file;
        auto enc = RawEncoder::start_with(ff_, "rgba", 65, 49, 30, c.codec, {}, {}, c.plan, out);
        ASSERT_TRUE(enc) << err_str(enc.error());
        auto done = encode_frames(*enc, 65, 49, 60);  // two seconds
        ASSERT_TRUE(done) << c.file << ": " << err_str(done.error());
        EXPECT_EQ(stream_types(out), (std::map<std::string, int>{{"audio", 1}, {"video", 1}}))
            << c.file;
        EXPECT_EQ(probe_stream(out, "a:0")["codec_name"], c.audio_codec) << c.file;
        auto v = probe_stream(out, "v:0", true);
        EXPECT_EQ(v["width"], "64") << c.file;
        EXPECT_EQ(v["nb_read_frames"], "60") << c.file;
        EXPECT_NEAR(format_duration(out), 2.0, 0.15) << c.file;
        if (std::string(c.file).ends_with(".mp4")) {
            EXPECT_NEAR(std::atof(probe_stream(out, "a:0")["duration"].c_str()), 2.0, 0.15)
                << c.file;
        }
    }
}

// ---------------------------------------------------------------- failures

TEST_F(RealEncode, WrongFrameSizeIsRefusedAndTheEncoderStaysUsable) {
    Watchdog guard(60, "frame size check");
    std::string out = dir_ / "out.mp4";
    auto enc = RawEncoder::start_with(ff_, "rgba", 32, 32, 30, x264(23, "ultrafast"), {}, {}, {},
                                      out);
    ASSERT_TRUE(enc);
    std::vector<uint8_t> short_frame(32 * 32 * 4 - 1);
    auto r = enc->write_frame(short_frame);
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "frame size mismatch: got 4095 bytes, expected 4096");
    std::vector<uint8_t> long_frame(32 * 32 * 4 + 4);
    r = enc->write_frame(long_frame);
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "frame size mismatch: got 4100 bytes, expected 4096");

    ASSERT_TRUE(encode_frames(*enc, 32, 32, 3));
    EXPECT_EQ(probe_stream(out, "v:0", true)["nb_read_frames"], "3");
}

// Spliced frames hand their memory to the pipe: a buffer is reused only after
// the next frame went in, and every frame must arrive as it was when spliced.
// Two buffers alternate, each refilled with a new grey level; the frames are
// larger than the pipe, so they are spliced rather than copied.
TEST_F(RealEncode, SplicedFramesArriveAsTheyWereWithBuffersReusedAfterTheNextSplice) {
    Watchdog guard(120, "spliced frames");
    constexpr uint32_t w = 1280, h = 720;
    constexpr int frames = 12;
    const std::string out = dir_ / "spliced.mp4";
    auto enc = RawEncoder::start_with(ff_, "rgba", w, h, 30, x264(0, "ultrafast"), {}, {}, {}, out);
    ASSERT_TRUE(enc) << err_str(enc.error());
    std::vector<uint8_t> bufs[2] = {std::vector<uint8_t>(uint64_t{w} * h * 4),
                                    std::vector<uint8_t>(uint64_t{w} * h * 4)};
    const auto grey = [](int i) { return static_cast<uint8_t>(30 + 17 * i); };
    for (int i = 0; i < frames; ++i) {
        auto& buf = bufs[i % 2];
        for (size_t p = 0; p < buf.size(); p += 4) {
            buf[p] = buf[p + 1] = buf[p + 2] = grey(i);
            buf[p + 3] = 255;
        }
        auto r = enc->splice_frame(buf);
        ASSERT_TRUE(r) << err_str(r.error());
    }
    auto done = enc->finish();
    ASSERT_TRUE(done) << err_str(done.error());

    auto dec = RawDecoder::start(ff_, out, w, h, w, h, 30, 0, 0);
    ASSERT_TRUE(dec) << err_str(dec.error());
    std::vector<uint8_t> frame(uint64_t{w} * h * 4);
    for (int i = 0; i < frames; ++i) {
        auto got = dec->read_frame(frame);
        ASSERT_TRUE(got && *got) << "frame " << i;
        // One pixel in every page: a frame overwritten while in the pipe
        // shows the next grey in some of its pages.
        int off = 0;
        for (size_t p = 0; p < frame.size(); p += 4096)
            if (std::abs(frame[p] - grey(i)) > 2) ++off;
        EXPECT_EQ(off, 0) << "pages of frame " << i << " not of its grey " << int{grey(i)};
    }
    auto more = dec->read_frame(frame);
    ASSERT_TRUE(more);
    EXPECT_FALSE(*more) << "more frames than spliced";
}

TEST_F(RealEncode, WritesAfterFfmpegWasKilled) {
    Watchdog guard(60, "killed encoder");
    std::string out = dir_ / "out.mp4";
    auto enc = RawEncoder::start_with(ff_, "rgba", 32, 32, 30, x264(23, "ultrafast"), {}, {}, {},
                                      out);
    ASSERT_TRUE(enc);
    ASSERT_TRUE(enc->write_frame(gradient_frame(32, 32, 0)));
    pid_t pid = enc->pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    wait_until_dead(pid);

    auto first = enc->write_frame(gradient_frame(32, 32, 1));
    ASSERT_FALSE(first);
    EXPECT_EQ(err_str(first.error()),
              "writing frame to ffmpeg (ffmpeg exited signal: 9 (SIGKILL)): Broken pipe (os error "
              "32)");
    EXPECT_TRUE(process_gone(pid)) << "the failed write reaps ffmpeg";
    EXPECT_EQ(enc->pid(), -1);

    auto second = enc->write_frame(gradient_frame(32, 32, 2));
    ASSERT_FALSE(second);
    EXPECT_EQ(err_str(second.error()), "encoder stdin already closed");
    EXPECT_TRUE(enc->finish());
}

// Stand-ins for an ffmpeg that fails while frames are being written: the
// first write that fails carries how it ended and what it said, and the
// system error behind it: the broken pipe, unless ffmpeg found no room.
TEST_F(RealEncode, FailingFfmpegExplainsTheFailedWrite) {
    Watchdog guard(60, "failing stand-ins");
    struct Case {
        const char* script;
        const char* want;
        int errnum;
    };
    const Case cases[] = {
        // Refuses at once, before reading anything.
        {"echo 'Unknown encoder' >&2; exit 1",
         "writing frame to ffmpeg (ffmpeg exited exit status: 1): Unknown encoder: Broken pipe "
         "(os error 32)",
         EPIPE},
        // Stops reading, then ends some time later without a word.
        {"exec 0<&-; sleep 0.2; exit 3",
         "writing frame to ffmpeg (ffmpeg exited exit status: 3): Broken pipe (os error 32)", EPIPE},
        // Reads a little, then dies.
        {"head -c 1000 >/dev/null; echo 'out of memory' >&2; kill -9 $$",
         "writing frame to ffmpeg (ffmpeg exited signal: 9 (SIGKILL)): out of memory: Broken "
         "pipe (os error 32)",
         EPIPE},
        // Reads a little, then finds no room for its output.
        {"head -c 1000 >/dev/null; echo 'av_interleaved_write_frame(): No space left on device' >&2; exit 1",
         "writing frame to ffmpeg (ffmpeg exited exit status: 1): av_interleaved_write_frame(): No space left "
         "on device: Broken pipe (os error 32)",
         ENOSPC},
    };
    for (const auto& c : cases) {
        std::string script = make_script(dir_, "standin", c.script);
        // Frames larger than the pipe, so the write cannot finish into it.
        auto enc = RawEncoder::start_with(script, "rgba", 1024, 1024, 30, x264(23, "ultrafast"),
                                          {}, {}, {}, "OUT");
        ASSERT_TRUE(enc);
        std::vector<uint8_t> frame(enc->frame_bytes());
        Status r = enc->write_frame(frame);
        for (int i = 0; i < 3 && r; ++i) r = enc->write_frame(frame);
        ASSERT_FALSE(r) << c.script;
        EXPECT_EQ(err_str(r.error()), c.want) << c.script;
        EXPECT_EQ(r.error().os_error(), std::optional<int>(c.errnum)) << c.script;
        EXPECT_EQ(err_str(enc->write_frame(frame).error()), "encoder stdin already closed");
        EXPECT_TRUE(enc->finish());
    }
}

// The real ffmpeg under a file-size limit: its output finds no room after a
// few frames, and whichever call meets the failure first (a frame's write or
// the finish) carries the system's number, the words being ffmpeg's.
TEST_F(RealEncode, AnOutputWithoutRoomCarriesTheSystemsNumber) {
    Watchdog guard(60, "encode without room");
    std::optional<RawEncoder> enc;
    {
        FileSizeLimit limit(64 * 1024);
        auto started = RawEncoder::start_with(ff_, "rgba", 320, 240, 30, x264(0, "ultrafast"), {}, {}, {},
                                              dir_ / "out.mp4");
        ASSERT_TRUE(started) << err_str(started.error());
        enc.emplace(std::move(*started));
    }
    // Noise, which no encoder packs small.
    std::vector<uint8_t> frame(enc->frame_bytes());
    uint32_t seed = 1;
    Status r;
    for (int i = 0; i < 300 && r; ++i) {
        for (auto& b : frame) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        r = enc->write_frame(frame);
    }
    if (r) r = enc->finish();
    ASSERT_FALSE(r) << "300 frames of noise fit into 64 KiB";
    EXPECT_EQ(r.error().os_error(), std::optional<int>(EFBIG)) << err_str(r.error());
    EXPECT_NE(err_str(r.error()).find("File too large"), std::string::npos) << err_str(r.error());
}

// A chatty ffmpeg writes far more to standard error than a pipe holds before
// it reads its input; nobody reading that pipe while frames are written would
// stall both sides for ever.
TEST_F(RealEncode, ChattyFfmpegDoesNotStallTheFrames) {
    Watchdog guard(60, "chatty encoder");
    const std::string chatter = "head -c 2000000 /dev/zero | tr '\\0' 'x' >&2; echo >&2; ";
    std::string script = make_script(
        dir_, "standin", chatter + "cat >/dev/null; echo 'finished with a warning' >&2; exit 0");
    auto enc = RawEncoder::start_with(script, "rgba", 256, 256, 30, x264(23, "ultrafast"), {}, {},
                                      {}, "OUT");
    ASSERT_TRUE(enc);
    // Eight frames of 256 KiB: more than the frame pipe holds.
    std::vector<uint8_t> frame(enc->frame_bytes(), 7);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(enc->write_frame(frame)) << "frame " << i;
    EXPECT_TRUE(enc->finish());

    // The same, failing at the end: the message ends with its last words and
    // keeps only the end of the chatter.
    std::string failing = make_script(
        dir_, "failing", chatter + "cat >/dev/null; echo 'Conversion failed!' >&2; exit 1");
    enc = RawEncoder::start_with(failing, "rgba", 256, 256, 30, x264(23, "ultrafast"), {}, {}, {},
                                 "OUT");
    ASSERT_TRUE(enc);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(enc->write_frame(frame)) << "frame " << i;
    auto r = enc->finish();
    ASSERT_FALSE(r);
    std::string text = err_str(r.error());
    EXPECT_TRUE(text.starts_with("ffmpeg encode failed (exit status: 1): xxxx")) << text.substr(0, 80);
    EXPECT_TRUE(text.ends_with("xxx\nConversion failed!"));
    EXPECT_LE(text.size(), kStderrTailBytes + 64);
}

TEST_F(RealEncode, DroppedEncoderKillsAndReapsFfmpeg) {
    Watchdog guard(60, "dropped encoder");
    pid_t pid;
    {
        auto enc = RawEncoder::start_with(ff_, "rgba", 64, 64, 30, x264(23, "ultrafast"), {}, {},
                                          {}, dir_ / "out.mp4");
        ASSERT_TRUE(enc);
        ASSERT_TRUE(enc->write_frame(gradient_frame(64, 64, 0)));
        pid = enc->pid();
    }
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(RealEncode, SpawnFailure) {
    auto enc = RawEncoder::start_with(dir_ / "no-ffmpeg", "rgba", 64, 64, 30, gif(), {}, {}, {},
                                      "OUT");
    ASSERT_FALSE(enc);
    EXPECT_EQ(err_str(enc.error()), "spawning ffmpeg encoder: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velquin::encode::test
