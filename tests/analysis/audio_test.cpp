// Audio analysis: the silence and peak maths on sample arrays, and the whole
// road through the real ffmpeg decoder with the one-entry cache.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "commands/analysis.hpp"
#include "support.hpp"

namespace velquin::commands {
namespace {

using namespace velquin::testing;
using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

std::vector<float> tone(size_t n, float amp = 0.5f) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = amp * std::sin(static_cast<float>(i) * 0.3f);
    return v;
}

std::vector<float> concat(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Silence, Windows) {
    const std::vector<float> zeros8000(8000, 0.0f);
    EXPECT_EQ(silence_from_samples(zeros8000, -38, 900), (Ranges{{0, 1000}}));
    EXPECT_EQ(silence_from_samples({}, -38, 0), Ranges{});

    // A loud window between two silences shorter than the minimum: both dropped.
    auto short_gaps = concat({std::vector<float>(2000, 0), tone(400), std::vector<float>(2000, 0)});
    EXPECT_EQ(silence_from_samples(short_gaps, -38, 300), Ranges{});
    EXPECT_EQ(silence_from_samples(short_gaps, -38, 250), (Ranges{{0, 250}, {300, 550}}));

    // Minimum 0: a single silent window counts.
    auto one_window = concat({tone(400), std::vector<float>(400, 0), tone(400)});
    EXPECT_EQ(silence_from_samples(one_window, -38, 0), (Ranges{{50, 100}}));

    // 401 samples: the last window holds one; the end is 401 * 1000 / 8000.
    EXPECT_EQ(silence_from_samples(std::vector<float>(401, 0), -38, 0), (Ranges{{0, 50}}));

    // The threshold is strict, and the level is computed in dB of RMS.
    std::vector<float> constant(800, 0.1f);  // -20 dBFS
    EXPECT_EQ(silence_from_samples(constant, -19.9, 0), (Ranges{{0, 100}}));
    EXPECT_EQ(silence_from_samples(constant, -20.1, 0), Ranges{});
}

TEST(Peaks, Buckets) {
    EXPECT_EQ(peaks_from_samples({}, 0), std::vector<float>(10, 0.0f));
    EXPECT_EQ(peaks_from_samples({}, 5).size(), 10u);
    EXPECT_EQ(peaks_from_samples({}, 1'000'000).size(), 20000u);

    // Five samples in ten buckets: one each, then zeros.
    std::vector<float> five = {0.1f, -0.2f, 0.3f, -1.5f, 0.5f};
    EXPECT_EQ(peaks_from_samples(five, 10),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f, 0.5f, 0, 0, 0, 0, 0}));

    // Twenty-five samples in ten buckets of 2.5: 0-1, 2-4, 5-6, 7-9, ...
    std::vector<float> ramp(25);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 100.0f;
    auto p = peaks_from_samples(ramp, 10);
    EXPECT_FLOAT_EQ(p[0], 0.01f);
    EXPECT_FLOAT_EQ(p[1], 0.04f);
    EXPECT_FLOAT_EQ(p[2], 0.06f);
    EXPECT_FLOAT_EQ(p[9], 0.24f);

    // A sample that is not a number is ignored.
    std::vector<float> nan = {std::numeric_limits<float>::quiet_NaN(), 0.25f};
    EXPECT_EQ(peaks_from_samples(nan, 10)[0], 0.0f);
    EXPECT_EQ(peaks_from_samples(nan, 10)[1], 0.25f);
}

TEST(AnswerText, SilenceAndPeaks) {
    EXPECT_EQ(silence_json({}), "[]");
    EXPECT_EQ(silence_json({{0, 1250}, {4800, 6100}}), "[[0,1250],[4800,6100]]");
    EXPECT_EQ(peaks_json({0.5f, 1.0f, 0.0f, 0.1f, 0.000001f, 0.33333334f,
                          std::numeric_limits<float>::infinity()}),
              "[0.5,1.0,0.0,0.1,1e-6,0.33333334,null]");
}

// ---------------------------------------------------------------- through ffmpeg

class AudioDecode : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard lock(ANALYSIS_AUDIO.mutex);
        ANALYSIS_AUDIO.entry.reset();
    }
    Scratch dir;
};

TEST_F(AudioDecode, OneSecondOfSilence) {
    const std::string wav = dir.file("silence.wav");
    make_media("-f lavfi -i anullsrc=r=44100:cl=stereo -t 1", wav);
    auto r = silence_ranges(ffmpeg_path(), wav, -38, 900);
    ASSERT_TRUE(r) << err_str(r.error());
    EXPECT_EQ(*r, (Ranges{{0, 1000}}));
}

