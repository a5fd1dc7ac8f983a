// Plays into a sink from inside the test with a short buffer, so that "the
// tone starts now" holds to a few milliseconds (a player process needs a
// tenth of a second or more to get going). It plays silence until the tone
// is switched on.
#pragma once

#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace velquin::test {

class TonePlayer {
public:
    explicit TonePlayer(const std::string& sink) {
        pa_sample_spec ss{PA_SAMPLE_S16LE, kRate, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(10'000, &ss));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(5'000, &ss));
        attr.fragsize = static_cast<uint32_t>(-1);
        int err = 0;
        pa_ = pa_simple_new(nullptr, "velquin-test", PA_STREAM_PLAYBACK, sink.c_str(), "tone",
                            &ss, nullptr, &attr, &err);
        if (pa_ == nullptr) return;
        thread_ = std::thread([this] { loop(); });
    }
    ~TonePlayer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (pa_ != nullptr) pa_simple_free(pa_);
    }
    bool ok() const { return pa_ != nullptr; }
    void on() { loud_ = true; }
    void off() { loud_ = false; }

private:
    static constexpr uint32_t kRate = 44100;

    void loop() {
        // 5 ms per write; the server's buffer paces the loop.
        constexpr size_t kFrames = kRate / 200;
        std::vector<int16_t> chunk(kFrames * 2);
        uint64_t n = 0;
        while (!stop_) {
            const bool loud = loud_;
            for (size_t i = 0; i < kFrames; ++i, ++n) {
                const double v = loud ? 8000.0 * std::sin(2 * M_PI * 440.0 * n / kRate) : 0.0;
                chunk[2 * i] = chunk[2 * i + 1] = static_cast<int16_t>(v);
            }
            int err = 0;
            if (pa_simple_write(pa_, chunk.data(), chunk.size() * 2, &err) < 0) return;
        }
    }

    pa_simple* pa_ = nullptr;
    std::thread thread_;
    std::atomic<bool> loud_{false};
    std::atomic<bool> stop_{false};
};

}  // namespace velquin::test
