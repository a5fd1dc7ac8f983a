/*
 * Decodes a recording's audio once through an ffmpeg child process into 8 kHz mono floats, then
 * derives silence ranges and waveform peaks from those samples. `analysis_audio` checks the
 * one-entry `ANALYSIS_AUDIO` cache under its mutex, decodes outside the lock, then stores the
 * result, so `silence_ranges` and `peak_levels` on the same path share one decode. The command
 * coroutines locate ffmpeg, run the work on the blocking pool, and answer with JSON text or a
 * rejection.
 */
#include "commands/analysis.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "analysis/captions.hpp"
#include "encode/ffmpeg.hpp"
#include "base/fs_util.hpp"
#include "json/value.hpp"
#include "encode/process.hpp"
#include "base/media_path.hpp"
#include "analysis/text_detect.hpp"

namespace velquin::commands {

AnalysisAudioCache ANALYSIS_AUDIO;

namespace {

// Window start times are the window count times `kWindowMs`, so this pair must stay in step with
// `kAnalysisSampleRate`, or every reported range is skewed.
constexpr size_t kWindowSamples = 400;  // 50 ms at 8 kHz
constexpr uint64_t kWindowMs = 50;
constexpr uint32_t kMinBuckets = 10;
constexpr uint32_t kMaxBuckets = 20000;

AudioSamples empty_audio() { return std::make_shared<const std::vector<float>>(); }

// Emplacing into the optional replaces any earlier entry, so only the latest path stays cached.
void store(const std::string& path, const AudioSamples& audio) {
    std::lock_guard lock(ANALYSIS_AUDIO.mutex);
    ANALYSIS_AUDIO.entry.emplace(path, audio);
}

// The whole of stdout is read before waiting, so the child never stalls on a full pipe while this
// thread waits for it to exit.
Result<AudioSamples> decode(const std::string& ffmpeg, const std::string& path) {
    encode::Child::Options options;
    options.in = encode::Stdio::Null;
    options.out = encode::Stdio::Pipe;
    options.err = encode::Stdio::Null;
    auto child = encode::Child::spawn(
        ffmpeg,
        {"-hide_banner", "-loglevel", "error", "-i", ffmpeg_file_input(path), "-vn", "-ac", "1",
         "-ar", std::to_string(kAnalysisSampleRate), "-f", "f32le", "-"},
        options);
    if (!child) return fail("spawning ffmpeg audio decoder");

    encode::UniqueFd out = child->take_stdout();
    if (!out) return fail("audio decoder stdout missing");
    std::string bytes;
    // On failure the child is killed and reaped on return.
    if (!read_into(out.get(), bytes)) return fail("reading decoded audio");
    // Closes the read end before waiting on the child.
    out.reset();

    auto status = child->wait();
    if (!status) return fail("waiting for ffmpeg");
    // A decoder that exits badly, for example on a file with no audio stream, gives empty audio
    // rather than an error, and the caller caches that like any other result.
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return empty_audio();

    // Little-endian 32-bit floats; a trailing partial sample is dropped.
    std::vector<float> samples(bytes.size() / 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Building the word byte by byte reads little-endian on any host, and memcpy reinterprets
        // the bits as a float; bytes 00 00 80 3F give 0x3F800000, which is 1.0f.
        uint32_t bits = static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i])) |
                        static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + 1])) << 8 |
                        static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + 2])) << 16 |
                        static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + 3])) << 24;
        std::memcpy(&samples[i], &bits, 4);
    }
    return std::make_shared<const std::vector<float>>(std::move(samples));
}

// Converts a floored double to an index; NaN and non-positive values give 0, and values of 2^64 or
// more saturate instead of overflowing the conversion.
uint64_t to_index(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(v);
}

}  // namespace

// The cache hit compares the path string exactly, so two spellings of one file decode twice.
Result<AudioSamples> analysis_audio(const std::string& ffmpeg, const std::string& path) {
    {
        std::lock_guard lock(ANALYSIS_AUDIO.mutex);
        if (ANALYSIS_AUDIO.entry && ANALYSIS_AUDIO.entry->first == path) {
            return ANALYSIS_AUDIO.entry->second;
        }
    }
    // Only a regular file goes to the decoder: anything else has no audio.
    if (!is_regular_file(path)) return empty_audio();
    // VQ_TRY returns decode errors early, so only a finished decode, empty or not, is cached.
    AudioSamples audio = VQ_TRY(decode(ffmpeg, path));
    store(path, audio);
    return audio;
}

// Each 400-sample window's RMS is turned into dBFS; the added 1e-9 keeps an all-zero window at
// about -180 dB instead of taking the log of zero. A window of constant 0.1 has RMS 0.1 and level
// -20 dB, so it is silent only when the threshold is above -20.
std::vector<std::pair<uint64_t, uint64_t>> silence_from_samples(std::span<const float> samples,
                                                               double threshold_db,
                                                               uint64_t min_silence_ms) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    if (samples.empty()) return ranges;
    bool in_silence = false;
    uint64_t start = 0;
    uint64_t u = 0;
    // The last window may hold fewer than 400 samples; its mean divides by its real length e - s.
    for (size_t s = 0; s < samples.size(); s += kWindowSamples, ++u) {
        size_t e = std::min(s + kWindowSamples, samples.size());
        double sum = 0.0;
        for (size_t i = s; i < e; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        double level = 20.0 * std::log10(std::sqrt(sum / static_cast<double>(e - s)) + 0.000000001);
        // A range ends at the start of the first loud window: windows 2 to 5 silent and window 6
        // loud give [100, 300], kept when `min_silence_ms` is at most 200.
        uint64_t t = u * kWindowMs;
        if (level < threshold_db) {
            if (!in_silence) {
                start = t;
                in_silence = true;
            }
        } else if (in_silence) {
            if (t - start >= min_silence_ms) ranges.emplace_back(start, t);
            in_silence = false;
        }
    }
    // Silence that runs to the end closes at the audio's length in ms; 12345 samples give 12345000
    // / 8000, truncated to 1543.
    if (in_silence) {
        uint64_t end = static_cast<uint64_t>(samples.size()) * 1000 / kAnalysisSampleRate;
        uint64_t len = end > start ? end - start : 0;
        if (len >= min_silence_ms) ranges.emplace_back(start, end);
    }
    return ranges;
}

