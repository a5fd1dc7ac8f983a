// The `export://progress` event that tells the page how an export goes:
// "preparing" once, "rendering" at most every 100 ms and after the last
// frame, "finalizing" once, then exactly one of "done", "error" or
// "cancelled". Sent from the export thread to every window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"
#include "commands/shell.hpp"

namespace velquin::exporter {

enum class Phase { Preparing, Rendering, Finalizing, Done, Error, Cancelled };

struct ExportProgress {
    Phase phase = Phase::Preparing;
    uint64_t frame = 0;         // frames handed to the writer so far
    uint64_t total_frames = 0;  // frames of the whole export
    std::optional<std::string> message;  // the error, for "error" only
    bool operator==(const ExportProgress&) const = default;
};

inline constexpr std::string_view kProgressEvent = "export://progress";

// Sends the event; a failure to deliver is dropped by the shell.
void emit(shell::Shell& shell, const ExportProgress& payload);

}  // namespace velquin::exporter

namespace velquin::json {

template <>
struct EnumDecl<velquin::exporter::Phase> {
    static constexpr std::array<std::string_view, 6> names = {
        "preparing", "rendering", "finalizing", "done", "error", "cancelled"};
};

template <>
struct RecordDecl<velquin::exporter::ExportProgress> {
    using T = velquin::exporter::ExportProgress;
    static constexpr std::string_view name = "ExportProgress";
    static constexpr auto fields =
        std::make_tuple(field("phase", &T::phase), field("frame", &T::frame),
                        field("totalFrames", &T::total_frames), field("message", &T::message));
};

}  // namespace velquin::json
