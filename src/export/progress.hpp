// How an export goes, as the export thread reports it: "preparing" once,
// "rendering" at most every 100 ms and after the last frame, "finalizing"
// once, then exactly one of "done", "error" or "cancelled". The command layer
// passes each report on to the page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velquin::exporter {

enum class Phase { Preparing, Rendering, Finalizing, Done, Error, Cancelled };

struct ExportProgress {
    Phase phase = Phase::Preparing;
    uint64_t frame = 0;         // frames handed to the writer so far
    uint64_t total_frames = 0;  // frames of the whole export
    std::optional<std::string> message;  // the error, for "error" only
    bool operator==(const ExportProgress&) const = default;
};

// Receives each report, on the export thread; it must not wait long.
using ProgressSink = std::function<void(const ExportProgress&)>;

}  // namespace velquin::exporter