// Bucket i covers samples from floor(i*step) to floor((i+1)*step), and always at least one sample.
// With 1000 samples and 10 buckets, step is 100 and bucket 3 covers 300..399. With fewer samples
// than buckets, step is 1, so later buckets start past the end and stay 0.
std::vector<float> peaks_from_samples(std::span<const float> samples, uint32_t buckets) {
    const uint32_t n = std::clamp(buckets, kMinBuckets, kMaxBuckets);
    std::vector<float> peaks(n, 0.0f);
    const uint64_t m = samples.size();
    if (m == 0) return peaks;
    const double step = std::max(static_cast<double>(m) / n, 1.0);
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t s = to_index(std::floor(i * step));
        uint64_t e = to_index(std::floor((i + 1) * step));
        uint64_t end = std::min(m, std::max(std::min(m, e), s + 1));
        float v = 0.0f;
        for (uint64_t j = s; j < end; ++j) {
            float a = std::fabs(samples[j]);
            if (a > v) v = a;  // a sample that is not a number never compares greater
        }
        // Float samples can exceed full scale, so peaks are capped at 1.
        peaks[i] = std::min(v, 1.0f);
    }
    return peaks;
}

Result<std::vector<std::pair<uint64_t, uint64_t>>> silence_ranges(const std::string& ffmpeg,
                                                                  const std::string& path,
                                                                  double threshold_db,
                                                                  uint64_t min_silence_ms) {
    AudioSamples audio = VQ_TRY(analysis_audio(ffmpeg, path));
    return silence_from_samples(*audio, threshold_db, min_silence_ms);
}

Result<std::vector<float>> peak_levels(const std::string& ffmpeg, const std::string& path,
                                       uint32_t buckets) {
    AudioSamples audio = VQ_TRY(analysis_audio(ffmpeg, path));
    return peaks_from_samples(*audio, buckets);
}

std::string silence_json(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    std::string out = "[";
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (i) out += ',';
        out += '[';
        out += std::to_string(ranges[i].first);
        out += ',';
        out += std::to_string(ranges[i].second);
        out += ']';
    }
    out += ']';
    return out;
}

std::string peaks_json(const std::vector<float>& peaks) {
    std::string out = "[";
    // Reserves roughly eight characters per value to avoid repeated growth.
    out.reserve(peaks.size() * 8 + 2);
    for (size_t i = 0; i < peaks.size(); ++i) {
        if (i) out += ',';
        json::append_f32(out, peaks[i]);
    }
    out += ']';
    return out;
}

// ---------------------------------------------------------------- commands
//
// The work lambdas are named before each co_await (see async/runtime.hpp) and
// own copies of the ffmpeg path and of the arguments.

async::Task<Answer> generate_captions(App&, std::string video_path) {
    auto ffmpeg = encode::locate_ffmpeg();
    if (!ffmpeg) co_return Answer::reject(std::string(encode::kFfmpegNotFound));
    auto work = [ffmpeg = *ffmpeg, video_path] { return captions::generate(ffmpeg, video_path); };
    auto result = co_await async::blocking(work);
    co_return Answer::from(result);
}

async::Task<Answer> detect_sensitive_regions(App&, std::string video_path, uint64_t duration_ms) {
    auto ffmpeg = encode::locate_ffmpeg();
    if (!ffmpeg) co_return Answer::reject(std::string(encode::kFfmpegNotFound));
    auto work = [ffmpeg = *ffmpeg, video_path, duration_ms] {
        return ocr::detect(ffmpeg, video_path, duration_ms);
    };
    auto result = co_await async::blocking(work);
    co_return Answer::from(result);
}

// Unlike the two commands above, this one and `audio_peaks` write their own JSON text
// (`silence_json`, `peaks_json`) instead of going through `Answer::from`.
async::Task<Answer> detect_silence(App&, std::string path, double threshold_db, uint64_t min_silence_ms) {
    auto ffmpeg = encode::locate_ffmpeg();
    if (!ffmpeg) co_return Answer::reject(std::string(encode::kFfmpegNotFound));
    auto work = [ffmpeg = *ffmpeg, path, threshold_db, min_silence_ms] {
        return silence_ranges(ffmpeg, path, threshold_db, min_silence_ms);
    };
    auto result = co_await async::blocking(work);
    if (!result) co_return Answer::reject(result.error());
    co_return Answer::json_text(silence_json(*result));
}

async::Task<Answer> audio_peaks(App&, std::string path, uint32_t buckets) {
    auto ffmpeg = encode::locate_ffmpeg();
    if (!ffmpeg) co_return Answer::reject(std::string(encode::kFfmpegNotFound));
    auto work = [ffmpeg = *ffmpeg, path, buckets] { return peak_levels(ffmpeg, path, buckets); };
    auto result = co_await async::blocking(work);
    if (!result) co_return Answer::reject(result.error());
    co_return Answer::json_text(peaks_json(*result));
}

Answer ocr_available(App&) { return Answer::json_text("true"); }

}  // namespace velquin::commands
