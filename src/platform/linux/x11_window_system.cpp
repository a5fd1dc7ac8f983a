// The window-system queries of the capture engine over X11: RandR monitors
// are the displays, top-level windows (the window manager's client list, or
// the root window's children without one) are the windows.
#include <cstdlib>

#include "../../vornax/window_system.hpp"
#include "x11_connection.hpp"

namespace velquin::vornax::ws {

using platform::x11::Connection;

Result<ShareableContent> shareable_content() {
    auto c = VQ_TRY(Connection::open().context("reading the displays and windows"));
    ShareableContent out;
    for (const auto& m : platform::x11::monitors(c, false)) out.displays.push_back(Display{m.id, m.bounds, m.primary});
    auto windows = platform::x11::top_levels(c, false);
    if (!windows) return fail("reading the displays and windows: the X server did not list its windows");
    for (auto& w : *windows) out.windows.push_back(ShareableWindow{w.id, std::move(w.title)});
    return out;
}

bool display_configured() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

bool server_answers() { return Connection::open().has_value(); }

std::optional<uint32_t> main_display() {
    auto c = Connection::open();
    if (!c) return std::nullopt;
    auto mons = platform::x11::monitors(*c, false);
    for (const auto& m : mons) {
        if (m.primary) return m.id;
    }
    if (mons.empty()) return std::nullopt;
    return mons.front().id;
}

std::optional<Rect> display_bounds(uint32_t display_id) {
    auto c = Connection::open();
    if (!c) return std::nullopt;
    for (const auto& m : platform::x11::monitors(*c, false)) {
        if (m.id == display_id) return m.bounds;
    }
    return std::nullopt;
}

std::optional<std::string> display_name(uint32_t display_id) {
    auto c = Connection::open();
    if (!c) return std::nullopt;
    for (auto& m : platform::x11::monitors(*c, true)) {
        if (m.id == display_id) return std::move(m.name);
    }
    return std::nullopt;
}

std::optional<Rect> window_geometry(uint32_t window) {
    auto c = Connection::open();
    if (!c) return std::nullopt;
    return platform::x11::window_rect(*c, window);
}

std::optional<std::vector<WindowListEntry>> window_list() {
    auto c = Connection::open();
    if (!c) return std::nullopt;
    auto windows = platform::x11::top_levels(*c, true);
    if (!windows) return std::nullopt;
    std::vector<WindowListEntry> out;
    out.reserve(windows->size());
    for (auto& w : *windows) {
        WindowListEntry e;
        e.number = double(w.id);
        // X11 has no window levels: an ordinary top-level window (a managed
        // client, or a mapped child of the root without a window manager)
        // is level 0, everything else another level.
        bool ordinary = !w.override_redirect && w.ordinary_type && (w.managed || w.viewable);
        e.layer = ordinary ? 0.0 : 1.0;
        if (w.pid) e.owner_pid = double(*w.pid);
        if (w.opacity) e.alpha = double(*w.opacity) / 4294967295.0;
        e.owner_name = std::move(w.wm_class);
        e.name = std::move(w.title);
        if (w.rect) e.bounds = WindowListEntry::Bounds{w.rect->x, w.rect->y, w.rect->width, w.rect->height};
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace velquin::vornax::ws
