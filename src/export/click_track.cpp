/*
 * Synthesizes the click sound of an export and writes it as a WAV. Each kept click is mapped to a
 * sample index on the output timeline and the indices are sorted. Clicks whose 90 ms sounds
 * overlap or touch are summed as one group in floats, then converted to 16-bit, with runs of zeros
 * written between groups. The file spans the output's length plus a 100 ms tail. A guard type
 * unlinks such a temporary file when it is dropped.
 */
#include "export/click_track.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <unistd.h>
#include <utility>
#include <vector>

#include "audio/wav_writer.hpp"

namespace velquin::exporter {

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint64_t kClickSamples = 4320;  // 90 ms
constexpr uint64_t kTailSamples = 4800;   // 100 ms of silence after the video's end
constexpr double kAmplitude = 0.35;
constexpr double kDecaySecs = 0.025;
constexpr double kStartHz = 2200.0;
constexpr double kDropHz = 1900.0;  // over the click's 0.09 s, down to 300 Hz
constexpr double kClickSecs = 0.09;
constexpr double kFullScale = 32767.0;

// A non-negative sample count or index from a float: NaN and negatives give
// 0, values past the range saturate.
uint64_t to_samples(double x) {
    // The negated test also maps NaN to 0; the bound is 2^64, past which the cast could not hold
    // the value.
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(x);
}

// A chirp under an exponential decay with a 25 ms time constant. The phase's derivative, 2200 −
// 1900·τ/0.09, makes the pitch fall from 2200 Hz at τ=0 to 300 Hz at τ=0.09 s, where the envelope
// is down to about 0.35·e^−3.6 ≈ 0.01.
double click_sample(uint64_t i) {
    const double tau = static_cast<double>(i) / kRate;
    return kAmplitude * std::exp(-tau / kDecaySecs) *
           std::sin(2.0 * std::numbers::pi *
                    (kStartHz * tau - kDropHz * tau * tau / (2.0 * kClickSecs)));
}

int16_t to_s16(double v) {
    // Clamping first keeps summed overlaps within range; the value is truncated toward zero, e.g.
    // 0.5 gives 16383.
    return static_cast<int16_t>(std::trunc(std::clamp(v, -1.0, 1.0) * kFullScale));
}

}  // namespace

Result<bool> write_click_track(const std::string& path, std::span<const ClickEvent> clicks,
                               const render::timemap::TimeMap& map) {
    // Example: 2500 ms of output gives 120000 samples; adding the tail gives len 124800,
    // saturating rather than wrapping.
    const uint64_t total = to_samples(std::ceil(map.total_out_ms() / 1000.0 * kRate));
    const uint64_t len = total > UINT64_MAX - kTailSamples ? UINT64_MAX : total + kTailSamples;

    std::vector<uint64_t> positions;
    for (const ClickEvent& click : clicks) {
        const double t = static_cast<double>(click.t_ms);
        if (!map.keeps(t)) continue;
        positions.push_back(to_samples(std::trunc(map.output_at(t) / 1000.0 * kRate)));
    }
    // Returning here, before the writer is created, leaves no file behind.
    if (positions.empty()) return false;
    std::sort(positions.begin(), positions.end());

    audio::WavWriter wav =
        VQ_TRY(audio::WavWriter::create(path, 1, kRate, audio::WavCreate::Exclusive).context("creating click track"));

    uint64_t written = 0;
    std::vector<float> group;
    std::vector<int16_t> out;
    size_t next = 0;
    while (next < positions.size()) {
        const uint64_t start = positions[next];
        // Positions are sorted, so once one is at or past len, every later one is too.
        if (start >= len) break;
        // A group is a run of clicks whose sounds overlap or touch.
        uint64_t end = std::min(len, start + kClickSamples);
        size_t last = next + 1;
        // Example: positions 0, 2000 and 9000 give end 4320, then 6320; 9000 is not below 6320, so
        // the group is [0, 6320) and 9000 starts the next.
        while (last < positions.size() && positions[last] < end) {
            end = std::max(end, std::min(len, positions[last] + kClickSamples));
            ++last;
        }
        // Sorting and grouping keep start at or above written, so this count never wraps.
        VQ_CHECK(wav.write_zeros(start - written));

        group.assign(static_cast<size_t>(end - start), 0.0f);
        for (size_t k = next; k < last; ++k) {
            const uint64_t d = positions[k] - start;
            // A click starting near len is cut off at len; clicks at the same position add up
            // here, and to_s16 clamps the sum.
            const uint64_t n = std::min(kClickSamples, end - start - d);
            for (uint64_t i = 0; i < n; ++i)
                group[static_cast<size_t>(d + i)] += static_cast<float>(click_sample(i));
        }
        out.resize(group.size());
        std::transform(group.begin(), group.end(), out.begin(),
                       [](float v) { return to_s16(v); });
        VQ_CHECK(wav.write(out));

        written = end;
        next = last;
    }
    // Pads the file out to len after the last group.
    VQ_CHECK(wav.write_zeros(len - written));

    VQ_CHECK(std::move(wav).finalize().context("finalizing click track"));
    return true;
}

std::string click_track_path(const WorkDir& dir) {
    return dir.file("screenrec-clicks-" + std::to_string(::getpid()) + ".wav");
}

// ---- TempFileGuard -------------------------------------------------------

TempFileGuard::TempFileGuard(TempFileGuard&& other) noexcept
    : path_(std::exchange(other.path_, std::nullopt)) {}

// Removes the file this guard held before taking the other's, so that file is not left behind.
TempFileGuard& TempFileGuard::operator=(TempFileGuard&& other) noexcept {
    if (this != &other) {
        remove_quietly();
        path_ = std::exchange(other.path_, std::nullopt);
    }
    return *this;
}

TempFileGuard::~TempFileGuard() { remove_quietly(); }

void TempFileGuard::remove_quietly() {
    // The unlink result is ignored, so a file already gone is not an error.
    if (path_) ::unlink(path_->c_str());
    path_.reset();
}

}  // namespace velquin::exporter
