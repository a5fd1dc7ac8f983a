/*
 * Decides which addresses a page window may show or open, and which reserved requests it answers.
 * It also clamps requested window sizes and positions to the monitors' bounding box. The
 * reserved-path checks build on is_own_page and page_path, and the size and position checks share
 * clamp_round.
 */
#include "page_guard.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace velquin::shell {

namespace {

// The scheme of an address, lower-cased; empty when it has none.
std::string scheme_of(std::string_view uri) {
    // A colon at index 0 gives no scheme. So does a first colon preceded by any character outside
    // letters, digits, "+", "-" and ".", as in "a/b:c".
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string out;
    for (char c : uri.substr(0, colon)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.';
        if (!ok) return {};
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

// The path part of an address of the page ("/" + what follows the origin).
std::string_view page_path(std::string_view uri) {
    std::string_view path = uri.substr(kPageOrigin.size() - 1);
    return path.substr(0, path.find_first_of("?#"));
}

int clamp_round(double v, int low, int high) {
    // Comparing the rounded double with the bounds before the cast keeps huge values such as 1e300
    // from overflowing int.
    const double r = std::round(v);
    if (r <= low) return low;
    if (r >= high) return high;
    return static_cast<int>(r);
}

}  // namespace

bool is_own_page(std::string_view uri) { return uri.starts_with(kPageOrigin); }

bool is_reserved_path(std::string_view uri) {
    if (!is_own_page(uri)) return false;
    const std::string_view path = page_path(uri);
    // The prefixes end in "/" so that a path like "/__invoker" is not caught; the exact matches
    // cover the bare names.
    return path.starts_with("/__invoke/") || path.starts_with("/__file/") || path == "/__invoke" ||
           path == "/__file";
}

Navigation decide_navigation(std::string_view uri, bool link_click) {
    if (is_own_page(uri)) return is_reserved_path(uri) ? Navigation::Refuse : Navigation::Allow;
    // Navigations that were not link clicks (scripts, redirects, dropped files) never leave the
    // page.
    if (!link_click) return Navigation::Refuse;
    const std::string scheme = scheme_of(uri);
    // The scheme is compared lower-cased, so "HTTPS:" opens outside as well.
    if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel") return Navigation::OpenOutside;
    return Navigation::Refuse;
}

bool reserved_request_allowed(std::optional<std::string_view> view_uri, std::optional<std::string_view> origin) {
    if (!view_uri || !is_own_page(*view_uri)) return false;
    // The origin of a page has no trailing slash.
    if (origin && *origin != kPageOrigin.substr(0, kPageOrigin.size() - 1)) return false;
    return true;
}

Area monitors_box(const std::vector<Area>& monitors) {
    if (monitors.empty()) return Area{0, 0, kMaxWindowSide, kMaxWindowSide};
    // The extents are kept in 64 bits because x + width can exceed the int range.
    int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const Area& m : monitors) {
        left = std::min<int64_t>(left, m.x);
        top = std::min<int64_t>(top, m.y);
        // A zero or negative size counts as one pixel, so every monitor still contributes its
        // corner.
        right = std::max<int64_t>(right, int64_t{m.x} + std::max(m.width, 1));
        bottom = std::max<int64_t>(bottom, int64_t{m.y} + std::max(m.height, 1));
    }
    // Only the sides are cut to kMaxWindowSide; left and top fit in int, since they come from
    // monitor coordinates.
    return Area{static_cast<int>(left), static_cast<int>(top),
                static_cast<int>(std::min<int64_t>(right - left, kMaxWindowSide)),
                static_cast<int>(std::min<int64_t>(bottom - top, kMaxWindowSide))};
}

Result<std::pair<int, int>> bounded_size(std::string_view what, std::optional<double> width,
                                         std::optional<double> height, const Area& box, int least) {
    if (!width || !height || !std::isfinite(*width) || !std::isfinite(*height)) {
        return std::unexpected(Error(std::string(what) + " needs a finite width and height"));
    }
    // Keeps least within 0 to kMaxWindowSide, and the upper bounds are never below it, so
    // clamp_round always gets low ≤ high. For example, a box width of 0 with least 200 gives the
    // bounds 200 to 200.
    const int low = std::clamp(least, 0, kMaxWindowSide);
    const int wide = std::clamp(box.width, std::max(low, 1), kMaxWindowSide);
    const int tall = std::clamp(box.height, std::max(low, 1), kMaxWindowSide);
    return std::pair{clamp_round(*width, low, wide), clamp_round(*height, low, tall)};
}

Result<std::pair<int, int>> bounded_position(std::string_view what, std::optional<double> x, std::optional<double> y,
                                             const Area& box) {
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) {
        return std::unexpected(Error(std::string(what) + " needs a finite x and y"));
    }
    // This is the last pixel inside the box: a box at x 0 with width 1920 gives right 1919. An
    // empty box still allows its origin pixel.
    const int right = box.x + std::max(box.width, 1) - 1;
    const int bottom = box.y + std::max(box.height, 1) - 1;
    return std::pair{clamp_round(*x, box.x, right), clamp_round(*y, box.y, bottom)};
}

}  // namespace velquin::shell
