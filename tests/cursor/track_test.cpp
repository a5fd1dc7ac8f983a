// The track rules over polled input, without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cursor/track.hpp"

using namespace velquin;
using velquin::cursor::TrackBuilder;

namespace {

input::KeySet keys_of(std::initializer_list<std::string_view> names) {
    input::KeySet set;
    const auto& table = input::key_table();
    for (auto name : names) {
        bool found = false;
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].name == name) {
                set.set(i);
                found = true;
                break;
            }
        }
        EXPECT_TRUE(found) << name;
    }
    return set;
}

size_t modifier_index(input::KeyRole role, input::KeySide side) {
    const auto& table = input::key_table();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].role == role && table[i].side == side) return i;
    }
    ADD_FAILURE() << "no such modifier";
    return 0;
}

constexpr std::array<bool, 3> kNone{false, false, false};
constexpr std::array<bool, 3> kLeft{true, false, false};

}  // namespace

TEST(KeyTable, HoldsEveryKeyInItsOrder) {
    const auto& t = input::key_table();
    ASSERT_EQ(t.size(), 107u);
    EXPECT_EQ(t[0].name, "0");
    EXPECT_EQ(t[10].name, "A");
    EXPECT_EQ(t[35].name, "Z");
    EXPECT_EQ(t[36].name, "F1");
    EXPECT_EQ(t[55].name, "F20");
    EXPECT_EQ(t[56].name, "Numpad0");
    EXPECT_EQ(t[71].name, "\u21B5");  // keypad Enter
    EXPECT_EQ(t[73].name, "Esc");
    EXPECT_EQ(t[74].name, "Space");
    EXPECT_EQ(t[82].name, "\u21B5");  // Return
    EXPECT_EQ(t[88].role, input::KeyRole::CapsLock);
    EXPECT_EQ(t[94].name, "Insert");
    EXPECT_EQ(t[95].name, "Del");
    EXPECT_EQ(t[96].name, "`");
    EXPECT_EQ(t[101].name, "\\");
    EXPECT_EQ(t[106].name, "/");
    size_t modifiers = 0;
    for (const auto& k : t) {
        if (k.role == input::KeyRole::Key) {
            EXPECT_FALSE(k.name.empty());
        } else {
            EXPECT_TRUE(k.name.empty());
            ++modifiers;
        }
    }
    EXPECT_EQ(modifiers, 8u);  // seven modifiers and Caps Lock
}

TEST(AreaFraction, ClampsToTheEdgesAndMapsTheCentre) {
    cursor::AreaBounds area{100, 50, 800, 600};
    struct Case {
        double px, py, x, y;
    } cases[] = {
        {500, 350, 0.5, 0.5}, {100, 50, 0, 0}, {900, 650, 1, 1}, {-40, 2000, 0, 1},
        {5000, -5, 1, 0},     {std::numeric_limits<double>::quiet_NaN(), 350, 0, 0.5},
    };
    for (const auto& c : cases) {
        auto [x, y] = cursor::area_fraction(c.px, c.py, area);
        EXPECT_DOUBLE_EQ(x, c.x) << c.px;
        EXPECT_DOUBLE_EQ(y, c.y) << c.py;
    }
    // A window partly outside the area keeps its values outside 0..1.
    auto r = cursor::area_rect({-100, 500, 1600, 300}, area);
    EXPECT_DOUBLE_EQ(r.x, -0.25);
    EXPECT_DOUBLE_EQ(r.y, 0.75);
    EXPECT_DOUBLE_EQ(r.w, 2.0);
    EXPECT_DOUBLE_EQ(r.h, 0.5);
}

TEST(FrontWindow, SkipsOwnSpecialAndSmallWindows) {
    using input::WindowEntry;
    input::ScreenRect big{10, 20, 400, 300};
    std::vector<WindowEntry> list = {
        {true, 42u, big},                            // this program's own
        {false, 7u, big},                            // a panel or menu
        {true, 7u, input::ScreenRect{0, 0, 63, 500}},  // too narrow
        {true, 7u, input::ScreenRect{0, 0, 500, 63}},  // too low
        {true, 7u, std::nullopt},                    // no bounds
        {true, std::nullopt, input::ScreenRect{1, 2, 64, 64}},  // no owner: taken
        {true, 9u, big},
    };
    auto w = cursor::front_window(list, 42);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, (input::ScreenRect{1, 2, 64, 64}));
    EXPECT_FALSE(cursor::front_window({list[0], list[1]}, 42));
    EXPECT_FALSE(cursor::front_window({}, 42));
}

