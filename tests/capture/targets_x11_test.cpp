// Targets, names and bounds on a private Xvfb (1920x1080, no window manager).
#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

#include "capture/targets.hpp"
#include "vornax/targets.hpp"
#include "x11_test_client.hpp"

using namespace velquin;
using namespace velquin::capture;
using velquin::testing::TestClient;
using velquin::testing::WindowDesc;

namespace {

// Separator the listing puts between a window's owner name and its title; the expected titles
// below are built as owner, kDash, title so they match that join.
const std::string kDash = " \xE2\x80\x94 ";

// The owner string goes into the class part of WM_CLASS through titled_window's last parameter.
// Pid 1 keeps the window from counting as the test process's own, which the listing leaves out, as
// the "own" window below shows.
WindowDesc app(int x, int y, int w, int h, std::string owner, std::string title) {
    WindowDesc s = velquin::testing::titled_window(x, y, w, h, std::move(title), std::move(owner));
    s.pid = 1;  // another process
    return s;
}

// Keeps only window entries, in listing order, so the expectations can ignore however many
// displays come first.
std::vector<std::string> window_titles(const std::vector<ListedTarget>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) {
        if (t.kind == TargetKind::Window) out.push_back(t.title);
    }
    return out;
}

}  // namespace

// Each window probes one rule. A 120x80 window is kept while 119 wide or 79 high is dropped, so
// both minimums are inclusive. The own pid, a dock type, override-redirect and an unmapped window
// are dropped, while a dialog is kept. Owner "dock" is dropped but "Dockyard" stays, so system
// owners match whole names in any case. A title equal to its owner in any case leaves just the
// owner ("viewer"). Windows with a blank or missing name are expected to be absent. Titles come
// out in lowercase order, so "Edge" precedes "Editor" ('g' < 'i').
TEST(TargetsX11, ListingShowsDisplayFirstThenRecordableWindows) {
    TestClient x;
    x.create(app(10, 10, 300, 200, "Editor", "Notes"));
    x.create(app(20, 20, 120, 80, "Edge", "Exactly small enough"));
    x.create(app(30, 30, 119, 500, "Narrow", "Too narrow"));
    x.create(app(40, 40, 500, 79, "Flat", "Too flat"));
    auto own = app(50, 50, 300, 200, "Velquin", "Own window");
    own.pid = uint32_t(getpid());
    x.create(own);
    auto faint = app(60, 60, 300, 200, "Faint", "Nearly transparent");
    // Opacity spans the full 32-bit range, so 0.01 of it is just under the cut-off and 0.011 just
    // over; the second window is kept.
    faint.opacity = uint32_t(0.01 * 4294967295.0);
    x.create(faint);
    auto visible = app(60, 60, 300, 200, "Visible", "Slightly transparent");
    visible.opacity = uint32_t(0.011 * 4294967295.0);
    x.create(visible);
    auto dock = app(0, 0, 1920, 40, "Panel", "Top panel");
    dock.type = "_NET_WM_WINDOW_TYPE_DOCK";
    x.create(dock);
    auto dialog = app(70, 70, 300, 200, "Editor", "Save as");
    dialog.type = "_NET_WM_WINDOW_TYPE_DIALOG";
    x.create(dialog);
    auto popup = app(80, 80, 300, 200, "Menu", "Popup");
    popup.override_redirect = true;
    x.create(popup);
    auto hidden = app(90, 90, 300, 200, "Hidden", "Withdrawn");
    hidden.map = false;
    x.create(hidden);
    x.create(app(100, 100, 300, 200, "dock", "System"));
    x.create(app(110, 110, 300, 200, "Dockyard", "Ships"));
    x.create(app(120, 120, 300, 200, "viewer", "VIEWER"));
    x.create(app(130, 130, 300, 200, "Blank", "   "));
    auto untitled = app(140, 140, 300, 200, "Untitled", "");
    untitled.title.reset();
    x.create(untitled);

    auto listing = list_capture_targets();
    ASSERT_TRUE(listing) << err_str(listing.error());
    ASSERT_FALSE(listing->empty());
    EXPECT_EQ(listing->front().kind, TargetKind::Display);
    EXPECT_EQ(listing->front().title, "screen");  // Xvfb's one monitor
    // The display's cursor bounds are the whole 1920x1080 root, since this server has a single
    // monitor.
    EXPECT_EQ(cursor_bounds(TargetKind::Display, listing->front().id), (TargetBounds{0, 0, 1920, 1080}));
    std::vector<std::string> want = {
        "Dockyard" + kDash + "Ships",
        "Edge" + kDash + "Exactly small enough",
        "Editor" + kDash + "Notes",
        "Editor" + kDash + "Save as",
        "viewer",
        "Visible" + kDash + "Slightly transparent",
    };
    EXPECT_EQ(window_titles(*listing), want);
}

