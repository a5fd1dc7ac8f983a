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
// A key held down is one press: the server's repeats of it call no handler.
//
// Thread-safe; handlers run on the "hotkeys" thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/thread.hpp"
#include "shell/hotkeys.hpp"

namespace velquin::platform::x11 {

// An accelerator read into an X keysym and a modifier mask.
struct Accelerator {
    uint32_t keysym = 0;
    uint16_t modifiers = 0;
};
// Fails with "invalid accelerator <text>: <why>".
Result<Accelerator> parse_accelerator(std::string_view text);

// Tells a key's first press from the server's repeats of it while it is
// held. `detectable`: the server sends no release between repeats (XKB's
// detectable auto-repeat); otherwise each repeat comes as a release and a
// press with the same time stamp. Times are the server's milliseconds.
class KeyRepeats {
public:
    explicit KeyRepeats(bool detectable) : detectable_(detectable) {}
    // True for a new press, false for a repeat of a held key.
    bool pressed(uint8_t keycode, uint32_t time);
    void released(uint8_t keycode, uint32_t time);

private:
    struct Key {
        bool down = false;
        bool released = false;
        uint32_t last = 0;
        uint32_t release_time = 0;
    };
    bool detectable_;
    std::array<Key, 256> keys_{};
};

// The desktop shell's hot keys (shell/hotkeys.hpp) on X11.
class GlobalHotkeys final : public shell::Hotkeys {
public:
    GlobalHotkeys();
    ~GlobalHotkeys() override;
    GlobalHotkeys(const GlobalHotkeys&) = delete;
    GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

    // Drops every grab taken here.
    void unregister_all() override;
    // Grabs the accelerator; fails when it cannot be read, there is no
    // display, the key is not on the keyboard, another program holds it
    // ("the shortcut is already taken by another program"), or the thread
    // "hotkeys" cannot start.
    Status register_shortcut(std::string_view accelerator, std::function<void()> on_press) override;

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
    Thread thread_;
};

}  // namespace velquin::platform::x11
