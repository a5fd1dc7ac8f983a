// What the window lets its page do: which addresses the view may show, which
// open outside, which requests reach the bridge's reserved paths, and the
// bounds of window sizes and positions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/page_guard.hpp"

namespace velquin::shell {
namespace {

TEST(PageGuard, TheViewKeepsToTheProgramsOwnPage) {
    struct Case {
        const char* uri;
        bool link_click;
        Navigation want;
    };
    // The link_click flag decides between Refuse and OpenOutside: the same http address is refused
    // as a script's navigation and opened outside as a click. The scheme is compared regardless of
    // case ("HTTP"). ftp and smb stay refused even when clicked.
    const Case cases[] = {
        {"velquin://app/", false, Navigation::Allow},
        {"velquin://app/index.html?win=controls", false, Navigation::Allow},
        {"velquin://app/nope/", true, Navigation::Allow},
        // The bridge's reserved paths are answers, never pages.
        {"velquin://app/__file/%2Fhome%2Fu%2F.ssh%2Fid_ed25519", false, Navigation::Refuse},
        {"velquin://app/__invoke/append_camera_file", true, Navigation::Refuse},
        // A dropped file, a script's navigation, a look-alike host.
        {"file:///home/u/evil.html", false, Navigation::Refuse},
        {"file:///home/u/evil.html", true, Navigation::Refuse},
        {"file:///home/u/project.screenproj", false, Navigation::Refuse},
        {"http://127.0.0.1:8080/", false, Navigation::Refuse},
        {"https://example.org/", false, Navigation::Refuse},
        {"velquin://app.evil/", false, Navigation::Refuse},
        {"velquin://appx/", true, Navigation::Refuse},
        {"velquin://app", false, Navigation::Refuse},
        {"data:text/html,<script>1</script>", true, Navigation::Refuse},
        {"about:blank", false, Navigation::Refuse},
        {"javascript:alert(1)", true, Navigation::Refuse},
        {"", true, Navigation::Refuse},
        // Links the user clicks to the web or to mail open in the desktop's handler.
        {"https://example.org/help", true, Navigation::OpenOutside},
        {"HTTP://example.org/", true, Navigation::OpenOutside},
        {"http://127.0.0.1:8080/", true, Navigation::OpenOutside},
        {"mailto:someone@example.org", true, Navigation::OpenOutside},
        {"tel:+15550100", true, Navigation::OpenOutside},
        {"ftp://example.org/", true, Navigation::Refuse},
        {"smb://server/share", true, Navigation::Refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_navigation(c.uri, c.link_click), c.want) << c.uri << (c.link_click ? " (link)" : "");
    }
}

TEST(PageGuard, ReservedPathsAnswerOnlyTheProgramsPage) {
    struct Case {
        std::optional<std::string_view> view;
        std::optional<std::string_view> origin;
        bool want;
    };
    const Case cases[] = {
        {"velquin://app/index.html", std::nullopt, true},
        {"velquin://app/index.html?win=region", "velquin://app", true},
        {"velquin://app/", "null", false},
        {"velquin://app/", "file://", false},
        {"velquin://app/", "http://127.0.0.1:8080", false},
        {"file:///home/u/evil.html", std::nullopt, false},
        {"file:///home/u/evil.html", "velquin://app", false},
        {"http://127.0.0.1:8080/evil.html", std::nullopt, false},
        {"velquin://app.evil/", std::nullopt, false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reserved_request_allowed(c.view, c.origin), c.want)
            << c.view.value_or("(none)") << " " << c.origin.value_or("(none)");
    }
    // A path is reserved only when "/__invoke/" or "/__file/" comes right after the host. The same
    // text deeper in the path or in the query does not count.
    EXPECT_TRUE(is_reserved_path("velquin://app/__invoke/x?y"));
    EXPECT_TRUE(is_reserved_path("velquin://app/__file/%2Fa"));
    EXPECT_FALSE(is_reserved_path("velquin://app/assets/__file/x"));
    EXPECT_FALSE(is_reserved_path("velquin://app/index.html?p=/__file/"));
}

TEST(PageGuard, WindowSizesAndPositionsKeepToTheMonitors) {
    // The box is the bounding rectangle: x runs from 0 to 1920 + 1280 = 3200, and the height is
    // the taller 1080, since the 1024-high monitor fits inside it.
    const std::vector<Area> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    const Area box = monitors_box(two);
    EXPECT_EQ(box.x, 0);
    EXPECT_EQ(box.y, 0);
    EXPECT_EQ(box.width, 3200);
    EXPECT_EQ(box.height, 1080);
    // With no monitors the box falls back to kMaxWindowSide wide. The pair spanning −20000..20000
    // is 40000 wide and is capped at the same kMaxWindowSide.
    const Area none = monitors_box({});
    EXPECT_EQ(none.width, kMaxWindowSide);
    // Monitors that together are wider than GDK takes.
    const Area wide = monitors_box({{-20000, 0, 20000, 100}, {0, 0, 20000, 100}});
    EXPECT_EQ(wide.width, kMaxWindowSide);

    using P = std::pair<int, int>;
    // Sizes round to nearest (720.4 → 720, 60.6 → 61) and are clamped to the box (30000 and 1e308
    // → 3200 × 1080). They are raised to the last argument as a floor: −5 and 0 become 1 for
    // setSize, while setMinSize allows 0.
    EXPECT_EQ(bounded_size("setSize", 720.4, 60.6, box, 1), (P{720, 61}));
    EXPECT_EQ(bounded_size("setSize", 30000, 30000, box, 1), (P{3200, 1080}));
    EXPECT_EQ(bounded_size("setSize", 1e308, 1e308, box, 1), (P{3200, 1080}));
    EXPECT_EQ(bounded_size("setSize", -5, 0, box, 1), (P{1, 1}));
    EXPECT_EQ(bounded_size("setMinSize", 0, 0, box, 0), (P{0, 0}));
    EXPECT_EQ(bounded_size("setMinSize", 30000, 640, box, 0), (P{3200, 640}));

    // Infinite or NaN sides and a missing side are refused, not clamped the way 1e308 is. The
    // message carries the command's name.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (auto [w, h] : {std::pair{inf, 10.0}, std::pair{10.0, -inf}, std::pair{nan, 10.0}}) {
        auto refused = bounded_size("setSize", w, h, box, 1);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(err_str(refused.error()), "setSize needs a finite width and height");
    }
    EXPECT_EQ(err_str(bounded_size("setSize", std::nullopt, 10.0, box, 1).error()),
              "setSize needs a finite width and height");

    // Positions clamp inside the box to its last pixel, so x tops out at 3199 and y at 1079, and
    // the least value is the box's origin, 0.
    EXPECT_EQ(bounded_position("setPosition", 100, 100, box), (P{100, 100}));
    EXPECT_EQ(bounded_position("setPosition", 1e308, -1e308, box), (P{3199, 0}));
    EXPECT_EQ(bounded_position("setPosition", -50000, 50000, box), (P{0, 1079}));
    auto refused = bounded_position("fullscreen_window_on_display", nan, 0, box);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(err_str(refused.error()), "fullscreen_window_on_display needs a finite x and y");
}

}  // namespace
}  // namespace velquin::shell
