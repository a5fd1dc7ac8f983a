/*
 * Builds the table of the desktop shell's operations once and dispatches a page message to the
 * entry with the matching name. Each entry, made by shell_op, reads the request, picks the window
 * and calls the ShellOperations method. Dispatch only finds the entry and refuses unknown names.
 */
#include "shell_ops.hpp"

namespace velquin::commands {

namespace {

ShellOpTable build() {
    using S = ShellOperations;
    // Operations marked Anything run without checking for an open window; OpenWindow ones are
    // refused with "window LABEL not found" first.
    constexpr auto any = Addresses::Anything;
    constexpr auto open = Addresses::OpenWindow;
    ShellOpTable t;
    // Events between windows and the page's log lines.
    t.push_back(shell_op("emit", any, &S::emit));
    t.push_back(shell_op("log", any, &S::log));
    // Windows.
    t.push_back(shell_op("listWindows", any, &S::list_windows));
    t.push_back(shell_op("createWindow", any, &S::create_window));
    t.push_back(shell_op("innerSize", open, &S::inner_size));
    t.push_back(shell_op("scaleFactor", open, &S::scale_factor));
    t.push_back(shell_op("setSize", open, &S::set_size));
    t.push_back(shell_op("setMinSize", open, &S::set_min_size));
    t.push_back(shell_op("setPosition", open, &S::set_position));
    t.push_back(shell_op("setResizable", open, &S::set_resizable));
    t.push_back(shell_op("center", open, &S::center));
    t.push_back(shell_op("minimize", open, &S::minimize));
    t.push_back(shell_op("unminimize", open, &S::unminimize));
    t.push_back(shell_op("setFocus", open, &S::set_focus));
    t.push_back(shell_op("close", open, &S::close));
    t.push_back(shell_op("startDragging", open, &S::start_dragging));
    // Monitors and dialogs.
    t.push_back(shell_op("monitors", any, &S::monitors));
    t.push_back(shell_op("primaryMonitor", any, &S::primary_monitor));
    t.push_back(shell_op("openDialog", any, &S::open_dialog));
    t.push_back(shell_op("saveDialog", any, &S::save_dialog));
    return t;
}

}  // namespace

const ShellOpTable& shell_op_table() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid even during static destruction.
    static const ShellOpTable* table = new ShellOpTable(build());
    return *table;
}

void dispatch_shell(const ShellOpTable& table, ShellOperations& ops, std::string_view op, const std::string& sender,
                    const json::Value& message, Reply reply) {
    // Linear search in table order; the first entry whose name matches runs and answers.
    for (const auto& o : table) {
        if (o.name == op) return o.run(ops, sender, message, std::move(reply));
    }
    reply.send(Answer::reject("unknown shell operation " + std::string(op)));
}

}  // namespace velquin::commands
