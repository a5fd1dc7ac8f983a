/*
 * Lists recordable targets and names displays, either from a given snapshot or by asking the
 * window system directly. The listing without a snapshot reads one snapshot and hands it to the
 * snapshot form, so both give the same order. A display id with no name gets a generated name
 * instead of failing.
 */
#include "targets.hpp"

#include "window_system.hpp"

namespace velquin::vornax::targets {

namespace {

std::string unknown_display(uint32_t display_id) { return "Unknown Display " + std::to_string(display_id); }

}  // namespace

std::vector<Target> get_all_targets(const ws::Snapshot& snapshot) {
    const auto& content = snapshot.content;
    std::vector<Target> out;
    out.reserve(content.displays.size() + content.windows.size());
    for (const auto& d : content.displays) {
        out.push_back(Target{Kind::Display, d.id, get_display_name(snapshot, d.id), d.id});
    }
    for (const auto& w : content.windows) {
        // Only a missing title skips the window; a window whose title is an empty string still
        // becomes a target.
        if (!w.title) continue;
        out.push_back(Target{Kind::Window, w.id, *w.title, w.id});
    }
    return out;
}

Result<std::vector<Target>> get_all_targets() {
    auto snapshot = VQ_TRY(ws::snapshot());
    return get_all_targets(snapshot);
}

std::string get_display_name(const ws::Snapshot& snapshot, uint32_t display_id) {
    if (auto name = ws::display_name(snapshot, display_id)) return *name;
    return unknown_display(display_id);
}

std::string get_display_name(uint32_t display_id) {
    if (auto name = ws::display_name(display_id)) return *name;
    return unknown_display(display_id);
}

std::optional<Rect> window_bounds(uint32_t window) { return ws::window_geometry(window); }

}  // namespace velquin::vornax::targets
