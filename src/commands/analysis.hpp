// The command side of media analysis and the audio analysis behind
// `detect_silence` and `audio_peaks`: audio decoded by ffmpeg to 8 kHz mono
// floats, kept in a process-wide one-entry cache so that the waveform and the
// silence search of one recording decode it once. The works block while
// ffmpeg runs; the four analysis commands locate ffmpeg on an async worker and
// run their work on the runtime's blocking pool.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "async/runtime.hpp"
#include "commands/app.hpp"
#include "commands/call.hpp"
#include "base/error.hpp"

namespace velquin::commands {

inline constexpr uint32_t kAnalysisSampleRate = 8000;

// Decoded audio, shared read-only by the cache and its callers.
using AudioSamples = std::shared_ptr<const std::vector<float>>;

// The one-entry cache: the path as given and its decoded audio. The mutex is
// held only to look up and to store, never while decoding.
struct AnalysisAudioCache {
    std::mutex mutex;
    std::optional<std::pair<std::string, AudioSamples>> entry;
};
extern AnalysisAudioCache ANALYSIS_AUDIO;

// The audio of `path`. A decoder that fails (no audio stream, not a media
// file) gives empty audio, which is cached like any other; a path that is not
// a regular file gives empty audio without running ffmpeg. Errors are one
// phrase: "spawning ffmpeg audio decoder", "audio decoder stdout missing",
// "reading decoded audio" or "waiting for ffmpeg".
Result<AudioSamples> analysis_audio(const std::string& ffmpeg, const std::string& path);

// Silent ranges [start, end] in ms: 50 ms windows whose level is below
// `threshold_db` (dBFS), joined, kept when at least `min_silence_ms` long.
std::vector<std::pair<uint64_t, uint64_t>> silence_from_samples(std::span<const float> samples,
                                                               double threshold_db,
                                                               uint64_t min_silence_ms);

// clamp(buckets, 10, 20000) peak levels in 0..1.
std::vector<float> peaks_from_samples(std::span<const float> samples, uint32_t buckets);

// The works of the two commands: `analysis_audio` then the computation above.
Result<std::vector<std::pair<uint64_t, uint64_t>>> silence_ranges(const std::string& ffmpeg,
                                                                  const std::string& path,
                                                                  double threshold_db,
                                                                  uint64_t min_silence_ms);
Result<std::vector<float>> peak_levels(const std::string& ffmpeg, const std::string& path,
                                       uint32_t buckets);

// The answers as JSON text: [[start,end],...] and [0.5,1.0,...] (each value
// the shortest text that reads back as the same 32-bit float).
std::string silence_json(const std::vector<std::pair<uint64_t, uint64_t>>& ranges);
std::string peaks_json(const std::vector<float>& peaks);

// The command bodies. Each locates ffmpeg first (rejecting with the
// not-found message when there is none), then answers the work's result as
// JSON or rejects with its error text.
async::Task<Answer> generate_captions(App& app, std::string video_path);
async::Task<Answer> detect_sensitive_regions(App& app, std::string video_path, uint64_t duration_ms);
async::Task<Answer> detect_silence(App& app, std::string path, double threshold_db,
                                   uint64_t min_silence_ms);
async::Task<Answer> audio_peaks(App& app, std::string path, uint32_t buckets);
// The text recognition is part of the program: always true.
Answer ocr_available(App& app);

}  // namespace velquin::commands
