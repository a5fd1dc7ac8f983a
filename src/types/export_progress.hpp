// How an export goes, as the export thread reports it and the page receives
// it in the `export://progress` event: "preparing" once, "rendering" at most
// every 100 ms and after the last frame, "finalizing" once, then exactly one
// of "done", "error" or "cancelled".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "../json/record.hpp"

namespace velquin {

enum class ExportPhase { Preparing, Rendering, Finalizing, Done, Error, Cancelled };

struct ExportProgress {
    ExportPhase phase = ExportPhase::Preparing;
    uint64_t frame = 0;         // frames handed to the writer so far
    uint64_t total_frames = 0;  // frames of the whole export
    std::optional<std::string> message;  // the error, for "error" only
    bool operator==(const ExportProgress&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct EnumDecl<velquin::ExportPhase> {
    static constexpr std::array<std::string_view, 6> names = {
        "preparing", "rendering", "finalizing", "done", "error", "cancelled"};
};

template <>
struct RecordDecl<velquin::ExportProgress> {
    using T = velquin::ExportProgress;
    static constexpr std::string_view name = "ExportProgress";
    static constexpr auto fields =
        std::make_tuple(field("phase", &T::phase), field("frame", &T::frame),
                        field("totalFrames", &T::total_frames), field("message", &T::message));
};

// Its JSON code is compiled once, in export_progress.cpp.
VELQUIN_JSON_EXTERN(velquin::ExportProgress);

}  // namespace velquin::json
