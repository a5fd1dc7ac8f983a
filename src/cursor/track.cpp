#include "track.hpp"

#include <algorithm>
#include <cmath>

namespace velquin::cursor {

namespace {

double clamp_unit(double v) {
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

constexpr std::array<ClickButton, 3> kClickButtons = {ClickButton::Left, ClickButton::Right, ClickButton::Middle};
static_assert(static_cast<size_t>(input::Button::Left) == 0 && static_cast<size_t>(input::Button::Right) == 1 &&
              static_cast<size_t>(input::Button::Middle) == 2);

}  // namespace

std::pair<double, double> area_fraction(double px, double py, const AreaBounds& area) {
    return {clamp_unit((px - area.x) / area.w), clamp_unit((py - area.y) / area.h)};
}

input::ScreenRect area_rect(const input::ScreenRect& r, const AreaBounds& area) {
    return {(r.x - area.x) / area.w, (r.y - area.y) / area.h, r.w / area.w, r.h / area.h};
}

std::optional<input::ScreenRect> front_window(const std::vector<input::WindowEntry>& entries, uint32_t own_pid) {
    for (const input::WindowEntry& e : entries) {
        if (!e.normal_layer) continue;
        if (e.owner_pid && *e.owner_pid == own_pid) continue;
        if (!e.bounds || !(e.bounds->w >= 64.0) || !(e.bounds->h >= 64.0)) continue;
        return *e.bounds;
    }
    return std::nullopt;
}

void TrackBuilder::forget_held() {
    buttons_ = {};
    prev_keys_.reset();
}

void TrackBuilder::position(uint64_t t, double x, double y) {
    bool record = !last_sample_ || std::abs(x - last_sample_->x) > kMoveEpsilon ||
                  std::abs(y - last_sample_->y) > kMoveEpsilon || t - last_sample_->t_ms >= kHeartbeatMs;
    if (!record) return;
    auto& samples = rec_.samples;
    size_t n = samples.size();
    if (n >= 2 && samples[n - 1].x == x && samples[n - 1].y == y && samples[n - 2].x == x && samples[n - 2].y == y)
        samples.pop_back();
    samples.push_back({t, x, y});
    last_sample_ = samples.back();
}

void TrackBuilder::buttons(uint64_t t, double x, double y, const std::array<bool, 3>& pressed) {
    for (size_t b = 0; b < 3; ++b) {
        ButtonState& s = buttons_[b];
        if (pressed[b] && !s.down) {
            rec_.clicks.push_back({t, x, y, kClickButtons[b], false, std::nullopt, std::nullopt, std::nullopt});
            s.click = rec_.clicks.size() - 1;
            s.x = x;
            s.y = y;
        } else if (!pressed[b] && s.down && s.click) {
            if (std::hypot(x - s.x, y - s.y) > kDragDistance) {
                ClickEvent& c = rec_.clicks[*s.click];
                c.is_drag = true;
                c.end_t_ms = t;
                c.end_x = x;
                c.end_y = y;
            }
            s.click.reset();
        }
        s.down = pressed[b];
    }
}

void TrackBuilder::keys(uint64_t t, const input::KeySet& pressed) {
    const auto& table = input::key_table();
    input::Modifiers mods = input::modifiers_of(pressed);
    for (size_t i = 0; i < input::kKeyCount; ++i) {
        if (!pressed[i] || prev_keys_[i] || table[i].role != input::KeyRole::Key) continue;
        rec_.keys.push_back({t, std::string(table[i].name), mods.shift, mods.ctrl, mods.alt, mods.meta});
    }
    prev_keys_ = pressed;
}

void TrackBuilder::scrolls(const std::vector<input::ScrollDelta>& deltas, double x, double y) {
    for (const input::ScrollDelta& d : deltas) rec_.scrolls.push_back({d.t_ms, x, y, d.dx, d.dy});
}

bool TrackBuilder::window_listing_due(uint64_t t) {
    if (last_listing_ && t - *last_listing_ < kWindowListMs) return false;
    last_listing_ = t;
    return true;
}

void TrackBuilder::window(uint64_t t, const input::ScreenRect& r) {
    auto& windows = rec_.windows;
    if (!windows.empty()) {
        const WindowSample& last = windows.back();
        bool moved = std::abs(r.x - last.x) > kWindowEpsilon || std::abs(r.y - last.y) > kWindowEpsilon ||
                     std::abs(r.w - last.w) > kWindowEpsilon || std::abs(r.h - last.h) > kWindowEpsilon;
        if (!moved && t - last.t_ms < kWindowHeartbeatMs) return;
    }
    windows.push_back({t, r.x, r.y, r.w, r.h});
}

}  // namespace velquin::cursor
