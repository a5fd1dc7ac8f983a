// Timeline edits of a project: spans of source time left out of the output
// (`CutRange`) and spans played faster or slower (`SpeedSegment`). The export
// turns them into its time map; nothing here checks their values.
#pragma once

#include <cstdint>
#include <string>

#include "../json/record.hpp"

namespace velquin {

// Source time [start_ms, end_ms) removed from the output.
struct CutRange {
    std::string id;  // the page's identifier, never interpreted
    uint64_t start_ms = 0;
    uint64_t end_ms = 0;
    bool operator==(const CutRange&) const = default;
};

struct SpeedSegment {
    std::string id;  // the page's identifier, never interpreted
    uint64_t start_ms = 0;
    uint64_t end_ms = 0;
    double factor = 1.0;       // playback speed; the export limits it to 0.25..4
    uint64_t ramp_in_ms = 0;   // gradual change from normal speed to `factor`
    uint64_t ramp_out_ms = 0;  // and back at the end
    bool operator==(const SpeedSegment&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct RecordDecl<velquin::CutRange> {
    using T = velquin::CutRange;
    static constexpr std::string_view name = "CutRange";
    static constexpr auto fields = std::make_tuple(field("id", &T::id), field("startMs", &T::start_ms),
                                                   field("endMs", &T::end_ms));
};

template <>
struct RecordDecl<velquin::SpeedSegment> {
    using T = velquin::SpeedSegment;
    static constexpr std::string_view name = "SpeedSegment";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("startMs", &T::start_ms), field("endMs", &T::end_ms),
        field("factor", &T::factor), field("rampInMs", &T::ramp_in_ms, Presence::Default),
        field("rampOutMs", &T::ramp_out_ms, Presence::Default));
};

// Their JSON code is compiled once, in timeline.cpp.
VELQUIN_JSON_EXTERN(velquin::CutRange);
VELQUIN_JSON_EXTERN(velquin::SpeedSegment);

}  // namespace velquin::json
