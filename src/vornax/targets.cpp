#include "targets.hpp"

#include "window_system.hpp"

namespace velquin::vornax::targets {

Result<std::vector<Target>> get_all_targets() {
    auto content = VQ_TRY(ws::shareable_content());
    std::vector<Target> out;
    out.reserve(content.displays.size() + content.windows.size());
    for (const auto& d : content.displays) {
        out.push_back(Target{Kind::Display, d.id, get_display_name(d.id), d.id});
    }
    for (const auto& w : content.windows) {
        if (!w.title) continue;
        out.push_back(Target{Kind::Window, w.id, *w.title, w.id});
    }
    return out;
}

std::string get_display_name(uint32_t display_id) {
    if (auto name = ws::display_name(display_id)) return *name;
    return "Unknown Display " + std::to_string(display_id);
}

std::optional<Rect> window_bounds(uint32_t window) { return ws::window_geometry(window); }

}  // namespace velquin::vornax::targets
