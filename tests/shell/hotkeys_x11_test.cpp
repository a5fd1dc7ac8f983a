// Global hot keys as X11 key grabs, against a private X server: a press made
// with xdotool reaches the handler whatever the lock keys, a key another
// program holds is refused, dropping the registrations frees the keys, and a
// key held down (which the server auto-repeats) counts as one press.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "platform/linux/x11_hotkeys.hpp"

namespace velquin::platform::x11 {
namespace {

// Counts handler calls and waits for a given count.
struct Presses {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    std::function<void()> handler() {
        return [this] {
            std::lock_guard lock(m);
            ++count;
            cv.notify_all();
        };
    }
    bool wait_for(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return count >= n; });
    }
};

void key(const std::string& keys) {
    ASSERT_EQ(std::system(("xdotool key " + keys).c_str()), 0);
}

// Another program's attempt at the same grab: true when the key is free.
bool free_for_others(uint8_t keycode, uint16_t modifiers) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_generic_error_t* e = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool ok = e == nullptr;
    std::free(e);
    xcb_disconnect(c);
    return ok;
}

// The keycode whose plain keysym is "r", read from the server directly.
uint8_t keycode_of_r() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_setup_t* setup = xcb_get_setup(c);
    const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    uint8_t found = 0;
    if (map) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int i = 0; i < count && !found; ++i) {
            if (syms[i * map->keysyms_per_keycode] == 'r') found = static_cast<uint8_t>(setup->min_keycode + i);
        }
        std::free(map);
    }
    xcb_disconnect(c);
    return found;
}

TEST(Accelerators, ReadModifiersAndKeys) {
    struct Case {
        const char* text;
        uint32_t keysym;
        uint16_t modifiers;
    };
    const Case ok[] = {
        {"CmdOrCtrl+Shift+R", 'r', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT},
        {"Control+x", 'x', XCB_MOD_MASK_CONTROL},
        {"Alt+Super+F12", 0xffc9, XCB_MOD_MASK_1 | XCB_MOD_MASK_4},
        {"shift+7", '7', XCB_MOD_MASK_SHIFT},
    };
    for (const auto& c : ok) {
        auto a = parse_accelerator(c.text);
        ASSERT_TRUE(a.has_value()) << c.text;
        EXPECT_EQ(a->keysym, c.keysym) << c.text;
        EXPECT_EQ(a->modifiers, c.modifiers) << c.text;
    }
    const std::pair<const char*, const char*> bad[] = {
        {"Hyper+R", "invalid accelerator Hyper+R: unknown modifier \"hyper\""},
        {"Ctrl+", "invalid accelerator Ctrl+: no key"},
        {"Ctrl+F13", "invalid accelerator Ctrl+F13: unknown key \"f13\""},
        {"Ctrl+Enter", "invalid accelerator Ctrl+Enter: unknown key \"enter\""},
    };
    for (const auto& [text, why] : bad) {
        auto a = parse_accelerator(text);
        ASSERT_FALSE(a.has_value()) << text;
        EXPECT_EQ(err_str(a.error()), why);
    }
}

// What the server sends while keys are held and let go, in both of its ways
// of repeating, and which presses count.
TEST(KeyRepeats, OnlyTheFirstPressOfAHeldKeyCounts) {
    struct Event {
        bool press;
        uint8_t key;
        uint32_t time;
        bool counts;  // for presses
    };
    struct Case {
        const char* name;
        bool detectable;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"repeats without releases", true,
         {{true, 33, 1000, true}, {true, 33, 1660, false}, {true, 33, 1700, false}, {false, 33, 1720, false},
          {true, 33, 1900, true}}},
        {"repeats as release and press at one time", false,
         {{true, 33, 1000, true}, {false, 33, 1660, false}, {true, 33, 1660, false}, {false, 33, 1700, false},
          {true, 33, 1700, false}, {false, 33, 1750, false}, {true, 33, 1900, true}}},
        {"two keys held at once", true,
         {{true, 33, 1000, true}, {true, 27, 1010, true}, {true, 33, 1700, false}, {true, 27, 1701, false},
          {false, 27, 1720, false}, {true, 33, 1740, false}, {true, 27, 1800, true}}},
        {"a lost release does not silence the key", true,
         {{true, 33, 1000, true}, {true, 33, 1000 + 2500, true}}},
        {"the server's clock wraps", true,
         {{true, 33, 0xffffff00u, true}, {true, 33, 0x100u, false}}},
    };
    for (const auto& c : cases) {
        KeyRepeats repeats(c.detectable);
        int i = 0;
        for (const auto& e : c.events) {
            if (e.press) {
                EXPECT_EQ(repeats.pressed(e.key, e.time), e.counts) << c.name << ", event " << i;
            } else {
                repeats.released(e.key, e.time);
            }
            ++i;
        }
    }
}

