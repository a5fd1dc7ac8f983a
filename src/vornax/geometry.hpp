// Rectangles of the capture engine, in points of the global screen space
// (origin at the top-left corner of the X screen's root window, y growing
// downward). X11 reports sizes in pixels, so a point is one pixel.
#pragma once

#include "base/rect.hpp"

namespace velquin::vornax {

using Rect = velquin::Rect;

}  // namespace velquin::vornax
