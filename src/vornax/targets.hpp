// What the capture engine can record: the displays, then the titled windows.
// The calls without a snapshot ask the window system afresh over the kept
// query connection; a recording asks its session's snapshot instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "geometry.hpp"

namespace velquin::vornax::ws {
struct Snapshot;
}

namespace velquin::vornax::targets {

enum class Kind { Window, Display };

struct Target {
    Kind kind = Kind::Display;
    // The window's or the display's identifier as the stream looks it up.
    uint32_t id = 0;
    std::string title;  // window title or display name
    // The identifier used for bounds and display geometry; the listing puts
    // the same number in `id` and `raw_id`.
    uint32_t raw_id = 0;
    bool operator==(const Target&) const = default;
};

// Displays first (in the window system's order), then every window that has
// a title (an empty title counts), in the window system's order. Fails when
// the window system cannot be asked.
Result<std::vector<Target>> get_all_targets();
std::vector<Target> get_all_targets(const ws::Snapshot& snapshot);

// The display's name, or "Unknown Display <id>" when no display has the id.
std::string get_display_name(uint32_t display_id);
std::string get_display_name(const ws::Snapshot& snapshot, uint32_t display_id);

// The window's rectangle in global points, or none when it does not exist.
std::optional<Rect> window_bounds(uint32_t window);

}  // namespace velquin::vornax::targets
