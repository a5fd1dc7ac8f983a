// The cursor tracker end to end on a private X server, driven by xdotool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../support/x11_window.hpp"
#include "../support/xdo.hpp"
#include "capture/targets.hpp"
#include "cursor/tracker.hpp"
#include "base/fs_util.hpp"
#include "base/log.hpp"
#include "recorder/cursor_data_writer.hpp"

using namespace velquin;
using namespace velquin::testing;
namespace fs = std::filesystem;

namespace {

constexpr double kW = 1920.0;
constexpr double kH = 1080.0;

// The main display of the test's X server, as the recorder asks for it.
cursor::TrackerTarget whole_screen() {
    cursor::TrackerTarget t;
    auto display = vornax::ws::main_display();
    EXPECT_TRUE(display);
    t.id = display.value_or(0);
    t.bounds = capture::cursor_bounds(capture::TargetKind::Display, t.id);
    EXPECT_EQ(t.bounds, (cursor::AreaBounds{0, 0, kW, kH}));
    return t;
}

cursor::CursorTracker start(cursor::TrackerTarget target, std::shared_ptr<velquin::RecordingClock> clock) {
    auto tracker = cursor::CursorTracker::start(std::move(target), std::move(clock));
    EXPECT_TRUE(tracker);
    return std::move(*tracker);
}

// Writes the track as the recorder does and reads the file back.
CursorRecording through_file(const CursorRecording& rec) {
    char tmpl[] = "/tmp/velquin-tracker.XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/cursor.json";
    EXPECT_TRUE(recorder::write_cursor_data(path, rec));
    auto back = read_cursor_file(path);
    fs::remove_all(tmpl);
    EXPECT_TRUE(back);
    return back ? *back : CursorRecording{};
}

// Waits at least `ms`, and until the tracker has polled twice more, so that
// what the test just did on the X server has been seen: on a loaded machine
// the tracker's thread can sleep through a fixed pause.
void seen(const cursor::CursorTracker& tracker, int ms = 0) {
    const uint64_t from = tracker.polls();
    pause_ms(ms);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tracker.polls() < from + 2 && std::chrono::steady_clock::now() < deadline) pause_ms(2);
    ASSERT_GE(tracker.polls(), from + 2) << "the tracker stopped polling";
}

// A press held until the tracker saw it, and released until it saw that.
void held_click(const cursor::CursorTracker& tracker, int button = 1) {
    xdo({"mousedown", std::to_string(button)});
    seen(tracker, kHoldMs);
    xdo({"mouseup", std::to_string(button)});
    seen(tracker);
}

void held_key(const cursor::CursorTracker& tracker, const std::string& key) {
    xdo({"keydown", key});
    seen(tracker, kHoldMs);
    xdo({"keyup", key});
    seen(tracker);
}

bool has_sample_at(const CursorRecording& rec, double x, double y) {
    for (const auto& s : rec.samples) {
        if (s.x == x && s.y == y) return true;
    }
    return false;
}

}  // namespace

