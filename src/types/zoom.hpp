// Zoom segments of a project: spans of source time during which the output is
// magnified around a centre that stays put, travels along keyframes or follows
// the cursor, optionally with the cinematic tilt of the card.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../json/record.hpp"

namespace velquin {

enum class ZoomMode { Fixed, Follow };
enum class ZoomVisualStyle { Standard, Cinematic };
enum class CinematicDirection { Left, Right };

// One point of the centre's path; `t_ms` is absolute source time.
struct ZoomKeyframe {
    uint64_t t_ms = 0;
    double cx = 0.0;
    double cy = 0.0;
    bool operator==(const ZoomKeyframe&) const = default;
};

struct CinematicZoom {
    CinematicDirection direction = CinematicDirection::Left;
    double intensity = 0.0;  // percent of the largest tilt; the renderer clamps to 0..100
    bool blur = true;        // blur the background in step with the tilt
    bool operator==(const CinematicZoom&) const = default;
};

// A span [start_ms, end_ms) of source time. Nothing relates the keys to each
// other: the renderer copes with empty spans, overlaps and stray keyframes.
struct ZoomSegment {
    std::string id;  // the page's identifier, never interpreted
    uint64_t start_ms = 0;
    uint64_t end_ms = 0;
    double zoom = 1.0;  // magnification; below 1 acts as 1
    double cx = 0.5;    // centre, fractions of the source frame
    double cy = 0.5;
    uint64_t transition_ms = 0;  // ease-in and ease-out length
    ZoomMode mode = ZoomMode::Fixed;
    std::vector<ZoomKeyframe> keyframes;  // path of the centre in fixed mode, any order
    ZoomVisualStyle visual_style = ZoomVisualStyle::Standard;
    std::optional<CinematicZoom> cinematic;  // consulted only in the cinematic style
    bool operator==(const ZoomSegment&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct EnumDecl<velquin::ZoomMode> {
    static constexpr std::array<std::string_view, 2> names = {"fixed", "follow"};
};

template <>
struct EnumDecl<velquin::ZoomVisualStyle> {
    static constexpr std::array<std::string_view, 2> names = {"standard", "cinematic"};
};

template <>
struct EnumDecl<velquin::CinematicDirection> {
    static constexpr std::array<std::string_view, 2> names = {"left", "right"};
};

template <>
struct RecordDecl<velquin::ZoomKeyframe> {
    using T = velquin::ZoomKeyframe;
    static constexpr std::string_view name = "ZoomKeyframe";
    static constexpr auto fields =
        std::make_tuple(field("tMs", &T::t_ms), field("cx", &T::cx), field("cy", &T::cy));
};

template <>
struct RecordDecl<velquin::CinematicZoom> {
    using T = velquin::CinematicZoom;
    static constexpr std::string_view name = "CinematicZoom";
    static constexpr auto fields =
        std::make_tuple(field("direction", &T::direction), field("intensity", &T::intensity),
                        field("blur", &T::blur, Presence::Default));
};

template <>
struct RecordDecl<velquin::ZoomSegment> {
    using T = velquin::ZoomSegment;
    static constexpr std::string_view name = "ZoomSegment";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("startMs", &T::start_ms), field("endMs", &T::end_ms),
        field("zoom", &T::zoom), field("cx", &T::cx), field("cy", &T::cy),
        field("transitionMs", &T::transition_ms), field("mode", &T::mode, Presence::Default),
        field("keyframes", &T::keyframes, Presence::Default),
        field("visualStyle", &T::visual_style, Presence::Default),
        field("cinematic", &T::cinematic));
};

// Their JSON code is compiled once, in zoom.cpp.
VELQUIN_JSON_EXTERN(velquin::ZoomKeyframe);
VELQUIN_JSON_EXTERN(velquin::CinematicZoom);
VELQUIN_JSON_EXTERN(velquin::ZoomSegment);

}  // namespace velquin::json
