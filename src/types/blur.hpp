// Privacy-blur regions (rectangles of the recorded content pixelated for a
// span of source time; also the answer list of the sensitive-text scan) and
// the project's camera clip reference.
#pragma once

#include <cstdint>
#include <string>

#include "../json/record.hpp"

namespace velquin {

// Pinned to the recorded content: the rectangle moves with zoom and tilt.
struct BlurRegion {
    std::string id;  // "blur-N" when proposed by the scan
    uint64_t start_ms = 0;  // blurred on [start_ms, end_ms) of source time
    uint64_t end_ms = 0;
    double x = 0.0;  // fractions of the source frame; may reach outside it
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    bool operator==(const BlurRegion&) const = default;
};

struct CameraRecording {
    std::string path;  // the clip file, usually "camera.<ext>" in the recording folder
    // Where the clip starts on the recording's timeline; negative when the
    // camera started first (its first |offset_ms| are never shown).
    int64_t offset_ms = 0;
    uint64_t duration_ms = 0;  // carried only
    bool operator==(const CameraRecording&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct RecordDecl<velquin::BlurRegion> {
    using T = velquin::BlurRegion;
    static constexpr std::string_view name = "BlurRegion";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("startMs", &T::start_ms), field("endMs", &T::end_ms),
        field("x", &T::x), field("y", &T::y), field("w", &T::w), field("h", &T::h));
};

template <>
struct RecordDecl<velquin::CameraRecording> {
    using T = velquin::CameraRecording;
    static constexpr std::string_view name = "CameraRecording";
    static constexpr auto fields = std::make_tuple(
        field("path", &T::path), field("offsetMs", &T::offset_ms), field("durationMs", &T::duration_ms));
};

// Their JSON code is compiled once, in blur.cpp.
VELQUIN_JSON_EXTERN(velquin::BlurRegion);
VELQUIN_JSON_EXTERN(velquin::CameraRecording);

}  // namespace velquin::json