TEST(CursorTrackerX11, ScriptedSession) {
    auto clock = std::make_shared<velquin::RecordingClock>();
    xdo({"mousemove", "100", "100"});
    auto tracker = start(whole_screen(), clock);
    seen(tracker, 100);
    xdo({"mousemove", "960", "540"});
    seen(tracker, 100);
    held_click(tracker);
    seen(tracker, 100);
    // A drag from (300, 300) to (700, 500).
    xdo({"mousemove", "300", "300"});
    seen(tracker, 50);
    xdo({"mousedown", "1"});
    seen(tracker, kHoldMs);
    xdo({"mousemove", "700", "500"});
    seen(tracker, kHoldMs);
    xdo({"mouseup", "1"});
    seen(tracker, 100);
    xdo({"keydown", "shift"});
    seen(tracker, kHoldMs);
    xdo({"keydown", "a"});
    seen(tracker, kHoldMs);
    xdo({"keyup", "a"});
    seen(tracker, 30);
    xdo({"keyup", "shift"});
    seen(tracker, 100);
    xdo({"click", "5"});  // one wheel step down
    seen(tracker, 150);
    CursorRecording rec = through_file(tracker.stop());

    ASSERT_FALSE(rec.samples.empty());
    EXPECT_EQ(rec.samples.front().x, 100 / kW);
    EXPECT_TRUE(has_sample_at(rec, 0.5, 0.5));
    for (size_t i = 1; i < rec.samples.size(); ++i) EXPECT_GE(rec.samples[i].t_ms, rec.samples[i - 1].t_ms);

    ASSERT_EQ(rec.clicks.size(), 2u);
    const ClickEvent& click = rec.clicks[0];
    EXPECT_EQ(click.x, 0.5);
    EXPECT_EQ(click.y, 0.5);
    EXPECT_EQ(click.button, ClickButton::Left);
    EXPECT_FALSE(click.is_drag);
    EXPECT_FALSE(click.end_t_ms || click.end_x || click.end_y);
    const ClickEvent& drag = rec.clicks[1];
    EXPECT_EQ(drag.x, 300 / kW);
    EXPECT_EQ(drag.y, 300 / kH);
    EXPECT_TRUE(drag.is_drag);
    ASSERT_TRUE(drag.end_t_ms && drag.end_x && drag.end_y);
    EXPECT_GE(*drag.end_t_ms, drag.t_ms + 40);
    EXPECT_EQ(*drag.end_x, 700 / kW);
    EXPECT_EQ(*drag.end_y, 500 / kH);

    ASSERT_EQ(rec.keys.size(), 1u);
    EXPECT_EQ(rec.keys[0].key, "A");
    EXPECT_TRUE(rec.keys[0].shift);
    EXPECT_FALSE(rec.keys[0].ctrl || rec.keys[0].alt || rec.keys[0].meta);
    EXPECT_GT(rec.keys[0].t_ms, drag.t_ms);

    ASSERT_EQ(rec.scrolls.size(), 1u);
    EXPECT_EQ(rec.scrolls[0].dy, 1.0);
    EXPECT_EQ(rec.scrolls[0].dx, 0.0);
    EXPECT_EQ(rec.scrolls[0].x, 700 / kW);
    EXPECT_EQ(rec.scrolls[0].y, 500 / kH);
    EXPECT_GT(rec.scrolls[0].t_ms, rec.keys[0].t_ms);

    EXPECT_TRUE(rec.windows.empty());  // nothing but the root on this server
}

TEST(CursorTrackerX11, ARestingCursorKeepsTwoSamples) {
    xdo({"mousemove", "480", "270"});
    auto clock = std::make_shared<velquin::RecordingClock>();
    auto tracker = start(whole_screen(), clock);
    pause_ms(1200);
    CursorRecording rec = through_file(tracker.stop());
    ASSERT_EQ(rec.samples.size(), 2u);
    EXPECT_EQ(rec.samples[0].x, 0.25);
    EXPECT_EQ(rec.samples[0].y, 0.25);
    EXPECT_EQ(rec.samples[1].x, 0.25);
    EXPECT_EQ(rec.samples[1].y, 0.25);
    // The latest one moves forward every 250 ms of the rest.
    EXPECT_GE(rec.samples[1].t_ms, rec.samples[0].t_ms + 500);
    EXPECT_TRUE(rec.clicks.empty() && rec.keys.empty() && rec.scrolls.empty() && rec.windows.empty());
}

TEST(CursorTrackerX11, WithoutBoundsTheFileIsEmpty) {
    auto clock = std::make_shared<velquin::RecordingClock>();
    cursor::TrackerTarget target;
    auto tracker = start(target, clock);
    pause_ms(50);
    held_click();
    CursorRecording rec = tracker.stop();
    EXPECT_EQ(rec, CursorRecording{});
    // A zero-sized area counts as unknown: positions would not be numbers.
    target.bounds = cursor::AreaBounds{0, 0, 0, kH};
    auto zero = start(target, clock);
    pause_ms(50);
    EXPECT_EQ(zero.stop(), CursorRecording{});
}

