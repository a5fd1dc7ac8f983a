// System-wide keyboard shortcuts on X11: each accelerator is a passive key
// grab on the root window, taken on a connection of its own whose thread
// "hotkeys" waits for the presses and calls the handlers.
//
// Accelerators: modifiers, then one key, joined by "+". "CmdOrCtrl",
// "CommandOrControl", "Ctrl" and "Control" are the Control key; "Shift";
// "Alt" and "Option" are Mod1; "Super" and "Meta" are Mod4. Keys: a letter,
// a digit, or F1..F12 (case ignored). Each grab is taken four times, with
// and without Num Lock and Caps Lock, so the lock keys do not matter.
//
// Thread-safe; handlers run on the "hotkeys" thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"

namespace velquin::platform::x11 {

// An accelerator read into an X keysym and a modifier mask.
struct Accelerator {
    uint32_t keysym = 0;
    uint16_t modifiers = 0;
};
// Fails with "invalid accelerator <text>: <why>".
Result<Accelerator> parse_accelerator(std::string_view text);

class GlobalHotkeys {
public:
    GlobalHotkeys();
    ~GlobalHotkeys();
    GlobalHotkeys(const GlobalHotkeys&) = delete;
    GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

    // Drops every grab taken here.
    void unregister_all();
    // Grabs the accelerator; fails when it cannot be read, there is no
    // display, the key is not on the keyboard, or another program holds it
    // ("the shortcut is already taken by another program").
    Status register_shortcut(std::string_view accelerator, std::function<void()> on_press);

private:
    struct Grab {
        uint8_t keycode = 0;
        uint16_t modifiers = 0;
        std::function<void()> on_press;
    };
    struct Conn;

    Status connect();
    void listen();

    std::mutex mutex_;
    std::unique_ptr<Conn> conn_;
    std::vector<Grab> grabs_;
    std::thread thread_;
};

}  // namespace velquin::platform::x11
