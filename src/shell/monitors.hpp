// Which monitor holds a point. The page places its windows in logical
// pixels (a monitor's physical position divided by its scale factor), and
// GDK's monitor geometry is in the same pixels; comparing the page's point
// with physical geometry instead picks the left monitor for a point on the
// right one as soon as the scale is 2.
#pragma once

#include <cmath>
#include <limits>
#include <span>

namespace velquin::shell {

struct MonitorRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The index of the monitor holding (x, y), else of the one nearest to it
// (the first of equals), else 0 when there is none.
inline int monitor_at(std::span<const MonitorRect> monitors, double x, double y) {
    int nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < monitors.size(); ++i) {
        const MonitorRect& m = monitors[i];
        if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return static_cast<int>(i);
        const double dx = x < m.x ? m.x - x : x >= m.x + m.width ? x - (m.x + m.width - 1) : 0;
        const double dy = y < m.y ? m.y - y : y >= m.y + m.height ? y - (m.y + m.height - 1) : 0;
        const double d = std::hypot(dx, dy);
        if (d < best) {
            best = d;
            nearest = static_cast<int>(i);
        }
    }
    return nearest;
}

}  // namespace velquin::shell
