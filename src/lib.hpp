// Start-up of the program: the handler of command calls that the shell
// registers, and the setup hook that the shell runs once when its event loop
// is ready and the main window exists.
#pragma once

#include "commands/app.hpp"
#include "commands/call.hpp"

namespace velquin {

// The command dispatcher over the program's 40 commands. Returns false, with
// the call untouched, when the name is not a command.
bool handle_call(commands::App& app, commands::Call&& call);

// Applies the saved settings (diagnostics log, global hot keys), writes the
// built-in wallpapers and starts the media server, in this order, then
// registers the media server's state (empty when it did not start). Never
// fails: a folder that cannot be resolved skips its step silently, other
// failures log a warning.
void setup_hook(commands::App& app);

}  // namespace velquin
