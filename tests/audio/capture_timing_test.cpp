// Audio capture against the clock: where sound lands in the file. A tone
// switched on at a clock reading must land no earlier than that reading and
// no later than a warm-up listener on the same source heard it (the file
// follows the clock, not the count of samples); a busy machine only widens
// the second bound, never fails the test. Each still runs alone.
#include "capture_fixture.hpp"

using namespace velquin;
using namespace velquin::audio;
using namespace velquin::test;

namespace {

void expect_within(double v, double lo, double hi, const char* what) {
    EXPECT_GE(v, lo) << what;
    EXPECT_LE(v, hi) << what;
}

}  // namespace

TEST_F(CaptureTest, TheTrackFollowsTheClock) {
    const std::string path = file("system.wav");
    std::optional<TonePlayer> player;
    auto rec = record_system_with(player, path);
    ASSERT_TRUE(rec.has_value()) << err_str(rec.error());
    until(0.5);
    const double on_at = clock->elapsed_secs();
    player->on();
    until(2.0);
    ASSERT_TRUE(rec->finish().has_value());
    const double finished_at = clock->elapsed_secs();

    const WavData d = read_wav(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.channels, 2);
    expect_within(d.seconds(), heard_last("vsink.monitor", 2.0) - 0.1, finished_at + 0.06, "length");
    expect_within(onset(d), on_at - 0.05, heard_loud("vsink.monitor", on_at) + 0.1, "onset");
    EXPECT_TRUE(wav_has_audio(path));
}

TEST_F(CaptureTest, APauseIsAbsentFromTheFile) {
    const std::string path = file("system.wav");
    std::optional<TonePlayer> player;
    auto rec = record_system_with(player, path);
    ASSERT_TRUE(rec.has_value()) << err_str(rec.error());
    until(0.5);
    clock->pause();
    // Sound while paused never reaches the file.
    std::this_thread::sleep_for(100ms);
    player->on();
    std::this_thread::sleep_for(800ms);
    player->off();
    std::this_thread::sleep_for(100ms);
    clock->resume();
    until(1.0);
    const double on_at = clock->elapsed_secs();
    player->on();  // and sound after the resume lands right after the pause
    until(1.5);
    ASSERT_TRUE(rec->finish().has_value());
    const double finished_at = clock->elapsed_secs();

    const WavData d = read_wav(path);
    expect_within(d.seconds(), heard_last("vsink.monitor", 1.5) - 0.1, finished_at + 0.06, "length");
    expect_within(onset(d), on_at - 0.05, heard_loud("vsink.monitor", on_at) + 0.1, "onset");
}

// The microphone is the default input at the start; moving the default
TEST_F(CaptureTest, ADeviceThatDisappearsEndsItsTrack) {
    const int module = load_module({"module-null-sink", "sink_name=gone"});
    const std::string path = file("system.wav");
    warm("gone.monitor");
    clock->rebase();
    auto rec = AudioRecorder::start_device(server, {"gone.monitor", false}, path, clock);
    ASSERT_TRUE(rec.has_value()) << err_str(rec.error());
    testing::internal::CaptureStderr();
    until(0.7);
    ASSERT_EQ(run({"pactl", "unload-module", std::to_string(module)}), 0);
    const double gone_at = clock->elapsed_secs();
    until(1.5);
    const Status finished = rec->finish();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(finished.has_value()) << err_str(finished.error());
    EXPECT_EQ(log,
              "[ERROR] velquin_lib::audio \u2014 audio stream error: the audio device is no "
              "longer available\n");
    EXPECT_TRUE(wav_has_audio(path));
    const double length = read_wav(path).seconds();
    expect_within(length, heard_last("gone.monitor", 0.7) - 0.1, gone_at + 0.06, "length");
}

// The microphone is the default input at the start; moving the default
// elsewhere later does not move the track.
TEST_F(CaptureTest, TheMicrophoneStaysOnTheDefaultInputOfItsStart) {
    const std::string path = file("mic.wav");
    warm("virtmic");
    warm("vsink.monitor");
    TonePlayer into_mic("vmic");
    TonePlayer into_output("vsink");
    ASSERT_TRUE(into_mic.ok() && into_output.ok());
    clock->rebase();
    auto rec = AudioRecorder::start_microphone(server, path, clock);
    ASSERT_TRUE(rec.has_value()) << err_str(rec.error());
    ASSERT_EQ(run({"pactl", "set-default-source", "vsink.monitor"}), 0);
    until(0.3);
    into_output.on();  // the new default input hears this; the track must not
    until(0.5);
    into_output.off();
    until(0.7);
    const double on_at = clock->elapsed_secs();
    into_mic.on();
    until(1.2);
    ASSERT_TRUE(rec->finish().has_value());
    const WavData d = read_wav(path);
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.channels, 2);
    expect_within(onset(d), on_at - 0.05, heard_loud("virtmic", on_at) + 0.1, "onset");
}
