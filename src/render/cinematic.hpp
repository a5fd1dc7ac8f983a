// The cinematic tilt: while a zoom segment of the cinematic style is active
// the card turns in perspective about its vertical axis, easing in and out
// with the segment. `eval_cinematic` gives the tilt of a frame; `tilt_warp`
// turns it into the `CineWarp` that the compositor draws and that the cursor,
// the click ripples and the privacy blur map their points through. Pure
// functions, no state.
#pragma once

#include <optional>
#include <span>

#include "render/geometry.hpp"
#include "types/zoom.hpp"

namespace velquin::render::cinematic {

// The largest tilt, 30 degrees, at amount 1.
inline constexpr double kMaxTilt = 0.5235987755982988;

struct CinematicState {
    double amount = 0.0;     // 0 < amount <= 1
    double direction = 1.0;  // +1 turns right, -1 left
    bool blur = true;        // blur the background with the tilt
    bool operator==(const CinematicState&) const = default;
};

// The tilt at source time t (ms): from the first segment in project order
// that covers t, when it is of the cinematic style; absent otherwise or when
// its amount is not above 0.
std::optional<CinematicState> eval_cinematic(std::span<const ZoomSegment> segments, double t);

// Perspective of the card turned about the vertical line through `centre`
// (output pixels): columns stay vertical, the side turned towards the viewer
// grows, the other shrinks, and the whole card is scaled by `shrink`.
struct CineWarp {
    Point centre;
    double sin = 0.0;
    double cos = 1.0;
    double depth = 1.0;  // perspective distance in output pixels
    double shrink = 1.0;

    // A point of the flat card to its place in the output.
    Point map(Point p) const;
    // An output point back onto the flat card (the compositor's sampling).
    Point unmap(Point p) const;
};

// The warp of a tilt for a card centred on `centre` whose flat geometry
// spans `half_width` pixels either side of it, with the given perspective
// depth (0.8 times the width of the card at rest). The angle is
// amount * direction * 30 degrees, except that it is limited so that the
// perspective divisor depth + sin * dx stays at least a quarter of the depth
// over the whole card: a strongly magnified card at full intensity would
// otherwise reach the vanishing line, where the warp divides by zero and the
// card turns inside out.
CineWarp tilt_warp(const CinematicState& cine, Point centre, double depth, double half_width);

// The tilt angle (radians, signed) that `tilt_warp` uses.
double tilt_angle(const CinematicState& cine, double depth, double half_width);

}  // namespace velquin::render::cinematic
