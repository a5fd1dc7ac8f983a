// The rules that turn polled input into the input track: sample thinning,
// clicks and drags, key presses, scrolls and front-window samples. Pure logic
// over what the tracker thread polls at each tick, so that the rules can be
// checked without a display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/targets.hpp"
#include "input_events/keys.hpp"
#include "input/poller.hpp"
#include "input/scroll.hpp"
#include "types/cursor_data.hpp"

namespace velquin::cursor {

// The captured area in global screen coordinates.
using AreaBounds = capture::TargetBounds;

// A point as fractions of the area, each clamped to [0, 1] (a coordinate that
// is not a number gives 0).
std::pair<double, double> area_fraction(double px, double py, const AreaBounds& area);

// A rectangle as fractions of the area, not clamped.
input::ScreenRect area_rect(const input::ScreenRect& r, const AreaBounds& area);

// The front-most window of another program: the first entry on the normal
// layer, not owned by `own_pid`, with bounds of at least 64 × 64.
std::optional<input::ScreenRect> front_window(const std::vector<input::WindowEntry>& entries, uint32_t own_pid);

class TrackBuilder {
public:
    // Thresholds of the track.
    static constexpr double kMoveEpsilon = 1e-4;       // fraction
    static constexpr uint64_t kHeartbeatMs = 250;      // resting cursor
    static constexpr double kDragDistance = 0.008;     // fraction
    static constexpr uint64_t kWindowListMs = 250;
    static constexpr double kWindowEpsilon = 0.001;    // fraction
    static constexpr uint64_t kWindowHeartbeatMs = 2000;

    // A paused tick: buttons and keys still held when the pause ends count
    // as new presses.
    void forget_held();

    // Records a cursor sample when the position moved by more than 1e-4,
    // at the first tick, or 250 ms after the last sample; a run of equal
    // positions keeps only its first and its latest sample.
    void position(uint64_t t, double x, double y);

    // Button edges at (x, y): a press adds a click, a release more than 0.008
    // away from its press turns that click into a drag.
    void buttons(uint64_t t, double x, double y, const std::array<bool, 3>& pressed);

    // Keys that went down since the previous tick, in table order.
    void keys(uint64_t t, const input::KeySet& pressed);

    // Drained scroll deltas at this tick's cursor position.
    void scrolls(const std::vector<input::ScrollDelta>& deltas, double x, double y);

    // Whether the window list is due at t (first time, then every 250 ms);
    // marks the listing as done when it is.
    bool window_listing_due(uint64_t t);

    // A front-window rectangle (fractions of the area): kept when it is the
    // first, moved or resized by more than 0.001, or 2 s after the last one.
    void window(uint64_t t, const input::ScreenRect& r);

    const CursorRecording& recording() const { return rec_; }
    CursorRecording take() { return std::move(rec_); }

private:
    struct ButtonState {
        bool down = false;
        std::optional<size_t> click;  // index of the click its press made
        double x = 0.0;
        double y = 0.0;
    };

    CursorRecording rec_;
    std::optional<CursorSample> last_sample_;
    std::array<ButtonState, 3> buttons_{};
    input::KeySet prev_keys_;
    std::optional<uint64_t> last_listing_;
};

}  // namespace velquin::cursor
