/*
 * Works out the sound an export hands to the encoder. A GIF gets none. An MP4 whose one span runs
 * at normal speed, with the microphone unmuted at unity, no noise reduction, no audible music and
 * no clicks, copies the recording's stream from that span's start. Any other case builds ffmpeg
 * inputs and a filter graph: the voice is cut per span and retimed, music and clicks get labels of
 * their own, and all labels are mixed into [aout]. Each input is numbered by the list's size just
 * after it is pushed, so the first one is referenced as 1. Nothing audible gives no plan.
 */
#include "export/audio_plan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/media_path.hpp"

namespace velquin::exporter {

namespace {

// Fixed-point text with exactly `decimals` digits after the point, whatever
// the process locale says.
std::string fixed(double v, int decimals) {
    // Fixed notation of the largest double needs about 309 integer digits, so 400 chars holds it
    // with the few decimals asked here; a failed conversion still gives "0".
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

// Milliseconds as seconds with six decimals, e.g. 1500 gives "1.500000".
std::string secs(double ms) { return fixed(ms / 1000.0, 6); }

// Whole milliseconds, halves away from zero; negatives give 0 and values past
// the range saturate.
uint64_t round_ms(double ms) {
    // The negated test also sends NaN to 0; 18446744073709551616.0 is 2^64, the first value a
    // uint64_t cannot hold, so the cast below only sees values in range. Example: 2.5 rounds to 3.
    const double r = std::round(ms);
    if (!(r > 0.0)) return 0;
    if (r >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(r);
}

// atempo takes factors within 0.5..2, so larger and smaller speeds are chains.
std::string tempo_chain(double speed) {
    // Example: speed 5 gives 2.0, 2.0, then 1.25, so "atempo=2.0,atempo=2.0,atempo=1.250000";
    // speed 0.2 gives "atempo=0.5,atempo=0.5,atempo=0.800000". A speed within 1e-6 of 1 gives an
    // empty chain, and the caller then adds no filter.
    std::vector<std::string> pieces;
    double f = speed;
    while (f > 2.0) {
        pieces.emplace_back("atempo=2.0");
        f /= 2.0;
    }
    while (f < 0.5) {
        pieces.emplace_back("atempo=0.5");
        f *= 2.0;
    }
    if (std::abs(f - 1.0) > 0.000001) pieces.push_back("atempo=" + fixed(f, 6));
    std::string chain;
    for (const std::string& p : pieces) {
        if (!chain.empty()) chain += ",";
        chain += p;
    }
    return chain;
}

// Gain is capped at 2, e.g. 3.0 gives "2.0000".
std::string volume(double v) { return fixed(std::min(v, 2.0), 4); }

}  // namespace

std::optional<encode::AudioPlan> audio_plan(ExportFormat format,
                                            const render::timemap::TimeMap& map,
                                            const Project& project,
                                            const std::optional<std::string>& click_track) {
    if (format == ExportFormat::Gif) return std::nullopt;

    const RecordingMeta& rec = project.recording;
    const AudioSettings& audio = project.audio;
    const auto& spans = map.spans();
    // Each source is checked as a regular file now; one that is missing is left out, not reported.
    const bool video_is_file = is_regular_file(rec.video_path);
    // Music at or below 0.001 volume counts as silent and adds no input.
    const bool music_audible = audio.music && !audio.music->muted &&
                               audio.music->volume > 0.001 && is_regular_file(audio.music->path);
    const bool clicks = click_track && is_regular_file(*click_track);
    const bool mic_at_unity = std::abs(audio.mic_volume - 1.0) <= 0.000001;

    // The edit leaves the recording's sound untouched: copy it as it is.
    if (format == ExportFormat::Mp4 && spans.size() == 1 &&
        std::abs(spans.front().speed - 1.0) <= 0.000000001 && rec.has_audio &&
        !audio.mic_muted && mic_at_unity && !audio.noise_reduction && video_is_file &&
        !music_audible && !clicks) {
        // The copy starts where the single span starts in the recording, rounded to whole
        // milliseconds.
        return encode::AudioPlan{encode::AudioPlan::Single{ffmpeg_file_input(rec.video_path),
                                                           round_ms(spans.front().src_start_ms)}};
    }

    std::vector<std::string> inputs;
    std::vector<std::string> filters;
    std::vector<std::string> labels;

    // Unlike the copy test, a voice below 0.001 volume is dropped rather than kept at a low gain.
    if (rec.has_audio && !audio.mic_muted && audio.mic_volume > 0.001 && video_is_file) {
        inputs.push_back(ffmpeg_file_input(rec.video_path));
        const std::string in = std::to_string(inputs.size());
        std::string joined;
        for (size_t i = 0; i < spans.size(); ++i) {
            const std::string chain = tempo_chain(spans[i].speed);
            const std::string label = "seg" + std::to_string(i);
            // Resetting timestamps after the trim makes each segment start at zero, so concat
            // joins them end to end. Example: a span from 2000 to 5000 ms at speed 2 becomes
            // "[1:a]atrim=start=2.000000:end=5.000000,asetpts=PTS-STARTPTS,atempo=2.000000[seg0]".
            filters.push_back("[" + in + ":a]atrim=start=" + secs(spans[i].src_start_ms) +
                              ":end=" + secs(spans[i].src_end_ms) + ",asetpts=PTS-STARTPTS" +
                              (chain.empty() ? "" : "," + chain) + "[" + label + "]");
            joined += "[" + label + "]";
        }
        // A single segment goes through anull so the voice is always named voice0, whatever the
        // span count.
        if (spans.size() >= 2)
            filters.push_back(joined + "concat=n=" + std::to_string(spans.size()) +
                              ":v=0:a=1[voice0]");
        else
            filters.push_back(joined + "anull[voice0]");
        // Each optional stage reads the current label and renames it, so the last label pushed
        // names the fully processed voice.
        std::string voice = "voice0";
        if (audio.noise_reduction) {
            filters.push_back("[" + voice + "]afftdn=nf=-28[voicenr]");
            voice = "voicenr";
        }
        if (!mic_at_unity) {
            filters.push_back("[" + voice + "]volume=" + volume(audio.mic_volume) + "[voicev]");
            voice = "voicev";
        }
        labels.push_back(voice);
    }

    if (music_audible) {
        const MusicTrack& music = *audio.music;
        inputs.push_back(ffmpeg_file_input(music.path));
        // A non-zero offset delays the music on all its channels (all=1) by offset_ms.
        filters.push_back("[" + std::to_string(inputs.size()) + ":a]volume=" + volume(music.volume) +
                          (music.offset_ms != 0
                               ? ",adelay=" + std::to_string(music.offset_ms) + ":all=1"
                               : std::string()) +
                          "[music]");
        labels.emplace_back("music");
    }

    if (clicks) {
        inputs.push_back(ffmpeg_file_input(*click_track));
        // The click file passes unchanged and only gains the label the mix refers to.
        filters.push_back("[" + std::to_string(inputs.size()) + ":a]anull[clicks]");
        labels.emplace_back("clicks");
    }

    if (labels.empty()) return std::nullopt;
    std::string mix;
    for (const std::string& l : labels) mix += "[" + l + "]";
    // One source is only renamed to aout. For several, normalize=0 keeps each at its own level
    // instead of scaling them down, and duration=longest lets the mix run as long as its longest
    // input.
    if (labels.size() == 1)
        filters.push_back(mix + "anull[aout]");
    else
        filters.push_back(mix + "amix=inputs=" + std::to_string(labels.size()) +
                          ":duration=longest:normalize=0[aout]");

    // The graph is the filters joined by ";" in the order they were added.
    std::string filter;
    for (const std::string& f : filters) {
        if (!filter.empty()) filter += ";";
        filter += f;
    }
    return encode::AudioPlan{encode::AudioPlan::Graph{std::move(inputs), std::move(filter)}};
}

}  // namespace velquin::exporter
