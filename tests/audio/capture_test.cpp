// Audio capture: finding the devices, formats, errors.
#include "capture_fixture.hpp"
#include "client_watch.hpp"

using namespace velquin;
using namespace velquin::audio;
using namespace velquin::test;


TEST_F(CaptureTest, SystemAudioIsTheMonitorOfTheDefaultOutput) {
    auto dev = system_audio_device();
    ASSERT_TRUE(dev.has_value()) << err_str(dev.error());
    EXPECT_EQ(dev->id, "vsink.monitor");
    EXPECT_FALSE(dev->is_default);
}

TEST_F(CaptureTest, ALoopbackDeviceWinsOverTheDefaultOutputsMonitor) {
    load_module({"module-null-sink", "sink_name=lb",
                 "sink_properties='device.description=\"Loopback Audio\"'"});
    load_module({"module-null-sink", "sink_name=bh",
                 "sink_properties='device.description=\"BlackHole 2ch\"'"});
    auto dev = system_audio_device();
    ASSERT_TRUE(dev.has_value()) << err_str(dev.error());
    EXPECT_EQ(dev->id, "lb.monitor");  // first in the server's order
}

TEST(LoopbackWalk, TheFirstMatchingDeviceWins) {
    using L = std::vector<InputDeviceInfo>;
    struct Case {
        L devices;
        std::optional<size_t> pick;
    };
    const Case cases[] = {
        {L{{"a", "Built-in Microphone"}, {"b", "BlackHole 2ch"}}, 1},
        {L{{"a", "Loopback Audio"}, {"b", "BlackHole 2ch"}}, 0},
        {L{{"a", "Mic"}, {"b", "SoundFlower (2ch)"}}, 1},
        {L{{"a", ""}, {"b", "Built-in Microphone"}}, std::nullopt},
        {L{{"a", "BLAC\xE2\x84\xAAHOLE"}}, 0},  // the Kelvin sign lower-cases to k
        {L{{"a", "\xFF\xFEloopback"}}, 0},       // bytes that are not UTF-8 are kept
        {L{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(find_loopback_device(c.devices), c.pick);
}

// Two seconds of the default output's monitor, with a tone played into the
// output half a second after the clock's zero.
// elsewhere later does not move the track.
TEST_F(CaptureTest, FloatInputBecomes16BitSamples) {
    load_module({"module-null-sink", "sink_name=fsink", "format=float32le", "rate=48000",
                 "channels=1"});
    const std::string t = tone(0.3, 1, 48000);
    const std::string path = file("system.wav");
    warm("fsink.monitor");
    clock->rebase();
    auto rec = AudioRecorder::start_device(server, {"fsink.monitor", false}, path, clock);
    ASSERT_TRUE(rec.has_value()) << err_str(rec.error());
    {
        Child player(play("fsink", t));
        EXPECT_EQ(player.wait(), 0);
    }
    ASSERT_TRUE(rec->finish().has_value());
    const WavData d = read_wav(path);
    EXPECT_EQ(d.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(d.rate, 48000);
    EXPECT_EQ(d.channels, 1);
    // ffmpeg's sine has an amplitude of 1/8: 4096 at 16 bits.
    EXPECT_NEAR(peak(d), 4096, 100);
}

TEST_F(CaptureTest, AnUnsupportedInputFormatFailsBeforeAnyFileIsMade) {
    load_module({"module-null-sink", "sink_name=s24", "format=s24le"});
    const std::string path = file("mic.wav");
    auto rec = AudioRecorder::start_device(server, {"s24.monitor", false}, path, clock);
    ASSERT_FALSE(rec.has_value());
    EXPECT_EQ(err_str(rec.error()),
              "querying audio input format: the device's input runs in an unsupported sample "
              "format (s24le)");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(CaptureTest, StartErrors) {
    auto missing = AudioRecorder::start_device(server, {"no-such-source", false}, file("a.wav"), clock);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(err_str(missing.error()), "querying audio input format: No such entity (pulse error 5)");

    auto no_dir = AudioRecorder::start_device(server, {"vsink.monitor", false},
                                              file("no/such/dir.wav"), clock);
    ASSERT_FALSE(no_dir.has_value());
    EXPECT_EQ(err_str(no_dir.error()), "creating wav file: No such file or directory (os error 2)");
}

// Without a server neither track starts, and the cause says that the
// server could not be reached (not that a device is missing). The failed
// connection is not tried again for the second track.
TEST_F(CaptureTest, WithoutASoundServerNothingStarts) {
    const std::string where = "unix:" + file("no-server");
    ASSERT_EQ(setenv("PULSE_SERVER", where.c_str(), 1), 0);
    const std::string unreachable =
        "cannot connect to the sound server at " + where + ": Connection refused (pulse error 6)";
    auto mic = AudioRecorder::start_microphone(server, file("mic.wav"), clock);
    ASSERT_FALSE(mic.has_value());
    EXPECT_EQ(err_str(mic.error()), "no microphone available: " + unreachable);
    EXPECT_FALSE(std::filesystem::exists(file("mic.wav")));

    auto sys = AudioRecorder::start_system(server, file("system.wav"), clock);
    ASSERT_FALSE(sys.has_value());
    EXPECT_EQ(err_str(sys.error()), "listing audio devices: " + unreachable);
    EXPECT_FALSE(system_audio_device().has_value());
}

// A server that starts listening only while a recording starts (one being
// restarted, or started with the session) still gets the tracks: a refused
// connection is tried again for about a second.
TEST_F(CaptureTest, ARefusedConnectionIsTriedAgainBriefly) {
    const std::string real = std::getenv("PULSE_SERVER");
    const std::string late = file("late-native");
    ASSERT_EQ(setenv("PULSE_SERVER", ("unix:" + late).c_str(), 1), 0);
    std::jthread listening_soon([&] {
        std::this_thread::sleep_for(200ms);
        std::filesystem::create_symlink(real.substr(std::string("unix:").size()), late);
    });
    auto mic = AudioRecorder::start_microphone(server, file("mic.wav"), clock);
    ASSERT_TRUE(mic.has_value()) << err_str(mic.error());
    EXPECT_TRUE(mic->finish().has_value());
}

// Everything one recording asks of the sound server, and both of its
// streams, go through a single connection: the server sees one new client.
TEST_F(CaptureTest, TheTracksOfARecordingShareOneConnection) {
    ClientWatch watch(file("events"));
    ASSERT_TRUE(watch.ok());
    auto mic = AudioRecorder::start_microphone(server, file("mic.wav"), clock);
    ASSERT_TRUE(mic.has_value()) << err_str(mic.error());
    auto sys = AudioRecorder::start_system(server, file("system.wav"), clock);
    ASSERT_TRUE(sys.has_value()) << err_str(sys.error());
    EXPECT_TRUE(mic->finish().has_value());
    EXPECT_TRUE(sys->finish().has_value());
    EXPECT_EQ(watch.new_clients(), 1);
}

// The question whether system audio can be recorded costs one connection.
TEST_F(CaptureTest, TheSystemAudioQueryUsesOneConnection) {
    ClientWatch watch(file("events"));
    ASSERT_TRUE(watch.ok());
    ASSERT_TRUE(system_audio_device().has_value());
    EXPECT_EQ(watch.new_clients(), 1);
}

// The device goes away mid-recording: the loss is logged, the track ends
// early and its file stays a valid, shorter WAV.