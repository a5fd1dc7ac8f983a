// The fixture of the capture tests: a private PulseAudio daemon with null
// sinks (see tests/support/with-pulse.sh): "vsink" is the default output,
// "virtmic" the default input fed by playing into "vmic".
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/recorder.hpp"
#include "base/diagnostics.hpp"
#include "../support/child.hpp"
#include "tone_player.hpp"
#include "wav_io.hpp"

namespace velquin::test {

using namespace velquin::audio;
using velquin::RecordingClock;
using namespace std::chrono_literals;

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under with-pulse.sh";
        diagnostics::init();  // log records go to standard error
        dir = std::filesystem::temp_directory_path() /
              ("velquin-capture-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        clock = std::make_shared<RecordingClock>();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string file(const std::string& name) { return (dir / name).string(); }

    // A sine tone made by ffmpeg (amplitude 1/8 of full scale).
    std::string tone(double seconds, int channels = 2, int rate = 44100) {
        const std::string p = file("tone-" + std::to_string(seconds) + "-" +
                                   std::to_string(channels) + "-" + std::to_string(rate) + ".wav");
        EXPECT_EQ(run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=" + std::to_string(seconds), "-ac",
                       std::to_string(channels), "-ar", std::to_string(rate), p}),
                  0);
        return p;
    }

    static std::vector<std::string> play(const std::string& device, const std::string& wav) {
        return {"paplay", "--latency-msec=10", "-d", device, wav};
    }

    // Sleeps until the recording clock reads `secs`.
    void until(double secs) {
        while (clock->elapsed_secs() < secs) std::this_thread::sleep_for(1ms);
    }

    // What a warm-up listener heard, as readings of the recording clock: when
    // each buffer came and whether it was loud. The file is checked against
    // these moments instead of against fixed windows, since on a busy machine
    // a tone switched on at 0.5 s may reach the sound server, and both
    // listeners, a good while later.
    struct Heard {
        std::mutex mutex;
        std::vector<std::pair<double, bool>> buffers;  // (clock reading, loud)
    };

    // A null sink that nobody listens to renders in 2-s blocks, so a new
    // listener hears nothing until the block in progress ends. A real output
    // device runs continuously; a listener that stays connected makes the
    // test's null sinks do the same, and notes what it hears in `heard[source]`.
    void warm(const std::string& source) {
        auto cfg = listening.default_input_config({source, false});
        ASSERT_TRUE(cfg.has_value()) << err_str(cfg.error());
        auto flowing = std::make_shared<std::atomic<bool>>(false);
        auto notes = std::make_shared<Heard>();
        heard[source] = notes;
        const SampleFormat format = cfg->format;
        auto s = InputStream::open(
            listening, {source, false}, *cfg,
            [flowing, notes, format, clock = clock](const void* data, size_t bytes) {
                flowing->store(true);
                const bool is_loud = loud(format, data, bytes);
                std::lock_guard lock(notes->mutex);
                notes->buffers.emplace_back(clock->elapsed_secs(), is_loud);
            },
            [](std::string_view) {});
        ASSERT_TRUE(s.has_value()) << err_str(s.error());
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!flowing->load()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << source << " never delivered";
            std::this_thread::sleep_for(5ms);
        }
        listeners.push_back(std::move(*s));
    }

    // Whether a buffer holds a sample louder than the onset level below.
    static bool loud(SampleFormat format, const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        switch (format) {
            case SampleFormat::F32:
                for (size_t i = 0; i + 4 <= bytes; i += 4) {
                    float v;
                    std::memcpy(&v, p + i, 4);
                    if (std::abs(v) > 1000.0f / 32768.0f) return true;
                }
                return false;
            case SampleFormat::I16:
                for (size_t i = 0; i + 2 <= bytes; i += 2) {
                    int16_t v;
                    std::memcpy(&v, p + i, 2);
                    if (std::abs(static_cast<int>(v)) > 1000) return true;
                }
                return false;
            case SampleFormat::U16:
                for (size_t i = 0; i + 2 <= bytes; i += 2) {
                    uint16_t v;
                    std::memcpy(&v, p + i, 2);
                    if (std::abs(static_cast<int>(v) - 32768) > 1000) return true;
                }
                return false;
        }
        return false;
    }

    // The clock reading of the first loud buffer `source`'s listener got at
    // or after the reading `from`; a large number when none came.
    double heard_loud(const std::string& source, double from) {
        auto& n = *heard.at(source);
        std::lock_guard lock(n.mutex);
        for (auto [t, is_loud] : n.buffers)
            if (is_loud && t >= from) return t;
        return 1e9;
    }

    // The clock reading of the last buffer `source`'s listener got up to the
    // reading `until`.
    double heard_last(const std::string& source, double until) {
        auto& n = *heard.at(source);
        std::lock_guard lock(n.mutex);
        double last = 0;
        for (auto [t, is_loud] : n.buffers)
            if (t <= until) last = std::max(last, t);
        return last;
    }

    // Records the system output into `path` from the clock's zero, with
    // `player` sounding into that output (silence until switched on). The
    // player joins once the output is warm.
    Result<AudioRecorder> record_system_with(std::optional<TonePlayer>& player, const std::string& path) {
        warm("vsink.monitor");
        player.emplace("vsink");
        if (!player->ok()) {
            ADD_FAILURE() << "no tone player on vsink";
            return fail("no tone player on vsink");
        }
        clock->rebase();
        return AudioRecorder::start_system(server, path, clock);
    }

    static int load_module(const std::vector<std::string>& args) {
        std::vector<std::string> cmd = {"pactl", "load-module"};
        cmd.insert(cmd.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(run(cmd, &out), 0);
        return std::atoi(out.c_str());
    }

    std::filesystem::path dir;
    std::shared_ptr<RecordingClock> clock;
    // The tracks' connection, as patient as a recording's.
    SoundServer server{SoundServer::Patience::Briefly};
    SoundServer listening;  // the warm-up listeners', apart from the tracks
    std::vector<std::unique_ptr<InputStream>> listeners;
    std::map<std::string, std::shared_ptr<Heard>> heard;
};

// Seconds into the file of the first sample louder than `level`, or -1.
inline double onset(const WavData& d, int level = 1000) {
    for (size_t i = 0; i < d.samples.size(); ++i)
        if (std::abs(d.samples[i]) > level) return static_cast<double>(i / d.channels) / d.rate;
    return -1;
}

inline int peak(const WavData& d) {
    int p = 0;
    for (int16_t s : d.samples) p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
}

}  // namespace velquin::test
