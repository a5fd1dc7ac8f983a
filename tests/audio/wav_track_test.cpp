#include "audio/wav_track.hpp"
#include "base/diagnostics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "../support/fake_time.hpp"
#include "wav_io.hpp"

using namespace velquin;
using namespace velquin::audio;
using namespace velquin::test;
using velquin::RecordingClock;

namespace {

class WavTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        diagnostics::init();  // log records go to standard error
        dir = std::filesystem::temp_directory_path() /
              ("velquin-wav-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "track.wav").string();
        set_fake_secs(0);
        clock = std::make_shared<RecordingClock>(&fake_now);
        clock->rebase();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    SharedSlot make_slot(uint16_t channels, uint32_t rate) {
        auto slot = std::make_shared<WriterSlot>();
        auto w = WavWriter::create(path, channels, rate);
        EXPECT_TRUE(w.has_value()) << err_str(w.error());
        slot->writer.emplace(std::move(*w));
        return slot;
    }
    // Finishes the track the way the recorder does and reads the file.
    WavData finish(const SharedSlot& slot) {
        std::optional<WavWriter> w;
        {
            std::lock_guard l(slot->mutex);
            w.swap(slot->writer);
        }
        if (w) {
            auto st = std::move(*w).finalize();
            EXPECT_TRUE(st.has_value()) << err_str(st.error());
        }
        return read_wav(path);
    }

    std::filesystem::path dir;
    std::string path;
    std::shared_ptr<RecordingClock> clock;
};

std::vector<int16_t> tone(size_t n, int16_t v = 1000) { return std::vector<int16_t>(n, v); }

size_t leading_zeros(const std::vector<int16_t>& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == 0) ++i;
    return i;
}

}  // namespace

TEST_F(WavTrackTest, TheFirstBufferIsPrecededBySilenceUpToTheClock) {
    auto slot = make_slot(1, 48000);
    WavSink sink(slot, clock, 48000, 1);
    set_fake_secs(0.3);
    sink.write(tone(512));
    EXPECT_EQ(sink.frames_written(), 13888u + 512u);
    const WavData d = finish(slot);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rate, 48000);
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(d.frames(), 13888u + 512u);
    EXPECT_EQ(leading_zeros(d.samples), 13888u);
}

TEST_F(WavTrackTest, AFirstBufferLongerThanTheElapsedTimeIsWrittenWhole) {
    auto slot = make_slot(2, 48000);
    WavSink sink(slot, clock, 48000, 2);
    set_fake_secs(0.005);  // 240 frames of time, 512 frames of audio
    sink.write(tone(1024));
    EXPECT_EQ(sink.frames_written(), 512u);
    const WavData d = finish(slot);
    EXPECT_EQ(d.frames(), 512u);
    EXPECT_EQ(leading_zeros(d.samples), 0u);
}

TEST_F(WavTrackTest, AStalledDeviceIsFilledWithSilence) {
    auto slot = make_slot(1, 48000);
    WavSink sink(slot, clock, 48000, 1);
    set_fake_secs(512.0 / 48000);
    sink.write(tone(512));
    set_fake_secs(1.0 + 1024.0 / 48000);  // nothing for a second
    sink.write(tone(512, 2000));
    EXPECT_EQ(sink.frames_written(), 512u + 48000u + 512u);
    const WavData d = finish(slot);
    ASSERT_EQ(d.frames(), 512u + 48000u + 512u);
    EXPECT_EQ(d.samples[511], 1000);
    EXPECT_EQ(d.samples[512], 0);
    EXPECT_EQ(d.samples[512 + 47999], 0);
    EXPECT_EQ(d.samples[512 + 48000], 2000);
}

