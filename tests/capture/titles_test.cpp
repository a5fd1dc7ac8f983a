// The recordable-window rules and the listing order over window lists and
// target lists given by the test.
#include <gtest/gtest.h>

#include "capture/targets.hpp"
#include "base/text.hpp"

using namespace velquin;
using namespace velquin::capture;
using vornax::ws::WindowListEntry;

namespace {

// Defaults make an entry that passes every rule: layer 0, a pid other than the one the tests call
// their own, full alpha and 400x300 bounds. Each test then changes one field.
WindowListEntry entry(double number, std::string owner, std::optional<std::string> name, double w = 400,
                      double h = 300) {
    WindowListEntry e;
    e.number = number;
    e.layer = 0;
    e.owner_pid = 4242;
    e.alpha = 1.0;
    e.owner_name = std::move(owner);
    e.name = std::move(name);
    e.bounds = WindowListEntry::Bounds{0, 0, w, h};
    return e;
}

}  // namespace

// Dropped entries: 5 (system owner), 7 (pid 99 is passed as the caller's own), 8 (alpha 0.01), 10
// (119 wide), 11 (non-zero layer), 12–14 (a missing layer, number or bounds) and 16 (nothing to
// show). Entry 9 is exactly 120x80 at alpha 0.011 and stays.
TEST(RecordableWindowTitles, FiltersAndTitles) {
    std::vector<WindowListEntry> list;
    list.push_back(entry(1, "Editor", "Notes"));
    list.push_back(entry(2, "Editor", "  "));
    list.push_back(entry(3, "Editor", "EDITOR"));
    list.push_back(entry(4, "", "Untitled"));
    list.push_back(entry(5, "dock", "x"));           // a system owner, any case
    list.push_back(entry(6, "Dockyard", "Ships"));   // names match whole
    auto own = entry(7, "Velquin", "Main");
    own.owner_pid = 99;
    list.push_back(own);
    auto faint = entry(8, "Faint", "a");
    faint.alpha = 0.01;
    list.push_back(faint);
    auto visible = entry(9, "Visible", "b", 120, 80);
    visible.alpha = 0.011;
    list.push_back(visible);
    list.push_back(entry(10, "Narrow", "c", 119, 500));
    auto layered = entry(11, "Layered", "d");
    layered.layer = 25;
    list.push_back(layered);
    auto unlayered = entry(12, "NoLayer", "e");
    unlayered.layer.reset();
    list.push_back(unlayered);
    auto nonumber = entry(13, "NoNumber", "f");
    nonumber.number.reset();
    list.push_back(nonumber);
    auto nobounds = entry(14, "NoBounds", "g");
    nobounds.bounds.reset();
    list.push_back(nobounds);
    list.push_back(entry(15, "  Spaced\xE2\x80\x83", "\xC2\xA0Tab\t"));  // Unicode blanks trimmed
    list.push_back(entry(16, "", ""));                                    // empty title: not stored
    list.push_back(entry(1, "Editor", "Later"));                          // a later entry replaces

    // The second argument is the process id whose windows are left out.
    auto titles = titles_from_window_list(list, 99);
    WindowTitles want = {
        {1, "Editor \xE2\x80\x94 Later"},
        {2, "Editor"},
        {3, "Editor"},
        {4, "Untitled"},
        {6, "Dockyard \xE2\x80\x94 Ships"},
        {9, "Visible \xE2\x80\x94 b"},
        {15, "Spaced \xE2\x80\x94 Tab"},
    };
    EXPECT_EQ(titles, want);
}

// Window numbers are clamped into the uint32 key range: -5 becomes key 0 and 1e12 becomes
// 4294967295.
TEST(RecordableWindowTitles, WindowNumberKeySaturates) {
    auto e = entry(-5, "A", "b");
    auto big = entry(1e12, "C", "d");
    auto titles = titles_from_window_list({e, big}, 1);
    EXPECT_EQ(titles.at(0), "A \xE2\x80\x94 b");
    EXPECT_EQ(titles.at(4294967295u), "C \xE2\x80\x94 d");
}

// Displays come first. Windows then take their titles from the map, sorted in lowercase byte
// order, so "Editor" (e) precedes "viewer" (v). Id 33 has no map entry and is dropped. Id 32 is
// dropped because its engine title is blank, even though the map names it.
TEST(Listing, DisplaysFirstThenTitlesInLowercaseOrder) {
    using vornax::targets::Kind;
    using vornax::targets::Target;
    std::vector<Target> targets = {
        {Kind::Window, 30, "ignored", 30},
        {Kind::Display, 2, "EXTERNAL MONITOR", 2},
        {Kind::Window, 31, "x", 31},
        {Kind::Display, 1, "Built-in Display", 1},
        {Kind::Window, 32, "   ", 32},   // blank engine title: never listed
        {Kind::Window, 33, "y", 33},     // not recordable: no entry in the map
        {Kind::Window, 34, "\xC3\x84pfel", 34},
    };
    WindowTitles titles = {{30, "viewer \xE2\x80\x94 A"},
                           {31, "Editor \xE2\x80\x94 B"},
                           {32, "Blank"},
                           {34, "\xC3\x84pfel"}};
    auto got = listing_from(targets, titles);
    std::vector<ListedTarget> want = {
        {1, TargetKind::Display, "Built-in Display"},
        {2, TargetKind::Display, "EXTERNAL MONITOR"},
        {31, TargetKind::Window, "Editor \xE2\x80\x94 B"},
        {30, TargetKind::Window, "viewer \xE2\x80\x94 A"},
        // "ä" (C3 A4) sorts after every ASCII letter.
        {34, TargetKind::Window, "\xC3\x84pfel"},
    };
    EXPECT_EQ(got, want);

    // Without a window list the engine's titles go through, blank ones removed.
    auto plain = listing_from(targets, std::nullopt);
    ASSERT_EQ(plain.size(), 6u);
    EXPECT_EQ(plain[2].title, "ignored");
    EXPECT_EQ(plain[5].title, "\xC3\x84pfel");
}

// trim removes multibyte blank characters at both ends, and whitespace only trims to empty.
// lowercase also lowers non-ASCII capitals. sanitize_utf8 turns an invalid byte into a three-byte
// replacement sequence. latin1_to_utf8 widens a byte above 0x7F to two bytes.
TEST(Text, TrimAndLowercase) {
    EXPECT_EQ(text::trim("\xE3\x80\x80 a b\xC2\x85"), "a b");
    EXPECT_EQ(text::trim(" \t\n"), "");
    EXPECT_EQ(text::lowercase("\xC3\x84" "BC\xCE\xA3"), "\xC3\xA4" "bc\xCF\x83");
    EXPECT_EQ(text::sanitize_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(text::latin1_to_utf8("caf\xE9"), "caf\xC3\xA9");
}
