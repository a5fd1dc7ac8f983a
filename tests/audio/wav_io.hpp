// Reading a WAV file back in the tests.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velquin::test {

// Holds one whole WAV file read back, with samples interleaved frame by frame.
struct WavData {
    bool ok = false;
    int rate = 0;
    int channels = 0;
    int format = 0;  // libsndfile's format word
    std::vector<int16_t> samples;

    // A zero channel count gives 0 frames instead of dividing by zero.
    size_t frames() const { return channels ? samples.size() / channels : 0; }
    double seconds() const { return rate ? static_cast<double>(frames()) / rate : 0; }
};

inline WavData read_wav(const std::string& path) {
    WavData out;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // If the file cannot be opened, ok stays false and every field keeps its zero value.
    if (f == nullptr) return out;
    out.ok = true;
    out.rate = info.samplerate;
    out.channels = info.channels;
    out.format = info.format;
    out.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_read_short(f, out.samples.data(), static_cast<sf_count_t>(out.samples.size()));
    // The read can return fewer samples than asked, so shrinking to the count read keeps frames()
    // true to the data.
    out.samples.resize(static_cast<size_t>(got));
    sf_close(f);
    return out;
}

}  // namespace velquin::test
