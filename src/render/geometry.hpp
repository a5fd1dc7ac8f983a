// Small geometric values shared by the renderer's modules.
#pragma once

#include "base/rect.hpp"

namespace velquin::render {

// A point or offset: output pixels or source fractions, as the user says.
struct Point {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Point&) const = default;
};

// An axis-aligned rectangle: top-left corner and size.
using Rect = velquin::Rect;

}  // namespace velquin::render