TEST(Samples, ARestingCursorKeepsItsFirstAndLatestSample) {
    TrackBuilder b;
    uint64_t t = 0;
    // Moving for 100 ms, then resting for 10 s.
    for (int i = 0; i <= 12; ++i, t += 8) b.position(t, 0.1 + i * 0.01, 0.2);
    const size_t moving = b.recording().samples.size();
    EXPECT_EQ(moving, 13u);
    for (; t <= 10'100; t += 8) b.position(t, 0.5, 0.5);
    const auto& s = b.recording().samples;
    ASSERT_EQ(s.size(), moving + 2);
    EXPECT_EQ(s[moving].t_ms, 104u);  // the first sample at rest
    EXPECT_EQ(s[moving].x, 0.5);
    EXPECT_EQ(s.back().x, 0.5);
    EXPECT_GE(s.back().t_ms, 10'100u - 250);  // the latest heartbeat
}

TEST(Samples, SmallMovesAndHeartbeat) {
    TrackBuilder b;
    b.position(0, 0.5, 0.5);
    b.position(8, 0.5 + 0.5e-4, 0.5);  // within 1e-4: dropped
    b.position(16, 0.5, 0.5 + 2e-4);   // moved: kept
    b.position(24, 0.5, 0.5 + 2e-4);
    b.position(265, 0.5, 0.5 + 2e-4);  // 249 ms later: not yet
    b.position(266, 0.5, 0.5 + 2e-4);  // 250 ms: heartbeat
    const auto& s = b.recording().samples;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].t_ms, 0u);
    EXPECT_EQ(s[1].t_ms, 16u);
    EXPECT_EQ(s[2].t_ms, 266u);
    // The next heartbeat replaces the latest one of the run.
    b.position(516, 0.5, 0.5 + 2e-4);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[2].t_ms, 516u);
}

TEST(Clicks, PressAndReleaseDistanceDecidesDrag) {
    struct Case {
        double dx;
        bool drag;
    } cases[] = {{0.005, false}, {0.0079, false}, {0.01, true}, {0.3, true}};
    for (const auto& c : cases) {
        TrackBuilder b;
        b.buttons(0, 0.2, 0.2, kNone);
        b.buttons(8, 0.2, 0.2, kLeft);
        b.buttons(16, 0.2 + c.dx / 2, 0.2, kLeft);
        b.buttons(120, 0.2 + c.dx, 0.2, kNone);
        const auto& clicks = b.recording().clicks;
        ASSERT_EQ(clicks.size(), 1u) << c.dx;
        const ClickEvent& k = clicks[0];
        EXPECT_EQ(k.t_ms, 8u);
        EXPECT_EQ(k.x, 0.2);
        EXPECT_EQ(k.button, ClickButton::Left);
        EXPECT_EQ(k.is_drag, c.drag) << c.dx;
        if (c.drag) {
            EXPECT_EQ(k.end_t_ms, 120u);
            EXPECT_EQ(k.end_x, 0.2 + c.dx);
            EXPECT_EQ(k.end_y, 0.2);
        } else {
            EXPECT_FALSE(k.end_t_ms || k.end_x || k.end_y);
        }
    }
}

TEST(Clicks, EachButtonOnItsOwn) {
    TrackBuilder b;
    b.buttons(0, 0.1, 0.1, {true, false, false});
    b.buttons(8, 0.1, 0.1, {true, true, false});
    b.buttons(16, 0.5, 0.5, {false, true, true});  // left released far: drag
    b.buttons(24, 0.5, 0.5, {false, false, false});
    const auto& c = b.recording().clicks;
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].button, ClickButton::Left);
    EXPECT_TRUE(c[0].is_drag);
    EXPECT_EQ(c[1].button, ClickButton::Right);
    EXPECT_TRUE(c[1].is_drag);  // pressed at 0.1, released at 0.5
    EXPECT_EQ(c[2].button, ClickButton::Middle);
    EXPECT_FALSE(c[2].is_drag);
    EXPECT_EQ(c[2].t_ms, 16u);
}

