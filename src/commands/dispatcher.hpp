// The command dispatcher: the one door from the page into the backend.
//
// A table names every command with its arguments (keys and types, in
// declared order) and its body. `dispatch` matches the whole name exactly;
// a synchronous command reads its arguments and runs on the calling (main)
// thread, an asynchronous one is handed whole to a task on the async runtime,
// which reads the arguments, runs the body (whose blocking work goes to the
// runtime's pool) and answers when it ends. Every handled call is answered
// exactly once; an exception escaping a body is reported as a panic and
// answered as one line of text, and later calls go on.
//
// Declaring a command (and, with `answers`, what it answers with):
//   answers<Project>(sync_command<std::string>("load_project", {"path"},
//       [](App& app, std::string path) -> Answer { ... }));
//   async_command<std::string, uint32_t>("audio_peaks", {"path", "buckets"},
//       [](App& app, std::string path, uint32_t buckets) -> async::Task<Answer> { ... });
// Async bodies take their parameters by value (they outlive the call).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "../async/runtime.hpp"
#include "../types/page_type.hpp"
#include "app.hpp"
#include "args.hpp"
#include "call.hpp"

namespace velquin::commands {

enum class Runs { Sync, Async };

// One argument as the page writes it: its key and its TypeScript type.
struct ArgDecl {
    std::string_view key;
    std::string (*page_type)(const types::PageNames& names);
};

template <class... A>
std::vector<ArgDecl> arg_decls(const ArgKeys<A...>& keys) {
    std::vector<ArgDecl> out;
    size_t i = 0;
    ((out.push_back({keys[i++], &types::page_type<A>})), ...);
    (void)i;
    return out;
}

struct Command {
    std::string_view name;
    Runs runs = Runs::Sync;
    std::vector<ArgDecl> args;  // empty for a raw command
    bool raw = false;           // takes the whole request instead of arguments
    // The TypeScript type of the value the command answers with; `null` for
    // a command that answers with nothing.
    std::string (*answer_page)(const types::PageNames& names) = &types::page_type<void>;
    // Reads the arguments and runs the body.
    std::function<Answer(App&, const Request&)> run_sync;
    std::function<async::Task<Answer>(App&, Request)> run_async;
};

// The table's declaration of what `c` answers with (its bodies write it).
template <class T>
Command answers(Command c) {
    c.answer_page = &types::page_type<T>;
    return c;
}

// A table and its commands must outlive every call dispatched through it.
using CommandTable = std::vector<Command>;

// The 40 commands of the program.
const CommandTable& command_table();

// Routes one call, taking it over when it handles it. Returns false, leaving
// the call untouched and unanswered, when the name is none of the table's;
// the shell then answers "Command NAME not found".
bool dispatch(const CommandTable& table, App& app, Call&& call);

// The answer of a body that threw: one line naming the command and the exception.
std::string panic_text(std::string_view command, std::string_view what);

namespace detail {

template <class... A, class Body>
async::Task<Answer> run_async_body(std::string_view name, ArgKeys<A...> keys, Body body, App& app,
                                   Request request) {
    auto args = read_args<A...>(name, request, keys);
    if (!args) co_return Answer::reject(std::move(args.error()));
    async::Task<Answer> task = std::apply(
        [&](auto&... a) { return body(app, std::move(a)...); }, *args);
    Answer answer = co_await std::move(task);
    co_return answer;
}

}  // namespace detail

template <class... A, class Body>
Command sync_command(std::string_view name, const ArgKeys<A...>& keys, Body body) {
    Command c;
    c.name = name;
    c.runs = Runs::Sync;
    c.args = arg_decls<A...>(keys);
    c.run_sync = [name, keys, body](App& app, const Request& request) -> Answer {
        auto args = read_args<A...>(name, request, keys);
        if (!args) return Answer::reject(std::move(args.error()));
        return std::apply([&](auto&... a) { return body(app, std::move(a)...); }, *args);
    };
    return c;
}

template <class... A, class Body>
Command async_command(std::string_view name, const ArgKeys<A...>& keys, Body body) {
    Command c;
    c.name = name;
    c.runs = Runs::Async;
    c.args = arg_decls<A...>(keys);
    c.run_async = [name, keys, body](App& app, Request request) -> async::Task<Answer> {
        return detail::run_async_body<A...>(name, keys, body, app, std::move(request));
    };
    return c;
}

// A synchronous command that takes the whole request (body and headers)
// instead of arguments by key.
template <class Body>
Command raw_command(std::string_view name, Body body) {
    Command c;
    c.name = name;
    c.runs = Runs::Sync;
    c.raw = true;
    c.run_sync = [body](App& app, const Request& request) -> Answer { return body(app, request); };
    return c;
}

}  // namespace velquin::commands