TEST(CursorTrackerX11, InputDuringAPauseIsAbsent) {
    xdo({"mousemove", "192", "108"});
    auto clock = std::make_shared<velquin::RecordingClock>();
    auto tracker = start(whole_screen(), clock);
    pause_ms(100);
    clock->pause();
    const uint64_t paused_at = input::elapsed_ms(*clock);
    pause_ms(30);
    xdo({"mousemove", "960", "540"});
    pause_ms(30);
    held_click(tracker);
    held_key(tracker, "b");
    xdo({"click", "4"});
    pause_ms(30);
    xdo({"mousemove", "192", "108"});
    pause_ms(50);
    // A button still held when the pause ends is a new press after it.
    xdo({"mousedown", "3"});
    seen(tracker, 30);
    clock->resume();
    seen(tracker, kHoldMs);
    const uint64_t released_at = input::elapsed_ms(*clock);
    xdo({"mouseup", "3"});
    pause_ms(100);
    CursorRecording rec = through_file(tracker.stop());

    EXPECT_FALSE(has_sample_at(rec, 0.5, 0.5));
    EXPECT_TRUE(rec.keys.empty());
    EXPECT_TRUE(rec.scrolls.empty());
    ASSERT_EQ(rec.clicks.size(), 1u);
    EXPECT_EQ(rec.clicks[0].button, ClickButton::Right);
    EXPECT_EQ(rec.clicks[0].x, 0.1);
    // Recording time stood still during the pause: the press is seen at the
    // first tick after it, before the release (however late a busy machine
    // runs that tick).
    EXPECT_GE(rec.clicks[0].t_ms, paused_at);
    EXPECT_LE(rec.clicks[0].t_ms, released_at);
}

TEST(CursorTrackerX11, KeyNamesAndModifiers) {
    auto clock = std::make_shared<velquin::RecordingClock>();
    auto tracker = start(whole_screen(), clock);
    pause_ms(50);
    struct Case {
        std::string keysym;
        std::string name;
    } cases[] = {
        {"Return", "\u21B5"}, {"KP_Enter", "\u21B5"}, {"Escape", "Esc"},  {"1", "1"},
        {"9", "9"},           {"Insert", "Insert"},   {"Delete", "Del"},  {"BackSpace", "\u232B"},
        {"Tab", "\u21E5"},    {"Up", "\u2191"},       {"Left", "\u2190"}, {"F5", "F5"},
        {"Prior", "PageUp"},  {"space", "Space"},     {"grave", "`"},     {"backslash", "\\"},
        {"KP_Add", "NumpadAdd"}, {"z", "Z"},
    };
    for (const auto& c : cases) {
        held_key(tracker, c.keysym);
        pause_ms(20);
    }
    // Modifier groups, left and right hand; Caps Lock and modifiers alone
    // record nothing.
    held_key(tracker, "Caps_Lock");
    held_key(tracker, "Shift_R");
    for (const char* mod : {"ctrl", "Control_R", "alt", "super", "Shift_R"}) {
        xdo({"keydown", mod});
        seen(tracker, 30);
        held_key(tracker, "q");
        xdo({"keyup", mod});
        seen(tracker, 20);
    }
    CursorRecording rec = through_file(tracker.stop());

    const size_t n = std::size(cases);
    ASSERT_EQ(rec.keys.size(), n + 5);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(rec.keys[i].key, cases[i].name) << cases[i].keysym;
        EXPECT_FALSE(rec.keys[i].shift || rec.keys[i].ctrl || rec.keys[i].alt || rec.keys[i].meta) << cases[i].keysym;
    }
    struct Mods {
        bool shift, ctrl, alt, meta;
    } mods[] = {{false, true, false, false},
                {false, true, false, false},
                {false, false, true, false},
                {false, false, false, true},
                {true, false, false, false}};
    for (size_t i = 0; i < 5; ++i) {
        const KeyEvent& k = rec.keys[n + i];
        EXPECT_EQ(k.key, "Q");
        EXPECT_EQ(k.shift, mods[i].shift) << i;
        EXPECT_EQ(k.ctrl, mods[i].ctrl) << i;
        EXPECT_EQ(k.alt, mods[i].alt) << i;
        EXPECT_EQ(k.meta, mods[i].meta) << i;
    }
}

