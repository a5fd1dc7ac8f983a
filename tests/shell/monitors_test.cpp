// Which monitor holds the point the page gives for a window: GDK's logical
// geometry against the page's logical point, at scale 2 and at scale 1.
#include <gtest/gtest.h>

#include <vector>

#include "shell/monitors.hpp"

namespace velquin::shell {
namespace {

TEST(MonitorAt, TheMonitorHoldingThePointElseTheNearest) {
    // Two 960 × 1080 monitors side by side at scale 2, as GDK has them (logical pixels).
    const std::vector<MonitorRect> scaled = {{0, 0, 480, 540}, {480, 0, 480, 540}};
    // A 1920 × 1080 monitor over a 1280 × 1024 one, at scale 1.
    const std::vector<MonitorRect> stacked = {{0, 0, 1920, 1080}, {0, 1080, 1280, 1024}};
    struct Case {
        const char* what;
        const std::vector<MonitorRect>* monitors;
        double x, y;
        int want;
    };
    const std::vector<MonitorRect> none;
    const Case cases[] = {
        // The page's point for the right monitor: its physical x 960 over 2.
        // Compared with physical extents (0..960) it would land on the left one.
        {"the right monitor's own origin", &scaled, 480, 0, 1},
        {"the left monitor's origin", &scaled, 0, 0, 0},
        {"just left of the edge", &scaled, 479.5, 300, 0},
        {"right of every monitor", &scaled, 2000, 10, 1},
        {"above the left monitor", &scaled, 100, -50, 0},
        {"the lower monitor's origin", &stacked, 0, 1080, 1},
        {"below the upper one, beside the lower one", &stacked, 1600, 1200, 0},
        {"no monitors at all", &none, 10, 10, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(monitor_at(*c.monitors, c.x, c.y), c.want) << c.what;
}

}  // namespace
}  // namespace velquin::shell
