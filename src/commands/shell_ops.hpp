// The desktop shell's operations: the page's messages {"shell": NAME, ...}
// that act on windows, monitors, dialogs and the events between windows, as
// opposed to the backend's commands. A table names every operation with its
// request record, its answer type and whether it addresses an open window;
// `dispatch_shell` reads the request with the JSON engine, finds the window
// and hands the typed request to the desktop's `ShellOperations`, whose
// answer is written with the JSON engine too. The page's TypeScript view of
// the table is generated from it (`velquin-cli page-types`).
//
// Everything here runs on the window thread: the desktop calls
// `dispatch_shell` from its main loop, and every answer is sent there.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "../types/page_type.hpp"
#include "../types/shell_records.hpp"
#include "call.hpp"

namespace velquin::commands {

// Where one operation's answer goes, now or later; the first answer counts.
template <class A>
class OpReply {
public:
    explicit OpReply(Reply reply) : reply_(std::move(reply)) {}
    void answer(const A& value) const { reply_.send(Answer::value(value)); }
    void reject(std::string line) const { reply_.send(Answer::reject(std::move(line))); }

private:
    Reply reply_;
};

template <>
class OpReply<void> {
public:
    explicit OpReply(Reply reply) : reply_(std::move(reply)) {}
    void done() const { reply_.send(Answer::null()); }
    void reject(std::string line) const { reply_.send(Answer::reject(std::move(line))); }

private:
    Reply reply_;
};

// The desktop's side of the operations. `label` is the window the operation
// is for: the request's `label` or, without one, the window that sent it.
// For window operations the window is open (the dispatcher checked).
class ShellOperations {
public:
    virtual ~ShellOperations() = default;

    virtual bool has_window(const std::string& label) = 0;

    virtual void emit(const std::string& label, const EmitRequest&, OpReply<void>) = 0;
    virtual void log(const std::string& label, const LogRequest&, OpReply<void>) = 0;
    virtual void list_windows(const std::string& label, const NoRequest&, OpReply<std::vector<std::string>>) = 0;
    virtual void monitors(const std::string& label, const NoRequest&, OpReply<std::vector<Monitor>>) = 0;
    virtual void primary_monitor(const std::string& label, const NoRequest&, OpReply<std::optional<Monitor>>) = 0;
    virtual void open_dialog(const std::string& label, const OpenDialogRequest&, OpReply<OpenDialogChoice>) = 0;
    virtual void save_dialog(const std::string& label, const SaveDialogRequest&,
                             OpReply<std::optional<std::string>>) = 0;
    virtual void create_window(const std::string& label, const CreateWindowRequest&, OpReply<void>) = 0;

    virtual void inner_size(const std::string& label, const WindowRequest&, OpReply<PhysicalSize>) = 0;
    virtual void scale_factor(const std::string& label, const WindowRequest&, OpReply<int64_t>) = 0;
    virtual void set_size(const std::string& label, const WindowSizeRequest&, OpReply<void>) = 0;
    virtual void set_min_size(const std::string& label, const WindowSizeRequest&, OpReply<void>) = 0;
    virtual void set_position(const std::string& label, const WindowPositionRequest&, OpReply<void>) = 0;
    virtual void set_resizable(const std::string& label, const WindowResizableRequest&, OpReply<void>) = 0;
    virtual void center(const std::string& label, const WindowRequest&, OpReply<void>) = 0;
    virtual void minimize(const std::string& label, const WindowRequest&, OpReply<void>) = 0;
    virtual void unminimize(const std::string& label, const WindowRequest&, OpReply<void>) = 0;
    virtual void set_focus(const std::string& label, const WindowRequest&, OpReply<void>) = 0;
    virtual void close(const std::string& label, const WindowRequest&, OpReply<void>) = 0;
    virtual void start_dragging(const std::string& label, const WindowRequest&, OpReply<void>) = 0;
};

// Whether an operation needs the window it names to be open.
enum class Addresses { Anything, OpenWindow };

struct ShellOp {
    std::string_view name;
    Addresses addresses = Addresses::Anything;
    // The page's TypeScript for the request (inline) and the answer.
    std::string (*request_page)(const types::PageNames&);
    std::string (*answer_page)(const types::PageNames&);
    // Reads the request from the whole message and runs the operation.
    std::function<void(ShellOperations&, const std::string& sender, const json::Value& message, Reply)> run;
};

using ShellOpTable = std::vector<ShellOp>;

// The 20 operations of the desktop shell, in the order of the page's protocol.
const ShellOpTable& shell_op_table();

// Runs operation `op` of `message` (the page's whole message) sent by the
// window `sender`, answering through `reply`. An operation the table does
// not name is refused ("unknown shell operation NAME"), a request that does
// not read ("setSize: invalid type: ...") and a window that is not open
// ("window LABEL not found") too.
void dispatch_shell(const ShellOpTable& table, ShellOperations& ops, std::string_view op, const std::string& sender,
                    const json::Value& message, Reply reply);

namespace detail {

template <class R>
std::optional<std::string> request_label(const R& request) {
    if constexpr (requires { request.label; }) {
        return request.label;
    } else {
        return std::nullopt;
    }
}

}  // namespace detail

template <class R, class A>
ShellOp shell_op(std::string_view name, Addresses addresses,
                 void (ShellOperations::*method)(const std::string&, const R&, OpReply<A>)) {
    ShellOp o;
    o.name = name;
    o.addresses = addresses;
    o.request_page = &types::page_request_inline<R>;
    o.answer_page = &types::page_type<A>;
    o.run = [name, addresses, method](ShellOperations& ops, const std::string& sender, const json::Value& message,
                                      Reply reply) {
        auto request = json::read_value<R>(message);
        if (!request) {
            reply.send(Answer::reject(std::string(name) + ": " + request.error().text()));
            return;
        }
        const std::string label = detail::request_label(*request).value_or(sender);
        if (addresses == Addresses::OpenWindow && !ops.has_window(label)) {
            reply.send(Answer::reject("window " + label + " not found"));
            return;
        }
        (ops.*method)(label, *request, OpReply<A>(std::move(reply)));
    };
    return o;
}

}  // namespace velquin::commands
