// What one finished recording produced. Built by the recorder when a recording
// stops, returned by the stop command and carried by every project.
#pragma once

#include <cstdint>
#include <string>

#include "../json/record.hpp"

namespace velquin {

struct RecordingMeta {
    std::string video_path;        // absolute path of "recording.mp4"
    std::string cursor_data_path;  // absolute path of "cursor.json"
    uint32_t width = 0;            // pixels, even
    uint32_t height = 0;           // pixels, even
    uint32_t fps = 0;
    uint64_t duration_ms = 0;      // frames written * 1000 / fps, rounded down
    bool has_audio = false;        // at least one audio track was mixed in
    // The captured area's screen bounds were known, so cursor positions are
    // fractions of it.
    bool cursor_reliable = false;
    bool cursor_captured = true;   // the system cursor is drawn into the frames

    bool operator==(const RecordingMeta&) const = default;
};

}  // namespace velquin

template <>
struct velquin::json::RecordDecl<velquin::RecordingMeta> {
    using T = velquin::RecordingMeta;
    static constexpr std::string_view name = "RecordingMeta";
    static constexpr auto fields = std::make_tuple(
        field("videoPath", &T::video_path),
        field("cursorDataPath", &T::cursor_data_path),
        field("width", &T::width),
        field("height", &T::height),
        field("fps", &T::fps),
        field("durationMs", &T::duration_ms),
        field("hasAudio", &T::has_audio),
        field("cursorReliable", &T::cursor_reliable),
        field("cursorCaptured", &T::cursor_captured, Presence::Default));
};

namespace velquin::json {

// Its JSON code is compiled once, in recording_meta.cpp.
VELQUIN_JSON_EXTERN(velquin::RecordingMeta);

}  // namespace velquin::json
