// Zoom evaluation: the zoom window of one frame, the rectangle of the source
// frame (in fractions, origin top left) that the card shows at a source time.
// The export prepares the project's segments once (`prepare_segments`) and
// evaluates every frame with `eval_zoom_prepared`, or `frame_windows` for the
// one or three windows that the motion blur averages. Pure arithmetic: no
// state between frames, no allocation per frame, nothing fails.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render/geometry.hpp"
#include "render/numeric.hpp"
#include "types/zoom.hpp"

namespace velquin::render::zoom {

struct ZoomWindow {
    double x = 0.0;
    double y = 0.0;
    double w = 1.0;
    double h = 1.0;
    bool operator==(const ZoomWindow&) const = default;
};

// One point of a fixed segment's path: source time (ms) and target.
struct PathPoint {
    double t = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    bool operator==(const PathPoint&) const = default;
};

// A segment as the export holds it for the whole export: the segment itself
// plus, for a fixed segment with keyframes, its path: the segment's own
// centre at its start followed by the keyframes, stably sorted by time.
struct PreparedSegment {
    ZoomSegment segment;
    std::vector<PathPoint> path;
};

std::vector<PreparedSegment> prepare_segments(std::span<const ZoomSegment> segments);

// 4u^3 below one half, 1 - (2 - 2u)^3 / 2 from there; u in [0, 1].
double ease_in_out_cubic(double u);

// Eased weight of a segment at t (start <= t < end): 0 at the edges, 1 on the
// plateau; each ramp lasts min(half the segment, transition), at least 1 ms.
double segment_ramp(double start, double end, double transition, double t);

// The base crop of crop aspect a: the largest window of the output's aspect
// that fits the source, centred.
ZoomWindow base_crop(double a);

// Zoom window at source time t (ms), with the smoothed cursor at t (absent
// without cursor data) and the crop aspect a. The first segment in project
// order with startMs <= t < endMs applies; none gives the base crop.
ZoomWindow eval_zoom_prepared(std::span<const PreparedSegment> prepared,
                              std::optional<Point> cursor, double t, double a);

// The windows a frame is composited from: one, or three (before, at, after)
// when the motion blur is on and the camera moves. The layout comes from the
// middle one.
struct FrameWindows {
    std::array<ZoomWindow, 3> windows{};
    size_t count = 1;
    std::span<const ZoomWindow> all() const { return {windows.data(), count}; }
    const ZoomWindow& layout() const { return windows[count / 2]; }
};

enum class MotionBlur { Off, On };

// The export's per-frame rule. `cursor_at(time)` gives the smoothed cursor
// at a source time (std::optional<Point>); `speed` is the time map's speed
// at t, `fps` the export rate and `out_w` the output width in pixels.
template <class CursorAt>
FrameWindows frame_windows(std::span<const PreparedSegment> prepared, CursorAt&& cursor_at,
                           double t, double a, MotionBlur blur, double speed, uint32_t fps,
                           double out_w) {
    FrameWindows fw;
    const ZoomWindow w0 = eval_zoom_prepared(prepared, cursor_at(t), t, a);
    fw.windows[0] = w0;
    if (blur == MotionBlur::Off) return fw;
    const double fd = 1000.0 / static_cast<double>(fps);
    const double dt = speed * fd / 3.0;
    const ZoomWindow before = eval_zoom_prepared(prepared, cursor_at(t - dt), t - dt, a);
    const ZoomWindow after = eval_zoom_prepared(prepared, cursor_at(t + dt), t + dt, a);
    const double moved = max_f(std::fabs(before.x - after.x), std::fabs(before.y - after.y));
    if (moved > 0.25 / out_w) {
        fw.windows = {before, w0, after};
        fw.count = 3;
    }
    return fw;
}

}  // namespace velquin::render::zoom