TEST_F(AudioDecode, ToneWithAGap) {
    // 1 s of tone, 1.5 s of nothing, 1 s of tone, in a video file.
    const std::string mp4 = dir.file("gap.mp4");
    make_media(
        "-f lavfi -i testsrc=s=160x120:d=3.5:r=10 -f lavfi -i sine=f=440:r=48000:d=1 "
        "-f lavfi -i anullsrc=r=48000:cl=mono:d=1.5 -f lavfi -i sine=f=660:r=48000:d=1 "
        "-filter_complex [1:a][2:a][3:a]concat=n=3:v=0:a=1[a] -map 0:v -map [a] -c:v libx264 "
        "-c:a aac",
        mp4);
    auto r = silence_ranges(ffmpeg_path(), mp4, -38, 900);
    ASSERT_TRUE(r) << err_str(r.error());
    ASSERT_EQ(r->size(), 1u);
    EXPECT_NEAR(static_cast<double>((*r)[0].first), 1000, 50);
    EXPECT_NEAR(static_cast<double>((*r)[0].second), 2500, 50);

    auto peaks = peak_levels(ffmpeg_path(), mp4, 35);
    ASSERT_TRUE(peaks);
    ASSERT_EQ(peaks->size(), 35u);
    EXPECT_GT((*peaks)[2], 0.1f);    // inside the first tone (lavfi sine peaks at 1/8)
    EXPECT_LT((*peaks)[17], 0.01f);  // inside the gap
    for (float v : *peaks) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

// A stand-in that logs each run and then runs the real ffmpeg.
std::string counting_ffmpeg(const Scratch& dir) {
    const std::string path = dir.file("ffmpeg-counting");
    write_script(path, "echo run >> '" + dir.file("runs.log") + "'\nexec " + ffmpeg_path() + " \"$@\"\n");
    return path;
}

size_t runs(const Scratch& dir) {
    std::string log = read_text(dir.file("runs.log"));
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
}

TEST_F(AudioDecode, OneEntryCache) {
    const std::string a = dir.file("a.wav");
    const std::string b = dir.file("b.wav");
    make_media("-f lavfi -i sine=d=0.5", a);
    make_media("-f lavfi -i anullsrc=d=0.5", b);
    const std::string ff = counting_ffmpeg(dir);

    auto peaks = peak_levels(ff, a, 10);
    auto silence = silence_ranges(ff, a, -38, 0);  // same file: decoded once
    ASSERT_TRUE(peaks && silence);
    EXPECT_EQ(runs(dir), 1u);
    EXPECT_EQ(*silence, Ranges{});

    auto first = analysis_audio(ff, a);
    auto again = analysis_audio(ff, a);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->get(), again->get());  // the same shared samples
    EXPECT_EQ((*first)->size(), 4000u);

    // Alternating between two files decodes every time.
    ASSERT_TRUE(analysis_audio(ff, b));
    ASSERT_TRUE(analysis_audio(ff, a));
    ASSERT_TRUE(analysis_audio(ff, b));
    EXPECT_EQ(runs(dir), 4u);
}

TEST_F(AudioDecode, NoAudioStreamIsEmptyAndCached) {
    const std::string mp4 = dir.file("video-only.mp4");
    make_media("-f lavfi -i testsrc=s=160x120:d=1 -c:v libx264", mp4);
    const std::string ff = counting_ffmpeg(dir);

    auto silence = silence_ranges(ff, mp4, -38, 900);
    ASSERT_TRUE(silence);
    EXPECT_EQ(*silence, Ranges{});
    auto peaks = peak_levels(ff, mp4, 12);
    ASSERT_TRUE(peaks);
    EXPECT_EQ(*peaks, std::vector<float>(12, 0.0f));
    EXPECT_EQ(runs(dir), 1u);
}

TEST_F(AudioDecode, PathsThatAreNotPlainFiles) {
    const std::string ff = counting_ffmpeg(dir);
    // A file whose name ffmpeg would read as a network address is read as a
    // file; missing files, folders and protocol names never reach ffmpeg.
    const std::string tricky = dir.file("http:example.wav");
    make_media("-f lavfi -i anullsrc=d=0.25", "file:" + tricky);
    auto r = analysis_audio(ff, tricky);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->size(), 2000u);
    EXPECT_EQ(runs(dir), 1u);

    for (std::string p : {dir.file("missing.wav"), dir.path(), std::string("http://127.0.0.1:9/a.wav"),
                          std::string("lavfi:sine"), std::string("/dev/zero"), std::string()}) {
        auto e = analysis_audio(ff, p);
        ASSERT_TRUE(e) << p;
        EXPECT_TRUE((*e)->empty()) << p;
    }
    EXPECT_EQ(runs(dir), 1u);
}

TEST_F(AudioDecode, DecoderErrorsAreOnePhrase) {
    const std::string wav = dir.file("a.wav");
    make_media("-f lavfi -i sine=d=0.2", wav);
    auto r = silence_ranges(dir.file("no-such-ffmpeg"), wav, -38, 900);
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "spawning ffmpeg audio decoder");
    // Errors are not cached: the next call decodes.
    auto ok = peak_levels(ffmpeg_path(), wav, 10);
    ASSERT_TRUE(ok);
    EXPECT_GT((*ok)[0], 0.0f);
}

TEST_F(AudioDecode, ChattyStandardErrorNeverStallsTheDecoder) {
    // A stand-in that writes far more than a pipe holds to standard error
    // before producing its output.
    const std::string wav = dir.file("a.wav");
    make_media("-f lavfi -i sine=d=0.2", wav);
    const std::string ff = dir.file("ffmpeg-chatty");
    write_script(ff, "head -c 1000000 /dev/zero | tr '\\0' x >&2\nexec " + ffmpeg_path() + " \"$@\"\n");
    auto r = analysis_audio(ff, wav);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->size(), 1600u);
}

}  // namespace
}  // namespace velquin::commands
