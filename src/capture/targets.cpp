/*
 * Decides which displays and windows the page may offer and where targets lie. Window-list entries
 * pass a filter (layer 0, other processes, visible, not system-owned, at least 120 by 80) and get
 * a display title keyed by window number. listing_from then keeps displays and titled windows,
 * displays first and each kind by lowercased title. Bounds come from the window system either
 * afresh or from a snapshot.
 */
#include "targets.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unistd.h>

#include "base/text.hpp"

namespace velquin::capture {

namespace {

// Owners whose windows belong to the system rather than to an application.
constexpr std::array<std::string_view, 20> kSystemOwners = {
    "Window Server", "WindowServer", "WindowManager", "Dock",
    "SystemUIServer", "Spotlight", "Control Center", "ControlCenter",
    "Notification Center", "NotificationCenter", "Wallpaper", "Screenshot",
    "loginwindow", "AuthenticationServicesHelper", "AutoFill", "CoreServicesUIAgent",
    "CursorUIViewService", "ThemeWidgetControlViewService", "UserNotificationCenter", "Universal Control",
};

bool is_system_owner(std::string_view owner) {
    for (auto name : kSystemOwners) {
        // Owner names match without regard to ASCII case, so "dock" counts as "Dock".
        if (text::equal_ignore_ascii_case(owner, name)) return true;
    }
    return false;
}

// Window numbers arrive as doubles: NaN gives 0, negatives clamp to 0, values past the 32-bit
// range clamp to 4294967295, and fractions are cut off, so 12.9 becomes 12.
uint32_t window_key(double number) {
    if (std::isnan(number)) return 0;
    return static_cast<uint32_t>(std::trunc(std::min(std::max(number, 0.0), 4294967295.0)));
}

}  // namespace


namespace {

std::optional<TargetBounds> positive(const std::optional<vornax::Rect>& r) {
    // The negated comparisons also turn away NaN sizes, since !(NaN > 0) is true.
    if (!r || !(r->w > 0) || !(r->h > 0)) return std::nullopt;
    return TargetBounds{r->x, r->y, r->w, r->h};
}

}  // namespace

std::optional<TargetBounds> cursor_bounds(TargetKind kind, uint32_t id) {
    if (kind == TargetKind::Window) return window_bounds(id);
    // An unknown display id yields a zero rectangle rather than none, unlike a window.
    auto r = vornax::ws::display_bounds(id).value_or(vornax::Rect{});
    return TargetBounds{r.x, r.y, r.w, r.h};
}

std::optional<TargetBounds> cursor_bounds(const vornax::ws::Snapshot& snapshot, TargetKind kind, uint32_t id) {
    if (kind == TargetKind::Window) return positive(vornax::ws::window_geometry(snapshot, id));
    auto r = vornax::ws::display_bounds(snapshot, id).value_or(vornax::Rect{});
    return TargetBounds{r.x, r.y, r.w, r.h};
}

WindowTitles titles_from_window_list(const std::vector<vornax::ws::WindowListEntry>& entries, uint32_t own_pid) {
    WindowTitles titles;
    for (const auto& e : entries) {
        // Entries with no layer or a layer other than 0 are skipped, as are this process's own
        // windows and those with alpha at most 0.01; a missing alpha counts as visible.
        if (!e.layer || *e.layer != 0) continue;
        if (e.owner_pid && *e.owner_pid == static_cast<double>(own_pid)) continue;
        if (e.alpha && !(*e.alpha > 0.01)) continue;
        const std::string owner_raw = e.owner_name.value_or("");
        if (is_system_owner(owner_raw)) continue;
        if (!e.bounds || !e.bounds->width || !e.bounds->height) continue;
        // The negated tests keep out NaN sizes as well as those under 120 by 80.
        if (!(*e.bounds->width >= 120) || !(*e.bounds->height >= 80)) continue;
        if (!e.number) continue;

        std::string_view owner = text::trim(owner_raw);
        std::string_view name = text::trim(e.name ? std::string_view(*e.name) : std::string_view());
        std::string title;
        // Example: owner "Editor" with name "notes.txt" gives "Editor — notes.txt"; a name of
        // "editor" or an empty name gives just "Editor".
        if (name.empty() || text::equal_ignore_ascii_case(name, owner)) {
            title = owner;
        } else if (owner.empty()) {
            title = name;
        } else {
            title.append(owner).append(" \xE2\x80\x94 ").append(name);
        }
        // A later entry with the same key replaces the earlier title.
        if (!title.empty()) titles[window_key(*e.number)] = std::move(title);
    }
    return titles;
}

std::optional<WindowTitles> recordable_window_titles() {
    auto list = vornax::ws::window_list();
    if (!list) return std::nullopt;
    return titles_from_window_list(*list, static_cast<uint32_t>(getpid()));
}

std::vector<ListedTarget> listing_from(const std::vector<vornax::targets::Target>& targets,
                                       const std::optional<WindowTitles>& titles) {
    std::vector<ListedTarget> out;
    for (const auto& t : targets) {
        if (t.kind == vornax::targets::Kind::Display) {
            out.push_back(ListedTarget{t.id, TargetKind::Display, t.title});
            continue;
        }
        if (text::trim(t.title).empty()) continue;
        // Without a titles map every titled window is listed under the engine's title; with one,
        // windows missing from the map are dropped.
        if (!titles) {
            out.push_back(ListedTarget{t.id, TargetKind::Window, t.title});
            continue;
        }
        auto it = titles->find(t.id);
        if (it == titles->end()) continue;
        out.push_back(ListedTarget{t.id, TargetKind::Window, it->second});
    }
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) keys.emplace_back(text::lowercase(out[i].title), i);
    std::vector<size_t> order(out.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted against precomputed lowercase keys, so nothing is lowercased inside the
    // comparator. Display sorts before Window by enum order, and stable_sort keeps equal titles in
    // the engine's order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (out[a].kind != out[b].kind) return out[a].kind < out[b].kind;
        return keys[a].first < keys[b].first;
    });
    std::vector<ListedTarget> sorted;
    sorted.reserve(out.size());
    for (size_t i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

std::optional<TargetBounds> window_bounds(uint32_t window) { return positive(vornax::ws::window_geometry(window)); }

Result<std::vector<ListedTarget>> list_capture_targets() {
    auto snapshot = VQ_TRY(vornax::ws::snapshot());
    std::optional<WindowTitles> titles;
    if (snapshot.window_list) titles = titles_from_window_list(*snapshot.window_list, static_cast<uint32_t>(getpid()));
    return listing_from(vornax::targets::get_all_targets(snapshot), titles);
}

}  // namespace velquin::capture
