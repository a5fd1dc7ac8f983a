// The raw-frame decoder and the source reader, over real ffmpeg decodes of a
// clip whose every frame is distinct, and over stand-ins that cut the stream.
#include <gtest/gtest.h>

#include <limits>

#include "encode/decoder.hpp"
#include "support.hpp"

namespace velquin::encode::test {
namespace {

using Args = std::vector<std::string>;

// A frame answer as text: "true", "false" or the error.
std::string shown(const Result<bool>& r) {
    if (!r) return "error: " + err_str(r.error());
    return *r ? "true" : "false";
}

TEST(DecoderCommandLine, WindowAndScale) {
    struct Case {
        const char* name;
        Args got, want;
    };
    const Case cases[] = {
        {"whole file, same size", RawDecoder::command_line("IN", 1920, 1080, 1920, 1080, 30, 0, 0),
         {"-hide_banner", "-loglevel", "error", "-i", "IN", "-vf", "fps=30", "-f", "rawvideo",
          "-pix_fmt", "rgba", "-an", "-"}},
        {"window, scaled",
         RawDecoder::command_line("IN", 320, 180, 1920, 1080, 60, 2000, 5000),
         {"-hide_banner", "-loglevel", "error", "-ss", "2000ms", "-i", "IN", "-t", "5000ms", "-vf",
          "fps=60,scale=320:180", "-f", "rawvideo", "-pix_fmt", "rgba", "-an", "-"}},
        {"one dimension differs", RawDecoder::command_line("IN", 1920, 1081, 1920, 1080, 24, 0, 7),
         {"-hide_banner", "-loglevel", "error", "-i", "IN", "-t", "7ms", "-vf",
          "fps=24,scale=1920:1081", "-f", "rawvideo", "-pix_fmt", "rgba", "-an", "-"}},
        {"start only", RawDecoder::command_line("IN", 10, 10, 20, 10, 30, 1, 0),
         {"-hide_banner", "-loglevel", "error", "-ss", "1ms", "-i", "IN", "-vf",
          "fps=30,scale=10:10", "-f", "rawvideo", "-pix_fmt", "rgba", "-an", "-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_args(c.got, c.want);
    }
}

// A 16 x 16 clip of 30 frames at 30 fps whose frame k has red = 8k, stored
// without loss so every decoded value is exact.
class IndexedClip : public ::testing::Test {
protected:
    void SetUp() override {
        ff_ = real_ffmpeg();
        clip_ = dir_ / "clip.nut";
        make_media({"-f", "lavfi", "-i", "nullsrc=s=16x16:r=30:d=1,format=rgba,geq=r='N*8':g=0:b=0:a=255",
                    "-c:v", "rawvideo", "-pix_fmt", "rgba", clip_});
    }
    static int index_of(const std::vector<uint8_t>& frame) { return frame[0] / 8; }

    std::string ff_, clip_;
    TempDir dir_;
};

TEST_F(IndexedClip, ReadsEveryFrameThenTheCleanEnd) {
    Watchdog guard(60, "decode");
    auto dec = RawDecoder::start(ff_, clip_, 16, 16, 16, 16, 30, 0, 0);
    ASSERT_TRUE(dec) << err_str(dec.error());
    ASSERT_EQ(dec->frame_bytes(), 16u * 16u * 4u);
    std::vector<uint8_t> buf(dec->frame_bytes());
    for (int k = 0; k < 30; ++k) {
        auto got = dec->read_frame(buf);
        ASSERT_TRUE(got && *got) << "frame " << k;
        EXPECT_EQ(index_of(buf), k);
        EXPECT_EQ(buf[16 * 16 * 4 - 1], 255);
    }
    auto end = dec->read_frame(buf);
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
    // An empty buffer is a frame read at once.
    EXPECT_EQ(shown(dec->read_frame({})), "true");
    auto fin = dec->finish();
    EXPECT_TRUE(fin) << err_str(fin.error());
}

TEST_F(IndexedClip, WindowAndScaleAreApplied) {
    Watchdog guard(60, "windowed decode");
    auto dec = RawDecoder::start(ff_, clip_, 8, 4, 16, 16, 30, 500, 200);
    ASSERT_TRUE(dec);
    EXPECT_EQ(dec->frame_bytes(), 8u * 4u * 4u);
    std::vector<uint8_t> buf(dec->frame_bytes());
    std::vector<int> seen;
    for (;;) {
        auto got = dec->read_frame(buf);
        ASSERT_TRUE(got) << err_str(got.error());
        if (!*got) break;
        seen.push_back(index_of(buf));
    }
    EXPECT_EQ(seen, (std::vector<int>{15, 16, 17, 18, 19, 20}));
    EXPECT_TRUE(dec->finish());
}

TEST_F(IndexedClip, ReaderHoldsTheNewestFrameAtOrBeforeTheTarget) {
    Watchdog guard(60, "source reader");
    auto dec = RawDecoder::start(ff_, clip_, 16, 16, 16, 16, 30, 0, 0);
    ASSERT_TRUE(dec);
    SourceReader reader(std::move(*dec), 30);
    EXPECT_FALSE(reader.have());
    EXPECT_EQ(reader.frame(), std::vector<uint8_t>(16 * 16 * 4, 0));

    struct Step {
        double target;
        int frame;
    };
    const Step steps[] = {
        {0.0, 0},          // the first frame; the next is due at 33.333...
        {30.0, 0},         // kept
        {33.3333329, 1},   // a hair before frame 1, within the 1e-6 ms tolerance
        {100.0, 3},        // frames 2 and 3 read, 3 held
        {100.0, 3},
        {50.0, 3},         // time never goes back
        {500.0, 15},
        {966.0, 28},
        {5000.0, 29},      // the end of the stream: the last frame stays
        {9000.0, 29},
    };
    for (const auto& s : steps) {
        auto got = reader.advance_to(s.target);
        ASSERT_TRUE(got) << err_str(got.error());
        EXPECT_TRUE(*got) << s.target;
        EXPECT_EQ(index_of(reader.frame()), s.frame) << "target " << s.target;
    }
    EXPECT_TRUE(reader.ended());
    EXPECT_TRUE(reader.finish());
}

// Taking frames with the next instant in hand: a frame the next step
// replaces changes buffers, one it keeps (a repeat, or the last frame once
// the stream has ended) is copied; either way each step hands out exactly the
// frame advance_to holds, and the reader's own frames stay right.
TEST_F(IndexedClip, TakingFramesHandsOutWhatTheReaderHolds) {
    Watchdog guard(60, "taking frames");
    auto a = RawDecoder::start(ff_, clip_, 16, 16, 16, 16, 30, 0, 0);
    auto b = RawDecoder::start(ff_, clip_, 16, 16, 16, 16, 30, 0, 0);
    ASSERT_TRUE(a && b);
    SourceReader taker(std::move(*a), 30);
    SourceReader plain(std::move(*b), 30);
    // Repeats (slow motion), skips (cuts), the end and past it.
    const double targets[] = {0, 10, 20, 40, 40, 100, 500, 510, 900, 966, 1000, 1100, 1200};
    std::vector<uint8_t> out(16 * 16 * 4);
    std::vector<const uint8_t*> exchanged;
    const size_t n = std::size(targets);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(shown(taker.advance_to(targets[i])), "true") << targets[i];
        ASSERT_EQ(shown(plain.advance_to(targets[i])), "true") << targets[i];
        const double next = i + 1 < n ? targets[i + 1] : std::numeric_limits<double>::quiet_NaN();
        const uint8_t* before = out.data();
        auto took = taker.take_frame(out, next);
        ASSERT_TRUE(took) << err_str(took.error());
        if (out.data() != before) exchanged.push_back(out.data());
        EXPECT_EQ(index_of(out), index_of(plain.frame())) << "target " << targets[i];
        EXPECT_EQ(out, plain.frame()) << "target " << targets[i];
    }
    // Exchanged before 40, 100, 500, 900, 966 and 1000, where the next target
    // moves on and the stream has a frame for it; from 1000 on frame 29 stays.
    EXPECT_EQ(exchanged.size(), 6u);
    EXPECT_TRUE(taker.finish());
}

// A reader over a decode that starts later in its file: its clock starts
// there, and a target before that start still takes the first frame.
TEST_F(IndexedClip, ReaderStartingMidway) {
    Watchdog guard(60, "source reader midway");
    auto dec = RawDecoder::start(ff_, clip_, 16, 16, 16, 16, 30, 500, 0);
    ASSERT_TRUE(dec);
    SourceReader reader(std::move(*dec), 30, 500.0);
    EXPECT_EQ(shown(reader.advance_to(-50.0)), "true");
    EXPECT_EQ(index_of(reader.frame()), 15);
    EXPECT_NEAR(reader.next_pts_ms(), 533.333, 0.001);
    EXPECT_EQ(shown(reader.advance_to(600.0)), "true");
    EXPECT_EQ(index_of(reader.frame()), 18);
}

// The export stops reading once it has every frame it needs; ffmpeg may still
// be decoding the rest of a long file. Finishing then is no failure.
TEST_F(IndexedClip, FinishingBeforeTheEndIsNotAFailure) {
    Watchdog guard(60, "early finish");
    std::string longer = dir_ / "long.mkv";
    make_media({"-f", "lavfi", "-i", "testsrc=s=128x96:r=30:d=10", "-c:v", "ffv1", longer});
    for (int frames_read : {0, 2}) {
        auto dec = RawDecoder::start(ff_, longer, 128, 96, 128, 96, 30, 0, 0);
        ASSERT_TRUE(dec);
        std::vector<uint8_t> buf(dec->frame_bytes());
        for (int i = 0; i < frames_read; ++i) ASSERT_TRUE(dec->read_frame(buf));
        pid_t pid = dec->pid();
        auto fin = dec->finish();
        EXPECT_TRUE(fin) << frames_read << ": " << err_str(fin.error());
        EXPECT_TRUE(process_gone(pid));
    }

    // A reader finished midway, the same.
    auto dec = RawDecoder::start(ff_, longer, 128, 96, 128, 96, 30, 0, 0);
    ASSERT_TRUE(dec);
    SourceReader reader(std::move(*dec), 30);
    ASSERT_TRUE(reader.advance_to(1000.0));
    EXPECT_TRUE(reader.finish());
}

TEST_F(IndexedClip, DroppedDecoderIsStoppedAndReaped) {
    Watchdog guard(60, "dropped decoder");
    std::string longer = dir_ / "long.mkv";
    make_media({"-f", "lavfi", "-i", "testsrc=s=128x96:r=30:d=10", "-c:v", "ffv1", longer});
    pid_t pid;
    {
        auto dec = RawDecoder::start(ff_, longer, 128, 96, 128, 96, 30, 0, 0);
        ASSERT_TRUE(dec);
        std::vector<uint8_t> buf(dec->frame_bytes());
        ASSERT_TRUE(dec->read_frame(buf));
        pid = dec->pid();
        SourceReader reader(std::move(*dec), 30);
    }
    EXPECT_TRUE(process_gone(pid));
}

// ffmpeg that cannot read its input ends its output at once; its words come
// with the finish.
TEST_F(IndexedClip, MissingInputReportsFfmpegsErrorWhenFinished) {
    Watchdog guard(60, "missing input");
    std::string missing = dir_ / "missing.mp4";
    auto dec = RawDecoder::start(ff_, missing, 16, 16, 16, 16, 30, 0, 0);
    ASSERT_TRUE(dec);
    SourceReader reader(std::move(*dec), 30);
    auto got = reader.advance_to(0);
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    EXPECT_TRUE(reader.ended());
    auto fin = reader.finish();
    ASSERT_FALSE(fin);
    EXPECT_EQ(err_str(fin.error()),
              "ffmpeg decode failed (exit status: 1): " + missing + ": No such file or directory");
}

// ---------------------------------------------------------------- stand-ins

class StandIn : public ::testing::Test {
protected:
    // A decoder of 4 x 2 frames (32 bytes) whose ffmpeg is a shell script.
    RawDecoder start(const std::string& body) {
        auto dec = RawDecoder::start(make_script(dir_, "standin", body), "IN", 4, 2, 4, 2, 30, 0, 0);
        if (!dec) {
            ADD_FAILURE() << err_str(dec.error());
            std::abort();
        }
        return std::move(*dec);
    }
    TempDir dir_;
};

TEST_F(StandIn, StreamCutInsideAFrame) {
    Watchdog guard(30, "cut stream");
    {
        RawDecoder dec = start("head -c 64 /dev/zero");  // exactly two frames
        std::vector<uint8_t> buf(32);
        EXPECT_EQ(shown(dec.read_frame(buf)), "true");
        EXPECT_EQ(shown(dec.read_frame(buf)), "true");
        EXPECT_EQ(shown(dec.read_frame(buf)), "false");
        EXPECT_TRUE(dec.finish());
    }
    {
        // Frames larger than the read buffer, cut 100 bytes into the third.
        auto big = RawDecoder::start(
            make_script(dir_, "cut", "head -c $((2 * 64 * 64 * 4 + 100)) /dev/zero"), "IN", 64,
            64, 64, 64, 30, 0, 0);
        ASSERT_TRUE(big);
        std::vector<uint8_t> buf(big->frame_bytes());
        EXPECT_EQ(shown(big->read_frame(buf)), "true");
        EXPECT_EQ(shown(big->read_frame(buf)), "true");
        auto third = big->read_frame(buf);
        ASSERT_FALSE(third);
        EXPECT_EQ(err_str(third.error()), "decoder stream ended mid-frame (100 bytes)");
        EXPECT_TRUE(big->finish());
    }
    {
        // A reader passes the error on.
        RawDecoder dec = start("head -c 40 /dev/zero");
        SourceReader reader(std::move(dec), 30);
        auto got = reader.advance_to(100.0);
        ASSERT_FALSE(got);
        EXPECT_EQ(err_str(got.error()), "decoder stream ended mid-frame (8 bytes)");
    }
}

TEST_F(StandIn, FailuresAreReportedWhenFinished) {
    Watchdog guard(30, "failing decoders");
    struct Case {
        const char* script;
        const char* want;
    };
    const Case cases[] = {
        {"echo boom >&2; exit 1", "ffmpeg decode failed (exit status: 1): boom"},
        {"exit 1", "ffmpeg decode failed (exit status: 1): "},
        {"head -c 32 /dev/zero; kill -9 $$", "ffmpeg decode failed (signal: 9 (SIGKILL)): "},
    };
    for (const auto& c : cases) {
        RawDecoder dec = start(c.script);
        std::vector<uint8_t> buf(32);
        while (true) {
            auto got = dec.read_frame(buf);
            ASSERT_TRUE(got) << c.script;
            if (!*got) break;
        }
        auto fin = dec.finish();
        ASSERT_FALSE(fin) << c.script;
        EXPECT_EQ(err_str(fin.error()), c.want);
    }

    // No frame at all: the reader holds nothing.
    SourceReader empty(start("exit 0"), 30);
    EXPECT_EQ(shown(empty.advance_to(0)), "false");
    EXPECT_EQ(shown(empty.advance_to(1000)), "false");
    EXPECT_TRUE(empty.finish());
}

TEST(Decoder, SpawnFailure) {
    auto dec = RawDecoder::start("/nonexistent/ffmpeg", "IN", 4, 4, 4, 4, 30, 0, 0);
    ASSERT_FALSE(dec);
    EXPECT_EQ(err_str(dec.error()), "spawning ffmpeg decoder: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velquin::encode::test