TEST(Clicks, AButtonHeldThroughAPauseIsANewPress) {
    TrackBuilder b;
    b.buttons(0, 0.1, 0.1, kLeft);
    b.forget_held();  // paused ticks
    b.forget_held();
    b.buttons(50, 0.9, 0.9, kLeft);   // first tick after the pause
    b.buttons(58, 0.9, 0.9, kNone);
    const auto& c = b.recording().clicks;
    ASSERT_EQ(c.size(), 2u);
    EXPECT_FALSE(c[0].is_drag);  // its release happened after the pause ended
    EXPECT_EQ(c[1].t_ms, 50u);
    EXPECT_FALSE(c[1].is_drag);
}

TEST(Keys, EdgesModifiersAndOrder) {
    TrackBuilder b;
    input::KeySet shift;
    shift.set(modifier_index(input::KeyRole::Shift, input::KeySide::Left));
    // Holding A for a second: one event.
    for (uint64_t t = 0; t < 1000; t += 8) b.keys(t, keys_of({"A"}));
    b.keys(1000, {});
    // Shift alone: nothing; then A with Shift held.
    b.keys(1100, shift);
    b.keys(1108, shift | keys_of({"A"}));
    b.keys(1116, {});
    // Two keys within one tick: table order, same time.
    b.keys(1200, keys_of({"Z", "3", "\u2191"}));
    b.keys(1208, {});
    // Caps Lock is never recorded; right-hand modifiers count for their group.
    input::KeySet caps;
    caps.set(modifier_index(input::KeyRole::CapsLock, input::KeySide::None));
    b.keys(1300, caps);
    input::KeySet mods;
    mods.set(modifier_index(input::KeyRole::Control, input::KeySide::Right));
    mods.set(modifier_index(input::KeyRole::Alt, input::KeySide::Right));
    mods.set(modifier_index(input::KeyRole::Meta, input::KeySide::Left));
    b.keys(1400, mods | keys_of({"Esc"}));

    const auto& k = b.recording().keys;
    ASSERT_EQ(k.size(), 6u);
    EXPECT_EQ(k[0], (KeyEvent{0, "A", false, false, false, false}));
    EXPECT_EQ(k[1], (KeyEvent{1108, "A", true, false, false, false}));
    EXPECT_EQ(k[2], (KeyEvent{1200, "3", false, false, false, false}));
    EXPECT_EQ(k[3], (KeyEvent{1200, "Z", false, false, false, false}));
    EXPECT_EQ(k[4], (KeyEvent{1200, "\u2191", false, false, false, false}));
    EXPECT_EQ(k[5], (KeyEvent{1400, "Esc", false, true, true, true}));
}

TEST(Keys, AKeyHeldThroughAPauseIsANewPress) {
    TrackBuilder b;
    b.keys(0, keys_of({"Space"}));
    b.forget_held();
    b.keys(40, keys_of({"Space"}));
    ASSERT_EQ(b.recording().keys.size(), 2u);
    EXPECT_EQ(b.recording().keys[1].t_ms, 40u);
}

TEST(Scrolls, TakeTheTickPositionAndTheirOwnTimes) {
    TrackBuilder b;
    b.scrolls({{100, 0, 1}, {103, -0.5, 0}}, 0.25, 0.75);
    b.scrolls({}, 0.5, 0.5);
    const auto& s = b.recording().scrolls;
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], (ScrollEvent{100, 0.25, 0.75, 0, 1}));
    EXPECT_EQ(s[1], (ScrollEvent{103, 0.25, 0.75, -0.5, 0}));
}

TEST(Windows, ListingEvery250msAndSamplesOnChangeOrHeartbeat) {
    TrackBuilder b;
    EXPECT_TRUE(b.window_listing_due(0));
    EXPECT_FALSE(b.window_listing_due(8));
    EXPECT_FALSE(b.window_listing_due(249));
    EXPECT_TRUE(b.window_listing_due(250));
    EXPECT_FALSE(b.window_listing_due(499));

    input::ScreenRect r{0.1, 0.1, 0.5, 0.5};
    b.window(0, r);
    b.window(250, {0.1 + 0.0009, 0.1, 0.5, 0.5});  // within 0.001: dropped
    b.window(500, {0.1, 0.1, 0.5, 0.5 + 0.002});   // resized: kept
    b.window(750, {0.1, 0.1, 0.5, 0.502});
    b.window(2499, {0.1, 0.1, 0.5, 0.502});        // 1999 ms: not yet
    b.window(2500, {0.1, 0.1, 0.5, 0.502});        // 2000 ms: heartbeat
    const auto& w = b.recording().windows;
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].t_ms, 0u);
    EXPECT_EQ(w[1].t_ms, 500u);
    EXPECT_EQ(w[2].t_ms, 2500u);
}
