/*
 * Decides whether a frame lies under a cinematic zoom and how strongly, then builds the
 * perspective warp that turns the card about a vertical axis. eval_cinematic takes the first
 * covering segment and scales its intensity by the segment's ramp. tilt_angle bounds the angle so
 * the perspective divisor stays positive. tilt_warp packs that angle with the centre, depth and a
 * shrink factor into a CineWarp, whose map and unmap invert each other.
 */
#include "render/cinematic.hpp"

#include <cmath>

#include "render/numeric.hpp"
#include "render/zoom.hpp"

namespace velquin::render::cinematic {

std::optional<CinematicState> eval_cinematic(std::span<const ZoomSegment> segments, double t) {
    const ZoomSegment* hit = nullptr;
    for (const ZoomSegment& s : segments) {
        if (static_cast<double>(s.start_ms) <= t && t < static_cast<double>(s.end_ms)) {
            hit = &s;
            break;
        }
    }
    if (hit == nullptr || hit->visual_style == ZoomVisualStyle::Standard) return std::nullopt;
    const double m = zoom::segment_ramp(static_cast<double>(hit->start_ms),
                                        static_cast<double>(hit->end_ms),
                                        static_cast<double>(hit->transition_ms), t);
    CinematicState st;
    if (!hit->cinematic) {
        // A cinematic-style segment without its own settings tilts right at 0.75 of the ramp, with
        // blur on.
        st = {0.75 * m, 1.0, true};
    } else {
        const CinematicZoom& c = *hit->cinematic;
        st.amount = clamp_f(c.intensity / 100.0, 0.0, 1.0) * m;
        st.direction = c.direction == CinematicDirection::Right ? 1.0 : -1.0;
        st.blur = c.blur;
    }
    if (!(st.amount > 0.0)) return std::nullopt;
    return st;
}

Point CineWarp::map(Point p) const {
    const double dx = p.x - centre.x;
    const double f = shrink * depth / (depth + sin * dx);
    return {centre.x + f * (cos * dx), centre.y + f * (p.y - centre.y)};
}

Point CineWarp::unmap(Point p) const {
    const double X = p.x - centre.x;
    // Solves map's x formula for the flat dx, then recomputes map's factor f to undo the vertical
    // scaling.
    const double xc = centre.x + depth * X / (shrink * depth * cos - X * sin);
    const double f = shrink * depth / (depth + sin * (xc - centre.x));
    return {xc, (p.y - centre.y) / f + centre.y};
}

namespace {

// The divisor depth + sin * dx is kept at or above this share of the depth.
constexpr double kMinDivisorShare = 0.25;

}  // namespace

double tilt_angle(const CinematicState& cine, double depth, double half_width) {
    const double theta = cine.amount * (cine.direction * kMaxTilt);
    if (!(half_width > 0.0)) return theta;
    // depth - |sin| * half_width >= share * depth
    const double limit = max_f((1.0 - kMinDivisorShare) * depth / half_width, 0.0);
    // A limit of 1 or more means no angle can push the divisor below the share, so theta stands.
    if (limit >= 1.0 || !(std::fabs(std::sin(theta)) > limit)) return theta;
    return std::copysign(std::asin(limit), theta);
}

CineWarp tilt_warp(const CinematicState& cine, Point centre, double depth, double half_width) {
    const double theta = tilt_angle(cine, depth, half_width);
    const double s = std::sin(theta);
    // Shrink falls as the tilt grows: at 30 degrees (sin 0.5) the card is scaled by 1 - 0.5 / 1.6
    // = 0.6875.
    return {centre, s, std::cos(theta), depth, 1.0 - std::fabs(s) / 1.6};
}

}  // namespace velquin::render::cinematic