// Once _NET_CLIENT_LIST exists, it alone picks the windows: the unmapped "Iconic" client is
// listed, and the mapped "Frame" that is not in the list is not.
TEST(TargetsX11, WindowManagerClientListDecidesTheWindows) {
    TestClient x;
    auto listed = x.create(app(10, 10, 300, 200, "Listed", "Managed"));
    auto iconic = x.create([] {
        auto s = app(20, 20, 300, 200, "Iconic", "Minimised");
        s.map = false;
        return s;
    }());
    x.create(app(30, 30, 300, 200, "Frame", "Not a client"));
    // A window manager publishes its clients on the root window.
    xcb_window_t clients[2] = {listed, iconic};
    // Format 32 with two items, the two window ids, written to the root.
    xcb_change_property(x.conn(), XCB_PROP_MODE_REPLACE, x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                        2, clients);
    x.sync();

    auto listing = list_capture_targets();
    ASSERT_TRUE(listing) << err_str(listing.error());
    std::vector<std::string> want = {"Iconic" + kDash + "Minimised", "Listed" + kDash + "Managed"};
    EXPECT_EQ(window_titles(*listing), want);

    // The engine's own list holds the display plus the two clients (three entries). Its titles are
    // the bare window names without the owner, and id and raw_id are both the X window id.
    auto engine = vornax::targets::get_all_targets();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->size(), 3u);
    EXPECT_EQ((*engine)[1].title, "Managed");
    EXPECT_EQ((*engine)[1].id, listed);
    EXPECT_EQ((*engine)[1].raw_id, listed);
    // Root properties outlive this test's connection, so the list is removed to keep later tests
    // on the same server working without a window manager list.
    xcb_delete_property(x.conn(), x.root(), x.atom("_NET_CLIENT_LIST"));
    x.sync();
}

// With no window manager, the requested position is where the window lands. xdotool, cursor_bounds
// and the engine must therefore agree before and after a move.
TEST(TargetsX11, WindowBoundsMatchXdotoolAndVanishWithTheWindow) {
    TestClient x;
    auto w = x.create(app(123, 45, 321, 234, "Geo", "Geometry"));
    auto check = [&](int x0, int y0, int w0, int h0) {
        std::string out = velquin::testing::run_output({"xdotool", "getwindowgeometry", std::to_string(w)});
        std::smatch pos, geo;
        ASSERT_TRUE(std::regex_search(out, pos, std::regex(R"(Position: (-?\d+),(-?\d+))"))) << out;
        ASSERT_TRUE(std::regex_search(out, geo, std::regex(R"(Geometry: (\d+)x(\d+))"))) << out;
        TargetBounds from_xdotool{std::stod(pos[1]), std::stod(pos[2]), std::stod(geo[1]), std::stod(geo[2])};
        EXPECT_EQ(from_xdotool, (TargetBounds{double(x0), double(y0), double(w0), double(h0)}));
        EXPECT_EQ(cursor_bounds(TargetKind::Window, w), from_xdotool);
        auto engine = vornax::targets::window_bounds(w);
        ASSERT_TRUE(engine);
        EXPECT_EQ(*engine, (vornax::Rect{double(x0), double(y0), double(w0), double(h0)}));
    };
    check(123, 45, 321, 234);
    x.move_resize(w, 600, 700, 400, 300);
    check(600, 700, 400, 300);

    // After the destroy, all three lookups must come back empty instead of returning stale
    // geometry.
    x.destroy(w);
    EXPECT_FALSE(cursor_bounds(TargetKind::Window, w));
    EXPECT_FALSE(window_bounds(w));
    EXPECT_FALSE(vornax::targets::window_bounds(w));
}

TEST(TargetsX11, DisplayNamesAndBounds) {
    TestClient x;
    auto targets = vornax::targets::get_all_targets();
    ASSERT_TRUE(targets);
    ASSERT_GE(targets->size(), 1u);
    const auto& d = targets->front();
    EXPECT_EQ(d.kind, vornax::targets::Kind::Display);
    EXPECT_EQ(d.id, d.raw_id);
    // The engine's display title and get_display_name agree for the one real monitor.
    EXPECT_EQ(vornax::targets::get_display_name(d.id), "screen");
    EXPECT_EQ(cursor_bounds(TargetKind::Display, d.id), (TargetBounds{0, 0, 1920, 1080}));
    // A display id no monitor has: a name of its own and an empty rectangle.
    EXPECT_EQ(vornax::targets::get_display_name(7), "Unknown Display 7");
    EXPECT_EQ(cursor_bounds(TargetKind::Display, 7), (TargetBounds{0, 0, 0, 0}));

    // A second monitor named on the same screen is a display of its own.
    ASSERT_TRUE(x.add_monitor("RIGHT-HALF", 960, 0, 960, 1080));
    targets = vornax::targets::get_all_targets();
    ASSERT_TRUE(targets);
    auto right = std::find_if(targets->begin(), targets->end(), [](const auto& t) { return t.title == "RIGHT-HALF"; });
    ASSERT_NE(right, targets->end());
    EXPECT_EQ(right->kind, vornax::targets::Kind::Display);
    // The added monitor's bounds are exactly the rectangle given to add_monitor, in root
    // coordinates.
    EXPECT_EQ(cursor_bounds(TargetKind::Display, right->id), (TargetBounds{960, 0, 960, 1080}));
}

TEST(TargetsX11, WithoutAnXServerTheListFails) {
    const char* saved = getenv("DISPLAY");
    std::string keep = saved ? saved : "";
    // No server answers on display :9999, so the connection fails. DISPLAY is restored before any
    // assertion so that a failure cannot leave later tests pointed at it.
    setenv("DISPLAY", ":9999", 1);
    auto listing = list_capture_targets();
    setenv("DISPLAY", keep.c_str(), 1);
    ASSERT_FALSE(listing);
    EXPECT_EQ(err_str(listing.error()),
              "reading the displays and windows: cannot connect to the X server \":9999\": the connection failed");
    EXPECT_FALSE(cursor_bounds(TargetKind::Window, 1234));
}
