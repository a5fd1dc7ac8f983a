#include "hotkeys.hpp"

#include <string>

#include "base/log.hpp"

namespace velquin::commands {

void apply_hotkeys(App& app, bool enabled) {
    // Every call starts from an empty set, so repeated calls never stack handlers.
    (void)app.shell.unregister_all_shortcuts();
    if (!enabled) return;
    for (const auto& key : kHotkeys) {
        shell::Shell* shell = &app.shell;
        std::string event(key.event);
        auto r = app.shell.register_shortcut(key.accelerator, [shell, event] { shell->emit_all(event, "null"); });
        if (!r) {
            log::warn("velquin_lib::commands",
                      "could not register hotkey " + std::string(key.accelerator) + ": " + err_str(r.error()));
        }
    }
}

}  // namespace velquin::commands
