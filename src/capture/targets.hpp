// Where targets lie on the screen and which windows may be recorded. The
// calls without a snapshot ask the window system afresh over the process's
// kept query connection (the command layer's listing and display bounds); a
// recording reads its session's snapshot, and its cursor tracker asks its own
// input connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "base/rect.hpp"
#include "../vornax/targets.hpp"
#include "../vornax/window_system.hpp"

namespace velquin::capture {

// A target kind as the page and the recorder name it; displays order first.
enum class TargetKind { Display, Window };

// A rectangle in global points: the root window's coordinates, origin at its
// top-left corner, y growing downward (the space of pointer positions).
using TargetBounds = velquin::Rect;

// One entry of the target listing.
struct ListedTarget {
    uint32_t id = 0;
    TargetKind kind = TargetKind::Display;
    std::string title;
    bool operator==(const ListedTarget&) const = default;
};

// The bounds of a target: a display's always (a zero rectangle for an id no
// display has), a window's through `window_bounds`.
std::optional<TargetBounds> cursor_bounds(TargetKind kind, uint32_t id);
std::optional<TargetBounds> cursor_bounds(const vornax::ws::Snapshot& snapshot, TargetKind kind, uint32_t id);

// A window's bounds when it exists and has a positive width and height.
std::optional<TargetBounds> window_bounds(uint32_t window);

using WindowTitles = std::unordered_map<uint32_t, std::string>;

// Recordable windows (window number to display title); none when the window
// list cannot be read.
std::optional<WindowTitles> recordable_window_titles();

// The filter and title rules over a window list, for the process `own_pid`.
WindowTitles titles_from_window_list(const std::vector<vornax::ws::WindowListEntry>& entries, uint32_t own_pid);

// What the page is offered: every display, then the recordable windows under
// their display titles, sorted by kind and then by lowercased title; all of
// it from one snapshot.
Result<std::vector<ListedTarget>> list_capture_targets();

// The listing's rules over the engine's targets and the titles map.
std::vector<ListedTarget> listing_from(const std::vector<vornax::targets::Target>& targets,
                                       const std::optional<WindowTitles>& titles);

}  // namespace velquin::capture