// The file runs ahead of the clock: beyond 50 ms the excess frames of the
// buffer are dropped; at or within 50 ms the buffer is written whole.
TEST_F(WavTrackTest, AFileAheadOfTheClockDropsSamples) {
    struct Case {
        double e;           // clock at the second buffer
        uint64_t first;     // frames of the first buffer (at time 0)
        uint64_t second;    // frames of the second buffer
        uint64_t kept;      // frames of the second buffer that reach the file
    };
    const Case cases[] = {
        {0.0, 2368, 512, 0},       // 60 ms ahead: the whole buffer goes
        {0.0, 1408, 512, 512},     // 40 ms ahead: written whole
        {0.0, 1888, 512, 512},     // exactly 50 ms: left alone
        {0.0, 1889, 512, 0},       // just over: dropped (up to its own length)
        {0.5, 22904, 4096, 1096},  // 3000 frames ahead: the first 3000 go
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second << " at " << c.e);
        set_fake_secs(0);
        auto slot = make_slot(1, 48000);
        WavSink sink(slot, clock, 48000, 1);
        sink.write(tone(c.first, 1));
        set_fake_secs(c.e);
        std::vector<int16_t> second(c.second);
        for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<int16_t>(i + 2);
        sink.write(second);
        EXPECT_EQ(sink.frames_written(), c.first + c.kept);
        const WavData d = finish(slot);
        ASSERT_EQ(d.frames(), c.first + c.kept);
        if (c.kept > 0) {
            // The frames kept are the buffer's last ones.
            EXPECT_EQ(d.samples[c.first], second[c.second - c.kept]);
            EXPECT_EQ(d.samples.back(), second.back());
        }
    }
}

TEST_F(WavTrackTest, SilenceIsInsertedOnlyBeyondTheTolerance) {
    // At 8000 Hz the tolerance is 400 frames; the clock reads exactly 1/16 s
    // (500 frames) at the second buffer of 50 frames.
    for (const auto& [first, silence] : {std::pair<uint64_t, uint64_t>{50, 0}, {49, 401}}) {
        set_fake_secs(0);
        auto slot = make_slot(1, 8000);
        WavSink sink(slot, clock, 8000, 1);
        sink.write(tone(first));  // at time 0: no lead
        set_fake_secs(0.0625);
        sink.write(tone(50));  // leaves the file 400 (or 401) frames behind
        EXPECT_EQ(sink.frames_written(), first + 50 + silence) << first;
    }
}

TEST_F(WavTrackTest, EmptyBuffersMarkTheStartAndFillLargeGapsOnly) {
    auto slot = make_slot(1, 8000);
    WavSink sink(slot, clock, 8000, 1);
    set_fake_secs(0.25);
    sink.write({});  // the very first buffer, empty: lead silence for all of it
    EXPECT_EQ(sink.frames_written(), 2000u);
    set_fake_secs(0.28);  // 30 ms behind: within the tolerance
    sink.write({});
    EXPECT_EQ(sink.frames_written(), 2000u);
    set_fake_secs(0.35);  // 100 ms behind
    sink.write({});
    EXPECT_EQ(sink.frames_written(), 2800u);
    const WavData d = finish(slot);
    EXPECT_EQ(d.frames(), 2800u);
}

