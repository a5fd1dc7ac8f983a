/*
 * Routes one page call to the registered command handler, and rejects it by name when no command
 * takes it.
 */
#include "ipc.hpp"

#include "../lib.hpp"

namespace velquin::shell {

void invoke(commands::App& app, commands::Call call) {
    if (handle_call(app, std::move(call))) return;
    call.reply.send(commands::Answer::reject("Command " + call.name + " not found"));
}

}  // namespace velquin::shell