TEST(GlobalHotkeys, PressesReachTheHandlerWithAndWithoutLockKeys) {
    GlobalHotkeys keys;
    Presses presses;
    ASSERT_TRUE(keys.register_shortcut("CmdOrCtrl+Shift+R", presses.handler()).has_value());
    key("ctrl+shift+r");
    ASSERT_TRUE(presses.wait_for(1));
    // Caps Lock on: the grab taken with Lock catches it too.
    key("Caps_Lock");
    key("ctrl+shift+r");
    key("Caps_Lock");
    ASSERT_TRUE(presses.wait_for(2));
}

TEST(GlobalHotkeys, AHeldKeyIsOnePressWhateverTheServerRepeats) {
    // The server repeats a held key (on by default; said again in case the
    // machine's X server was told otherwise): some 25 presses a second after
    // the repeat delay would each flip pause and resume.
    ASSERT_EQ(std::system("xset r on r rate 250 30"), 0);
    GlobalHotkeys keys;
    Presses presses;
    ASSERT_TRUE(keys.register_shortcut("CmdOrCtrl+Shift+P", presses.handler()).has_value());
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(std::system("xdotool keydown ctrl+shift+p"), 0);
        ASSERT_TRUE(presses.wait_for(round));
        // Well past the repeat delay: a dozen repeats reach the grab meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(std::system("xdotool keyup p keyup shift keyup ctrl"), 0);
        // A repeat still in flight would arrive about now.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::lock_guard lock(presses.m);
        EXPECT_EQ(presses.count, round) << "round " << round;
    }
    // A quick tap after the hold is a new press.
    key("ctrl+shift+p");
    ASSERT_TRUE(presses.wait_for(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard lock(presses.m);
    EXPECT_EQ(presses.count, 3);
}

TEST(GlobalHotkeys, AKeyHeldByAnotherProgramIsRefusedAndDroppingFreesOurs) {
    const uint8_t r = keycode_of_r();
    ASSERT_NE(r, 0);
    const uint16_t ctrl_shift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

    GlobalHotkeys keys;
    Presses presses;
    ASSERT_TRUE(keys.register_shortcut("CmdOrCtrl+Shift+R", presses.handler()).has_value());
    EXPECT_FALSE(free_for_others(r, ctrl_shift));
    keys.unregister_all();
    EXPECT_TRUE(free_for_others(r, ctrl_shift));
    EXPECT_TRUE(free_for_others(r, ctrl_shift | XCB_MOD_MASK_LOCK));

    // Another client holds Ctrl+Shift+R for as long as it is connected.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    std::free(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, ctrl_shift, r, XCB_GRAB_MODE_ASYNC,
                                                            XCB_GRAB_MODE_ASYNC)));
    auto refused = keys.register_shortcut("CmdOrCtrl+Shift+R", presses.handler());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(err_str(refused.error()), "the shortcut is already taken by another program");
    // Nothing half-taken stays behind: the lock-key variants are free again.
    xcb_disconnect(other);
    EXPECT_TRUE(free_for_others(r, ctrl_shift | XCB_MOD_MASK_LOCK));
    EXPECT_TRUE(keys.register_shortcut("CmdOrCtrl+Shift+R", presses.handler()).has_value());
}

}  // namespace
}  // namespace velquin::platform::x11
