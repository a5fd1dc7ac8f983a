// The three global recording hot keys. Each press is sent to every window as
// an event without data; the page decides what it means. Main thread.
#pragma once

#include <string_view>

#include "app.hpp"

namespace velquin::commands {

struct Hotkey {
    std::string_view accelerator;
    std::string_view event;
};

// In registration order.
inline constexpr Hotkey kHotkeys[] = {
    {"CmdOrCtrl+Shift+R", "hotkey://record"},
    {"CmdOrCtrl+Shift+P", "hotkey://pause"},
    {"CmdOrCtrl+Shift+X", "hotkey://cancel"},
};

// Drops every shortcut of the program, then registers the three again when
// `enabled`. A shortcut that cannot be registered logs a warning and the
// others still are; nothing is reported back.
void apply_hotkeys(App& app, bool enabled);

}  // namespace velquin::commands
