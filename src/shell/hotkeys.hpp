// System-wide keyboard shortcuts, as the desktop shell hands them to the
// command layer (`Shell::register_shortcut` and `unregister_all_shortcuts`).
// The X11 layer implements them (platform/linux/x11_hotkeys.hpp); the
// desktop program's start (app/main.cpp) makes the one the shell uses.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.hpp"

namespace velquin::shell {

class Hotkeys {
public:
    virtual ~Hotkeys() = default;
    // Drops every shortcut registered here.
    virtual void unregister_all() = 0;
    // Calls `on_press` (on the implementation's own thread) at each press of
    // the accelerator ("CmdOrCtrl+Shift+R"); fails when it cannot be read or
    // taken, for example "the shortcut is already taken by another program".
    virtual Status register_shortcut(std::string_view accelerator, std::function<void()> on_press) = 0;
};

}  // namespace velquin::shell
