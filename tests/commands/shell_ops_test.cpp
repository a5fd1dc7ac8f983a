// The shell's operation table: every operation of the page's protocol is in
// it and reaches its own handler with its typed request; a request that does
// not read, an unknown operation or a window that is not open is refused with
// one clear line, the handler never called; answers are the protocol's JSON.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/shell_ops.hpp"
#include "json/value.hpp"
#include "types/shell_records.hpp"

namespace velquin {
namespace {

using commands::Answer;
using commands::OpReply;

// Records which handler ran, for which window, and answers with fixed values.
class FakeShell final : public commands::ShellOperations {
public:
    // Each handler appends "handler label", e.g. "create_window region"; tests compare this list
    // to prove that exactly one handler ran, and for which window.
    std::vector<std::string> calls;  // "handler label"
    // The labels has_window accepts; any other label, such as "nope" or "region", makes window
    // operations refuse with "window … not found".
    std::set<std::string> open = {"main", "controls"};
    // The last typed request each handler received, inspected by RequestsArriveTyped; set_size and
    // set_min_size both write last_size.
    EmitRequest last_emit;
    LogRequest last_log;
    CreateWindowRequest last_create;
    WindowSizeRequest last_size;
    OpenDialogRequest last_open;

    // The refusal cases "window nope not found" and "window region not found" rely on this
    // returning false, with no handler recorded.
    bool has_window(const std::string& label) override { return open.contains(label); }

    // Stores the typed request, then ran() records the call and answers with no value, which
    // reaches the page as "null".
    void emit(const std::string& l, const EmitRequest& r, OpReply<void> a) override {
        last_emit = r;
        ran("emit", l, a);
    }
    void log(const std::string& l, const LogRequest& r, OpReply<void> a) override {
        last_log = r;
        ran("log", l, a);
    }
    void list_windows(const std::string& l, const NoRequest&, OpReply<std::vector<std::string>> a) override {
        calls.push_back("list_windows " + l);
        a.answer({"main", "controls"});
    }
    void monitors(const std::string& l, const NoRequest&, OpReply<std::vector<Monitor>> a) override {
        calls.push_back("monitors " + l);
        a.answer({monitor()});
    }
    void primary_monitor(const std::string& l, const NoRequest&, OpReply<std::optional<Monitor>> a) override {
        calls.push_back("primary_monitor " + l);
        // An empty optional answer is serialized as "null".
        a.answer(std::nullopt);
    }
    void open_dialog(const std::string& l, const OpenDialogRequest& r, OpReply<OpenDialogChoice> a) override {
        last_open = r;
        calls.push_back("open_dialog " + l);
        // Echoes the request's multiple flag so the answer's shape follows it; the path with a
        // space and quotes checks JSON escaping as "/a b/\"c\".mp4".
        a.answer(OpenDialogChoice{r.options.multiple, std::vector<std::string>{"/a b/\"c\".mp4", "/d"}});
    }
    void save_dialog(const std::string& l, const SaveDialogRequest&, OpReply<std::optional<std::string>> a) override {
        calls.push_back("save_dialog " + l);
        a.answer(std::nullopt);
    }
    void create_window(const std::string& l, const CreateWindowRequest& r, OpReply<void> a) override {
        last_create = r;
        ran("create_window", l, a);
    }
    void inner_size(const std::string& l, const WindowRequest&, OpReply<PhysicalSize> a) override {
        calls.push_back("inner_size " + l);
        // Expected on the page as {"width":2560,"height":1640}.
        a.answer(PhysicalSize{2560, 1640});
    }
    void scale_factor(const std::string& l, const WindowRequest&, OpReply<int64_t> a) override {
        calls.push_back("scale_factor " + l);
        a.answer(2);
    }
    void set_size(const std::string& l, const WindowSizeRequest& r, OpReply<void> a) override {
        last_size = r;
        ran("set_size", l, a);
    }
    void set_min_size(const std::string& l, const WindowSizeRequest& r, OpReply<void> a) override {
        last_size = r;
        ran("set_min_size", l, a);
    }
    void set_position(const std::string& l, const WindowPositionRequest&, OpReply<void> a) override {
        ran("set_position", l, a);
    }
    void set_resizable(const std::string& l, const WindowResizableRequest&, OpReply<void> a) override {
        ran("set_resizable", l, a);
    }
    void center(const std::string& l, const WindowRequest&, OpReply<void> a) override { ran("center", l, a); }
    void minimize(const std::string& l, const WindowRequest&, OpReply<void> a) override { ran("minimize", l, a); }
    void unminimize(const std::string& l, const WindowRequest&, OpReply<void> a) override {
        ran("unminimize", l, a);
    }
    void set_focus(const std::string& l, const WindowRequest&, OpReply<void> a) override { ran("set_focus", l, a); }
    void close(const std::string& l, const WindowRequest&, OpReply<void> a) override { ran("close", l, a); }
    void start_dragging(const std::string& l, const WindowRequest&, OpReply<void> a) override {
        ran("start_dragging", l, a);
    }

