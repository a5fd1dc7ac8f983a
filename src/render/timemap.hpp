// The time map between the exported video (output time) and the recording
// (source time) after trim, cuts and speed changes with ramps. The export
// builds one per export, refuses it when it keeps nothing or is too finely
// split (`check_for_export`), takes its frame count, and asks it for every
// output frame which source instant to show. Immutable once built; each
// thread that needs it keeps its own copy.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "types/project_doc.hpp"
#include "types/timeline.hpp"

namespace velquin::render::timemap {

// One stretch of kept source time played at one constant speed, all in
// milliseconds; the stretch is [src_start_ms, src_end_ms).
struct TimeSpan {
    double src_start_ms = 0.0;
    double src_end_ms = 0.0;
    double speed = 1.0;  // source ms per output ms, 0.25..4
    double out_start_ms = 0.0;
    bool operator==(const TimeSpan&) const = default;
};

// The most spans an export accepts.
inline constexpr size_t kMaxExportSpans = 1500;

class TimeMap {
public:
    // Spans in ascending source order, contiguous in output time, never
    // merged at equal speed. Never fails; the map may be empty.
    static TimeMap build(uint64_t trim_start_ms, uint64_t trim_end_ms, uint64_t duration_ms,
                         std::span<const CutRange> cuts,
                         std::span<const SpeedSegment> speed_segments);
    static TimeMap build(const Project& project);

    // Source instant shown at output instant t (ms). An instant on a span
    // boundary belongs to the later span; before the start the first span's
    // start, at or past the end the last span's end; 0 for an empty map.
    double source_at(double t_out_ms) const;
    // Speed of the span holding source instant x, 1 when none does.
    double speed_at(double x_src_ms) const;
    // Whether source instant x is kept.
    bool keeps(double x_src_ms) const;
    // Output instant at which source instant x plays; removed instants move
    // to the start of what follows, instants past the end to the end.
    double output_at(double x_src_ms) const;
    // Number of output frames at `fps`: ceil(total * fps / 1000), at least 1.
    // Frame i shows output instant i * 1000 / fps.
    uint64_t frame_count(uint32_t fps) const;

    const std::vector<TimeSpan>& spans() const { return spans_; }
    double total_out_ms() const { return total_out_ms_; }

private:
    std::vector<TimeSpan> spans_;
    double total_out_ms_ = 0.0;
};

// The export's check of a freshly built map: fails with the text the user
// sees when the map keeps nothing or has more than kMaxExportSpans spans.
Status check_for_export(const TimeMap& map);

}  // namespace velquin::render::timemap
