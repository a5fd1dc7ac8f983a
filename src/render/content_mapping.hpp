// Where the source content lies in one output frame: the part of the source
// shown (`window`, fractions), the output rectangle it fills (`rect`,
// pixels), the cinematic tilt's warp while one is active and the camera
// operator's card transform. Made per frame by the compositor; the cursor,
// the click ripples and the privacy blur place themselves with it.
#pragma once

#include <optional>

#include "render/camera_operator.hpp"
#include "render/cinematic.hpp"
#include "render/geometry.hpp"

namespace velquin::render {

struct RectF {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    bool operator==(const RectF&) const = default;
};

struct ContentMapping {
    RectF window;
    RectF rect;
    std::optional<cinematic::CineWarp> warp;
    std::optional<camera_operator::CardTransform> transform;

    // A point in source fractions to output pixels: window -> rect, then the
    // warp, then the transform. Nothing when it lies more than 20 % of the
    // window outside it (any amount outside while tilted), or is not a
    // number.
    std::optional<Point> map(Point p) const;
};

}  // namespace velquin::render