    // The fixed monitor sits left of the origin, so negative coordinates must serialize signed;
    // name is left unset and appears as "name":null.
    static Monitor monitor() {
        Monitor m;
        m.scale_factor = 2;
        m.position = {-2880, 0};
        m.size = {2880, 1800};
        m.work_area = {{-2880, 40}, {2880, 1760}};
        return m;
    }

private:
    // Shared by the handlers that answer no value: records the call first, then answers done().
    void ran(const std::string& handler, const std::string& label, const OpReply<void>& a) {
        calls.push_back(handler + " " + label);
        a.done();
    }
};

// Dispatches `message` (the page's whole JSON text) as sent by "main".
std::vector<Answer> send(FakeShell& shell, const std::string& message) {
    // On a parse failure the test is flagged but dispatch still runs with a null value and an
    // empty operation name.
    auto value = json::parse(message);
    EXPECT_TRUE(value.has_value()) << message;
    auto answers = std::make_shared<std::vector<Answer>>();
    const json::Object* o = value ? value->as_object() : nullptr;
    std::string op;
    // The operation name is read only when "shell" is a string; otherwise op stays empty and the
    // table refuses it like "unknown shell operation ".
    if (o && o->contains("shell") && o->at("shell").as_string()) op = *o->at("shell").as_string();
    // The sender is always "main"; the reply pushes into a shared vector, and every FakeShell
    // handler answers before it returns, so the vector can be read right after dispatch.
    commands::dispatch_shell(commands::shell_op_table(), shell, op, "main", value.value_or(json::Value()),
                             commands::Reply([answers](Answer a) { answers->push_back(std::move(a)); }));
    return *answers;
}

TEST(ShellOps, TheTableHoldsEveryOperationOfTheProtocolOnce) {
    // The vectors are compared whole, so the table must list these 20 names in exactly this order;
    // a missing, extra or repeated name fails.
    const std::vector<std::string> protocol = {
        "emit",        "log",          "listWindows", "createWindow", "innerSize",     "scaleFactor",  "setSize",
        "setMinSize",  "setPosition",  "setResizable", "center",      "minimize",      "unminimize",   "setFocus",
        "close",       "startDragging", "monitors",    "primaryMonitor", "openDialog", "saveDialog"};
    std::vector<std::string> names;
    for (const auto& o : commands::shell_op_table()) names.emplace_back(o.name);
    EXPECT_EQ(names, protocol);
}

// One valid message per operation: the handler it reaches, the window it is
// for, and the exact answer text.
TEST(ShellOps, EachOperationReachesItsOwnHandlerAndAnswersItsJson) {
    struct Case {
        std::string message;
        std::string handler;
        std::string answer;
    };
    // "scaleFactor" carries no label and reaches window "main", the sender's. createWindow for
    // "region" succeeds although that window is not open, so creation skips the open-window check.
    const std::vector<Case> cases = {
        {R"({"shell":"emit","event":"controls://stop","payload":{"from":"main"}})", "emit main", "null"},
        {R"({"shell":"log","level":"warn","message":"m"})", "log main", "null"},
        {R"({"shell":"listWindows"})", "list_windows main", R"(["main","controls"])"},
        {R"({"shell":"createWindow","label":"region","options":{"url":"index.html?win=region"}})",
         "create_window region", "null"},
        {R"({"shell":"innerSize","label":"controls"})", "inner_size controls", R"({"width":2560,"height":1640})"},
        {R"({"shell":"scaleFactor"})", "scale_factor main", "2"},
        {R"({"shell":"setSize","label":"main","width":900,"height":700})", "set_size main", "null"},
        {R"({"shell":"setMinSize","label":"main","width":9,"height":7})", "set_min_size main", "null"},
        {R"({"shell":"setPosition","label":"main","x":1,"y":2})", "set_position main", "null"},
        {R"({"shell":"setResizable","label":"main","resizable":false})", "set_resizable main", "null"},
        {R"({"shell":"center","label":"main"})", "center main", "null"},
        {R"({"shell":"minimize","label":"main"})", "minimize main", "null"},
        {R"({"shell":"unminimize","label":"main"})", "unminimize main", "null"},
        {R"({"shell":"setFocus","label":"controls"})", "set_focus controls", "null"},
        {R"({"shell":"close","label":"controls"})", "close controls", "null"},
        {R"({"shell":"startDragging","label":"main"})", "start_dragging main", "null"},
        {R"({"shell":"monitors"})", "monitors main",
         R"([{"name":null,"scaleFactor":2,"position":{"x":-2880,"y":0},"size":{"width":2880,"height":1800},)"
         R"("workArea":{"position":{"x":-2880,"y":40},"size":{"width":2880,"height":1760}}}])"},
        {R"({"shell":"primaryMonitor"})", "primary_monitor main", "null"},
        {R"({"shell":"openDialog","options":{"multiple":true}})", "open_dialog main", R"(["/a b/\"c\".mp4","/d"])"},
        {R"({"shell":"saveDialog","options":{}})", "save_dialog main", "null"},
    };
    // Collects the handler part of each expected call, e.g. "inner_size" from "inner_size
    // controls", to count distinct handlers.
    std::set<std::string> handlers;
    for (const auto& c : cases) {
        // A fresh shell per case, so calls holds only this case's call.
        FakeShell shell;
        auto answers = send(shell, c.message);
        ASSERT_EQ(answers.size(), 1u) << c.message;
        EXPECT_TRUE(answers[0].ok) << c.message << ": " << answers[0].text;
        EXPECT_EQ(answers[0].text, c.answer) << c.message;
        EXPECT_EQ(shell.calls, std::vector<std::string>{c.handler}) << c.message;
        handlers.insert(c.handler.substr(0, c.handler.find(' ')));
    }
    // No two operations share a handler, and the cases cover the table.
    EXPECT_EQ(handlers.size(), commands::shell_op_table().size());
}

TEST(ShellOps, RequestsArriveTyped) {
    FakeShell shell;
    send(shell, R"({"shell":"emit","event":"e"})");
    EXPECT_EQ(shell.last_emit.event, "e");
    // An absent payload arrives as JSON null, not as an error.
    EXPECT_TRUE(shell.last_emit.payload.is_null());  // left out: null
    send(shell, R"({"shell":"log","message":"boom"})");
    // An absent level defaults to Error.
    EXPECT_EQ(shell.last_log.level, PageLogLevel::Error);  // the default level
    send(shell, R"({"shell":"createWindow","options":{"url":"u","transparent":true,"width":300}})");
    EXPECT_EQ(shell.calls.back(), "create_window main");  // without a label: the sender's
    EXPECT_EQ(shell.last_create.options.transparent, std::optional<bool>(true));
    EXPECT_EQ(shell.last_create.options.width, std::optional<double>(300));
    EXPECT_FALSE(shell.last_create.options.title.has_value());
    // A size left out or null reaches the window code, which refuses it in its own words.
    send(shell, R"({"shell":"setSize","label":"main","width":null,"height":600})");
    // A null width becomes an empty optional; dispatch passes it through and the handler runs.
    EXPECT_FALSE(shell.last_size.width.has_value());
    EXPECT_EQ(shell.last_size.height, std::optional<double>(600));
    send(shell, R"({"shell":"openDialog","options":{"filters":[{"name":"Velquin project","extensions":["screenproj"]}]}})");
    ASSERT_EQ(shell.last_open.options.filters.size(), 1u);
    EXPECT_EQ(shell.last_open.options.filters[0].extensions, std::vector<std::string>{"screenproj"});
    // An absent multiple flag reads as false.
    EXPECT_FALSE(shell.last_open.options.multiple);
}

TEST(ShellOps, MalformedRequestsAreRefusedWithOneLineAndNoHandlerRuns) {
    struct Case {
        std::string message;
        std::string refusal;
    };
    // Refusals are matched by prefix, so texts such as "createWindow: invalid type" may carry more
    // detail after it. A string label that is not open fails on the window check, while a numeric
    // label fails on its type.
    const std::vector<Case> cases = {
        {R"({"shell":"bogus"})", "unknown shell operation bogus"},
        {R"({"shell":""})", "unknown shell operation "},
        {R"({"shell":"log"})", "log: missing field `message`"},
        {R"({"shell":"log","level":"debug","message":"m"})", "log: unknown variant `debug`"},
        {R"({"shell":"log","message":42})", "log: invalid type: integer `42`, expected a string"},
        {R"({"shell":"emit"})", "emit: missing field `event`"},
        {R"({"shell":"emit","event":null})", "emit: invalid type: null, expected a string"},
        {R"({"shell":"createWindow","label":"x"})", "createWindow: missing field `options`"},
        {R"({"shell":"createWindow","options":{}})", "createWindow: missing field `url`"},
        {R"({"shell":"createWindow","options":"big"})", "createWindow: invalid type"},
        {R"({"shell":"createWindow","options":{"url":"u","width":"wide"}})", "createWindow: invalid type"},
        {R"({"shell":"innerSize","label":"nope"})", "window nope not found"},
        {R"({"shell":"close","label":"region"})", "window region not found"},
        {R"({"shell":"innerSize","label":7})", "innerSize: invalid type"},
        {R"({"shell":"setSize","label":"main","width":"9","height":1})", "setSize: invalid type"},
        {R"({"shell":"setResizable","label":"main","resizable":"yes"})", "setResizable: invalid type"},
        {R"({"shell":"openDialog","options":{"multiple":1}})", "openDialog: invalid type"},
        {R"({"shell":"openDialog","options":{"filters":[{"name":"a","extensions":[1]}]}})", "openDialog: invalid type"},
        {R"({"shell":"openDialog","options":{"filters":[{"extensions":["a"]}]}})", "openDialog: missing field `name`"},
        {R"({"shell":"saveDialog","options":{"filters":"mp4"}})", "saveDialog: invalid type"},
    };
    for (const auto& c : cases) {
        FakeShell shell;
        auto answers = send(shell, c.message);
        ASSERT_EQ(answers.size(), 1u) << c.message;
        EXPECT_FALSE(answers[0].ok) << c.message;
        EXPECT_EQ(answers[0].text.substr(0, c.refusal.size()), c.refusal) << c.message << " -> " << answers[0].text;
        // A refusal must stay a single line, so it can be shown or logged as one.
        EXPECT_EQ(answers[0].text.find('\n'), std::string::npos) << c.message;
        // No handler ran, so every refusal happens before any handler is called.
        EXPECT_TRUE(shell.calls.empty()) << c.message;
    }
}

// Single mode answers one path string or null; multiple mode answers a list. For example, {false,
// true, {}} gives null, while {true, true, {}} gives [] and {true, false, {}} gives null.
TEST(ShellOps, AnOpenDialogAnswersAPathAListOrNull) {
    struct Case {
        bool multiple;
        bool accepted;
        std::vector<std::string> paths;
        std::string json;
    };
    const std::vector<Case> cases = {
        {false, false, {}, "null"},
        {true, false, {}, "null"},
        {false, true, {"/p"}, R"("/p")"},
        {false, true, {}, "null"},
        {true, true, {}, "[]"},
        {true, true, {"/p", "/q"}, R"(["/p","/q"])"},
    };
    for (const auto& c : cases) {
        OpenDialogChoice choice;
        choice.multiple = c.multiple;
        // Paths are assigned only when accepted; leaving them unset models a dialog closed without
        // a choice.
        if (c.accepted) choice.paths = c.paths;
        EXPECT_EQ(Answer::value(choice).text, c.json);
    }
}

}  // namespace
}  // namespace velquin
