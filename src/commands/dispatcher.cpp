/*
 * Carries out the routing declared in the header. A linear search matches the exact name. A
 * synchronous body runs and is answered on the calling thread, while an asynchronous one is
 * spawned as a task that answers when its body's task ends. Both paths catch every exception,
 * report it and turn it into a one-line rejection, so each found call gets one reply.
 */
#include "dispatcher.hpp"

#include "base/diagnostics.hpp"

namespace velquin::commands {

namespace {

const Command* find(const CommandTable& table, std::string_view name) {
    for (const auto& c : table) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

Answer panicked(std::string_view command) {
    std::string what = diagnostics::current_exception_text();
    diagnostics::report_panic("command " + std::string(command), what);
    return Answer::reject(panic_text(command, what));
}

Answer run_sync(const Command& cmd, App& app, const Request& request) {
    try {
        return cmd.run_sync(app, request);
    } catch (...) {
        return panicked(cmd.name);
    }
}

async::Task<void> run_async(const Command& cmd, App& app, Call call) {
    Answer answer;
    try {
        // The request moves into the body's task, but `call.reply` stays in this frame to send the
        // answer after the await.
        async::Task<Answer> task = cmd.run_async(app, std::move(call.request));
        answer = co_await std::move(task);
    } catch (...) {
        answer = panicked(cmd.name);
    }
    call.reply.send(std::move(answer));
}

}  // namespace

std::string panic_text(std::string_view command, std::string_view what) {
    std::string line = "command " + std::string(command) + " failed unexpectedly: ";
    // Line breaks become spaces so the answer stays one line: "bad\nthing" gives "...: bad thing".
    for (char c : what) line += (c == '\n' || c == '\r') ? ' ' : c;
    return line;
}

bool dispatch(const CommandTable& table, App& app, Call&& call) {
    const Command* cmd = find(table, call.name);
    if (!cmd) return false;
    if (cmd->runs == Runs::Sync) {
        call.reply.send(run_sync(*cmd, app, call.request));
    } else {
        async::spawn(run_async(*cmd, app, std::move(call)));
    }
    return true;
}

}  // namespace velquin::commands