TEST(CursorTrackerX11, WindowSamplesFollowTheFrontWindow) {
    TestWindow app({.x = 96, .y = 108, .w = 480, .h = 270, .pid = std::nullopt});
    auto clock = std::make_shared<velquin::RecordingClock>();
    auto tracker = start(whole_screen(), clock);
    pause_ms(300);
    xdo({"windowmove", app.id_text(), "960", "540"});
    pause_ms(400);
    {
        // Windows that are never sampled, each in front of the application's.
        TestWindow own({.x = 0, .y = 0, .w = 800, .h = 600, .pid = static_cast<uint32_t>(getpid()), .override_redirect = false});
        TestWindow small({.x = 0, .y = 0, .w = 63, .h = 600, .pid = 1, .override_redirect = false});
        TestWindow menu({.x = 0, .y = 0, .w = 300, .h = 300, .pid = std::nullopt, .override_redirect = true});
        pause_ms(600);
    }
    CursorRecording rec = through_file(tracker.stop());

    ASSERT_GE(rec.windows.size(), 2u);
    const WindowSample& first = rec.windows.front();
    EXPECT_EQ(first.x, 0.05);
    EXPECT_EQ(first.y, 0.1);
    EXPECT_EQ(first.w, 0.25);
    EXPECT_EQ(first.h, 0.25);
    const WindowSample& moved = rec.windows[1];
    EXPECT_EQ(moved.x, 0.5);
    EXPECT_EQ(moved.y, 0.5);
    EXPECT_EQ(moved.w, 0.25);
    EXPECT_GT(moved.t_ms, first.t_ms);
    for (const auto& w : rec.windows) {
        EXPECT_EQ(w.w, 0.25) << "a window that must not be sampled was";
    }
}

TEST(CursorTrackerX11, AWindowTargetFollowsItsWindow) {
    auto app = std::make_unique<TestWindow>(WindowSpec{.x = 200, .y = 100, .w = 400, .h = 300, .pid = std::nullopt});
    auto clock = std::make_shared<velquin::RecordingClock>();
    cursor::TrackerTarget target;
    target.is_window = true;
    target.id = app->id();
    target.bounds = capture::cursor_bounds(capture::TargetKind::Window, target.id);
    ASSERT_EQ(target.bounds, (cursor::AreaBounds{200, 100, 400, 300}));
    xdo({"mousemove", "400", "250"});
    auto tracker = start(target, clock);
    pause_ms(100);
    xdo({"windowmove", app->id_text(), "1000", "600"});
    pause_ms(350);
    xdo({"mousemove", "1300", "675"});
    pause_ms(100);
    // A window that is gone keeps its last bounds.
    app.reset();
    pause_ms(350);
    xdo({"mousemove", "1100", "750"});
    pause_ms(100);
    xdo({"mousemove", "100", "50"});  // outside: the nearest edge
    pause_ms(100);
    CursorRecording rec = through_file(tracker.stop());
    ASSERT_GE(rec.samples.size(), 4u);
    EXPECT_EQ(rec.samples.front().x, 0.5);
    EXPECT_EQ(rec.samples.front().y, 0.5);
    EXPECT_TRUE(has_sample_at(rec, 0.75, 0.25));
    EXPECT_TRUE(has_sample_at(rec, 0.25, 0.5));
    EXPECT_EQ(rec.samples.back().x, 0.0);
    EXPECT_EQ(rec.samples.back().y, 0.0);
}

namespace {

// Keeps every warning that reaches the process-wide log.
class WarningSink final : public log::Sink {
public:
    bool enabled(log::Level level, std::string_view) const override { return level <= log::Level::Warn; }
    void log(const log::Record& r) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(r.target) + " " + std::string(r.message));
    }
    void flush() override {}
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace

TEST(CursorTrackerX11, WithoutADisplayItWarnsAndRecordsNothing) {
    static WarningSink sink;
    ASSERT_TRUE(log::set_sink(sink));
    log::set_max_level(log::LevelFilter::Info);
    cursor::TrackerTarget target = whole_screen();
    setenv("DISPLAY", ":9999", 1);
    auto clock = std::make_shared<velquin::RecordingClock>();
    auto tracker = start(target, clock);
    pause_ms(50);
    CursorRecording rec = tracker.stop();
    EXPECT_EQ(rec, CursorRecording{});
    EXPECT_EQ(sink.lines(),
              (std::vector<std::string>{
                  "velquin_lib::cursor no pollable input device (no X server?); recording cursor positions only",
                  "velquin_lib::input scroll listener unavailable; recording without scroll events"}));
}