TEST_F(WavTrackTest, APartialFrameIsWrittenButNotCounted) {
    auto slot = make_slot(2, 48000);
    WavSink sink(slot, clock, 48000, 2);
    sink.write(std::vector<int16_t>{1, 2, 3, 4, 5});
    EXPECT_EQ(sink.frames_written(), 2u);
    sink.write(std::vector<int16_t>{6, 7, 8});
    EXPECT_EQ(sink.frames_written(), 3u);
    sink.write(std::vector<int16_t>{9});  // left incomplete at the end
    const WavData d = finish(slot);
    // Every sample arrived in order; the file holds whole frames only.
    EXPECT_EQ(d.samples, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(WavTrackTest, WritesIntoAnEmptiedSlotDoNothing) {
    auto slot = make_slot(1, 48000);
    WavSink sink(slot, clock, 48000, 1);
    sink.write(tone(100));
    const WavData d = finish(slot);  // takes the writer out
    sink.write(tone(100));
    write_silence(*slot, 1000);
    EXPECT_FALSE(slot->writer.has_value());
    EXPECT_EQ(read_wav(path).frames(), d.frames());
}

TEST(SampleConversion, FloatAndUnsignedTo16Bit) {
    struct F {
        float in;
        int16_t out;
    };
    for (const F& c : {F{1.5f, 32767}, F{1.0f, 32767}, F{-1.0f, -32767}, F{-3.0f, -32767},
                       F{0.99999f, 32766}, F{0.0f, 0}, F{-0.5f, -16383},
                       F{std::numeric_limits<float>::quiet_NaN(), 0},
                       F{std::numeric_limits<float>::infinity(), 32767}})
        EXPECT_EQ(sample_from_f32(c.in), c.out) << c.in;
    EXPECT_EQ(sample_from_u16(0), -32768);
    EXPECT_EQ(sample_from_u16(32768), 0);
    EXPECT_EQ(sample_from_u16(65535), 32767);
}

TEST_F(WavTrackTest, DataCallbacksConvertAndTheyDropEverythingWhilePaused) {
    // Float input through its callback.
    {
        auto slot = make_slot(1, 1000);
        auto cb = make_data_callback(SampleFormat::F32, WavSink(slot, clock, 1000, 1), 1000);
        const float in[] = {0.5f, -1.0f, 2.0f};
        cb(in, sizeof in);
        EXPECT_EQ(finish(slot).samples, (std::vector<int16_t>{16383, -32767, 32767}));
    }
    // Unsigned input.
    {
        auto slot = make_slot(1, 1000);
        auto cb = make_data_callback(SampleFormat::U16, WavSink(slot, clock, 1000, 1), 0);
        const uint16_t in[] = {0, 32768, 65535};
        cb(in, sizeof in);
        EXPECT_EQ(finish(slot).samples, (std::vector<int16_t>{-32768, 0, 32767}));
    }
    // Signed input is written as it comes; while paused nothing reaches the
    // file, and the sink is not even started (no lead silence later).
    {
        auto slot = make_slot(1, 1000);
        auto cb = make_data_callback(SampleFormat::I16, WavSink(slot, clock, 1000, 1), 0);
        const int16_t in[] = {7, 8, 9};
        set_fake_secs(1.0);
        clock->pause();
        cb(in, sizeof in);
        set_fake_secs(5.0);
        clock->resume();
        set_fake_secs(5.003);  // the clock reads 1.003 s: 3 frames of time
        cb(in, sizeof in);
        const WavData d = finish(slot);
        EXPECT_EQ(d.frames(), 1000u + 3u);  // lead silence for 1.000 s, then the buffer
        EXPECT_EQ(d.samples.back(), 9);
    }
}

TEST_F(WavTrackTest, WavHasAudio) {
    // A finished track without a single buffer: an empty data chunk, no log.
    {
        auto slot = make_slot(2, 48000);
        finish(slot);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(wav_has_audio(path));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // One frame is enough.
    {
        auto slot = make_slot(2, 48000);
        write_samples(*slot, std::vector<int16_t>{1, 1});
        finish(slot);
        EXPECT_TRUE(wav_has_audio(path));
    }
    // A track that was dropped without being finished still has a header.
    {
        auto slot = make_slot(1, 48000);
        write_samples(*slot, std::vector<int16_t>{5, 5, 5});
        slot.reset();
        EXPECT_TRUE(wav_has_audio(path));
        EXPECT_EQ(read_wav(path).frames(), 3u);
    }
    // Deleted, or not a WAV file: false with the warning.
    const std::string missing = (dir / "gone.wav").string();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(wav_has_audio(missing));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[WARN] velquin_lib::audio \u2014 audio track " + missing +
                  " unreadable, excluding from mux: No such file or directory (os error 2)\n");

    const std::string junk = (dir / "junk.wav").string();
    std::ofstream(junk) << "RIFF\x10\0\0\0WAVEnot really";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(wav_has_audio(junk));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("audio track " + junk + " unreadable, excluding from mux: "),
              std::string::npos)
        << log;
}

TEST_F(WavTrackTest, CreatingInAMissingFolderFailsWithTheSystemsWords) {
    auto w = WavWriter::create((dir / "no" / "such.wav").string(), 2, 48000);
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(err_str(w.error()), "No such file or directory (os error 2)");
}
