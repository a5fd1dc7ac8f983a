// How the export mixes the recording's own audio track and an optional
// background music track.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "../json/record.hpp"

namespace velquin {

struct MusicTrack {
    std::string path;  // a missing file drops the music at export time
    double volume = 1.0;  // linear gain; above 2 acts as 2, 0.001 or less drops it
    bool muted = false;
    uint64_t offset_ms = 0;  // delay from the video's start; the music can only start late
    bool operator==(const MusicTrack&) const = default;
};

// A default-constructed value is the one a project without an "audio" key
// gets: unchanged gain, no music.
struct AudioSettings {
    double mic_volume = 1.0;  // linear gain; above 2 acts as 2, 0.001 or less drops the track
    bool mic_muted = false;
    bool noise_reduction = false;
    std::optional<MusicTrack> music;
    bool operator==(const AudioSettings&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct RecordDecl<velquin::MusicTrack> {
    using T = velquin::MusicTrack;
    static constexpr std::string_view name = "MusicTrack";
    static constexpr auto fields = std::make_tuple(field("path", &T::path), field("volume", &T::volume),
                                                   field("muted", &T::muted),
                                                   field("offsetMs", &T::offset_ms));
};

// `music` may be absent from an object, but the array form must hold it
// (null for none).
template <>
struct RecordDecl<velquin::AudioSettings> {
    using T = velquin::AudioSettings;
    static constexpr std::string_view name = "AudioSettings";
    static constexpr auto fields = std::make_tuple(
        field("micVolume", &T::mic_volume), field("micMuted", &T::mic_muted),
        field("noiseReduction", &T::noise_reduction),
        field("music", &T::music, Presence::NullableArrayRequired));
};

// Their JSON code is compiled once, in audio_settings.cpp.
VELQUIN_JSON_EXTERN(velquin::MusicTrack);
VELQUIN_JSON_EXTERN(velquin::AudioSettings);

}  // namespace velquin::json
