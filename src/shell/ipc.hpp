// How a shell hands one call from the page to the program: through the
// registered command handler; a call that no command takes is rejected with
// "Command NAME not found", the name exactly as sent.
#pragma once

#include "../commands/app.hpp"
#include "../commands/call.hpp"

namespace velquin::shell {

void invoke(commands::App& app, commands::Call call);

}  // namespace velquin::shell
