// Rectangles of the capture engine, in points of the global screen space
// (origin at the top-left corner of the X screen's root window, y growing
// downward). X11 reports sizes in pixels, so a point is one pixel.
#pragma once

namespace velquin::vornax {

struct Rect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    bool operator==(const Rect&) const = default;
};

}  // namespace velquin::vornax
