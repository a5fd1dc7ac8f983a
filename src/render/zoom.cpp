/*
 * Works out, for one frame, the crop window of the source from the project's zoom segments.
 * `prepare_segments` runs once and builds a time-sorted path for each fixed segment with
 * keyframes. `eval_zoom_prepared` takes the first segment covering t and picks a target: the
 * cursor when following, the eased path point, or the segment centre. It then blends from the base
 * crop toward the full zoom by the `segment_ramp` weight.
 */
#include "render/zoom.hpp"

#include <algorithm>

#include "render/numeric.hpp"

namespace velquin::render::zoom {

std::vector<PreparedSegment> prepare_segments(std::span<const ZoomSegment> segments) {
    std::vector<PreparedSegment> out;
    out.reserve(segments.size());
    for (const ZoomSegment& seg : segments) {
        PreparedSegment p{seg, {}};
        if (seg.mode == ZoomMode::Fixed && !seg.keyframes.empty()) {
            p.path.reserve(seg.keyframes.size() + 1);
            // The centre at `start_ms` goes in first; the stable sort keeps it ahead of any
            // keyframe with the same time.
            p.path.push_back({static_cast<double>(seg.start_ms), seg.cx, seg.cy});
            for (const ZoomKeyframe& k : seg.keyframes) {
                p.path.push_back({static_cast<double>(k.t_ms), k.cx, k.cy});
            }
            std::stable_sort(p.path.begin(), p.path.end(),
                             [](const PathPoint& a, const PathPoint& b) { return a.t < b.t; });
        }
        out.push_back(std::move(p));
    }
    return out;
}

double ease_in_out_cubic(double u) {
    if (u < 0.5) return 4.0 * u * u * u;
    const double v = 2.0 - 2.0 * u;
    return 1.0 - v * v * v / 2.0;
}

double segment_ramp(double start, double end, double transition, double t) {
    // Example: start 0, end 1000, transition 300 gives h = min(500, 300) = 300; at t = 150, u =
    // 0.5 and the ramp weight is 0.5.
    double h = (end - start) / 2.0;
    h = min_f(h, transition);
    h = max_f(h, 1.0);
    if (t < start + h) return ease_in_out_cubic(clamp_f((t - start) / h, 0.0, 1.0));
    if (t > end - h) return ease_in_out_cubic(clamp_f((end - t) / h, 0.0, 1.0));
    return 1.0;
}

ZoomWindow base_crop(double a) {
    const double bw = min_f(a, 1.0);
    // Example: a = 2 gives bw = 1 and bh = 0.5, so the window is {0, 0.25, 1, 0.5}.
    const double bh = min_f(1.0 / a, 1.0);
    return {(1.0 - bw) / 2.0, (1.0 - bh) / 2.0, bw, bh};
}

namespace {

Point path_target(const std::vector<PathPoint>& path, double t) {
    if (t <= path.front().t) return {path.front().cx, path.front().cy};
    for (size_t k = 0; k + 1 < path.size(); ++k) {
        const PathPoint& p = path[k];
        const PathPoint& q = path[k + 1];
        if (q.t > t) {
            // The 1 ms floor keeps keyframes with equal times from dividing by zero.
            const double u = clamp_f((t - p.t) / max_f(q.t - p.t, 1.0), 0.0, 1.0);
            const double e = ease_in_out_cubic(u);
            return {p.cx + e * (q.cx - p.cx), p.cy + e * (q.cy - p.cy)};
        }
    }
    return {path.back().cx, path.back().cy};
}

}  // namespace

ZoomWindow eval_zoom_prepared(std::span<const PreparedSegment> prepared,
                              std::optional<Point> cursor, double t, double a) {
    const ZoomWindow base = base_crop(a);
    const PreparedSegment* hit = nullptr;
    for (const PreparedSegment& p : prepared) {
        if (static_cast<double>(p.segment.start_ms) <= t &&
            t < static_cast<double>(p.segment.end_ms)) {
            hit = &p;
            break;
        }
    }
    if (hit == nullptr) return base;
    const ZoomSegment& seg = hit->segment;

    Point g{seg.cx, seg.cy};
    if (seg.mode == ZoomMode::Follow) {
        if (cursor) g = *cursor;
    } else if (!hit->path.empty()) {
        g = path_target(hit->path, t);
    }

    const double m = segment_ramp(static_cast<double>(seg.start_ms),
                                  static_cast<double>(seg.end_ms),
                                  static_cast<double>(seg.transition_ms), t);
    const double bw = base.w, bh = base.h;
    const double z = max_f(seg.zoom, 1.0);
    const double rw = bw / z, rh = bh / z;
    const double qw = rw / 2.0, qh = rh / 2.0;
    // The zoom grows with the ramp weight: z = 2 and m = 0.5 give zm = 1.5.
    const double zm = 1.0 + (z - 1.0) * m;
    const double w = bw / zm, h = bh / zm;

    auto axis = [m](double g1, double q, double r, double b0, double b, double size) {
        const double d = clamp_f(g1, 0.0, 1.0);
        // `f` is where the target should sit across the window, blended by m. At m = 1 it is
        // measured in the full-zoom window, which is clamped inside the frame; at m = 0 it is
        // measured in the base crop. The last clamp keeps the window inside [0, 1].
        const double ofull = clamp_f(d, q, 1.0 - q) - q;
        const double f = m * (d - ofull) / r + (1.0 - m) * (d - b0) / b;
        return clamp_f(d - f * size, 0.0, 1.0 - size);
    };
    return {axis(g.x, qw, rw, base.x, bw, w), axis(g.y, qh, rh, base.y, bh, h), w, h};
}

}  // namespace velquin::render::zoom
