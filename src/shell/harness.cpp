#include "harness.hpp"

#include <chrono>
#include <condition_variable>
#include <istream>
#include <memory>
#include <optional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "../commands/app.hpp"
#include "../json/value.hpp"
#include "../lib.hpp"
#include "commands/shutdown.hpp"
#include "headless.hpp"
#include "ipc.hpp"
#include "request_line.hpp"
#include "commands/raw_limits.hpp"
#include "base/text.hpp"

namespace velquin::harness {

namespace {

std::string quoted(std::string_view s) {
    std::string out;
    json::append_escaped(out, s);
    return out;
}

// Lines of the session's output, each written whole, from any thread.
class LineWriter {
public:
    explicit LineWriter(std::ostream& out) : out_(out) {}
    void write(const std::string& line) {
        std::lock_guard lock(mutex_);
        out_ << line << '\n';
        out_.flush();
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
};

// Counts the answers still due.
class Pending {
public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void done() {
        std::lock_guard lock(mutex_);
        --count_;
        cv_.notify_all();
    }
    void wait_all() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

std::string answer_line(const std::string& id, const commands::Answer& a) {
    if (a.ok) return "{\"id\":" + id + ",\"ok\":" + a.text + "}";
    return "{\"id\":" + id + ",\"error\":" + quoted(a.text) + "}";
}

// The payload and headers of a request line: "args" (a JSON value) or
// "body" (Base64 bytes, decoded as the line was read), and "headers" (an
// object of strings). The refusal's whole text, if any.
std::optional<std::string> read_payload(const json::Object& members, shell::RequestLine& line,
                                        const std::string& cmd, commands::Request& request) {
    auto args = members.find("args");
    auto body = members.find("body");
    if (args != members.end() && body != members.end()) {
        return "invalid request: \"args\" and \"body\" exclude each other";
    }
    if (args != members.end()) request.payload = args->second;
    if (body != members.end()) {
        if (!line.has_body || line.body_invalid || !body->second.as_string()) {
            return "invalid request: \"body\" must be a Base64 string";
        }
        // In the words the window's bridge uses for the same body.
        const commands::BodyLimit limit = commands::raw_body_limit(cmd);
        if (line.body_over_limit || line.body.size() > limit.bytes) return std::string(limit.refusal);
        request.payload = commands::Bytes{std::move(line.body)};
    }
    if (auto headers = members.find("headers"); headers != members.end()) {
        const json::Object* fields = headers->second.as_object();
        if (!fields) return "invalid request: \"headers\" must be an object of strings";
        for (const auto& [name, value] : *fields) {
            const std::string* text = value.as_string();
            if (!text) return "invalid request: \"headers\" must be an object of strings";
            std::string lower = velquin::text::ascii_lower(name);
            request.headers.emplace_back(std::move(lower), *text);
        }
    }
    return std::nullopt;
}

// The id a line is answered with: its text exactly as the line wrote it
// (digits, exponent, escapes and inner spaces as they were), so that the
// caller finds the request it sent even when the line itself is refused.
// Null when the line has none, or when that text is not one JSON value the
// session's own reader takes (a string with invalid UTF-8, a raw control
// character or a lone surrogate escape, a number beyond a double's range,
// nesting past the reader's depth, anything cut short): echoed, it would
// make the answer line one that does not read.
std::string id_text(std::string raw) {
    if (raw.empty() || !json::parse(raw)) return "null";
    return raw;
}

// The most of a request line held besides its body: a project, the
// largest argument, is at most 64 MiB.
constexpr size_t kMaxRequestText = size_t{64} << 20;
constexpr std::string_view kTooLong = "invalid request: the line is larger than 64 MiB";

bool blank(std::string_view line) {
    for (char c : line) {
        if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return true;
}

}  // namespace

int call(std::string_view name, std::string_view args_json, std::ostream& out, std::ostream& err) {
    auto args = json::parse(args_json);
    if (!args) {
        err << "velquin-cli call: the arguments are not JSON: " << args.error().text() << "\n";
        return 2;
    }
    // The shell and the state live for the process, as the desktop's do.
    auto* shell = new shell::HeadlessShell;
    auto* app = new commands::App(*shell);

    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<commands::Answer> answer;
    };
    auto waiter = std::make_shared<Waiter>();
    commands::Call c;
    c.name = std::string(name);
    c.request.payload = std::move(*args);
    c.reply = commands::Reply([waiter](commands::Answer a) {
        std::lock_guard lock(waiter->mutex);
        waiter->answer = std::move(a);
        waiter->cv.notify_all();
    });
    shell::invoke(*app, std::move(c));
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->answer.has_value(); });
    const auto& answer = waiter->answer;
    if (answer->ok) {
        out << answer->text << "\n";
        out.flush();
        return 0;
    }
    err << answer->text << "\n";
    err.flush();
    return 1;
}

int session(std::istream& in, std::ostream& out) {
    // The shell, the state and the writer outlive every task: a task still
    // running when the input ends may answer late.
    auto* writer = new LineWriter(out);
    auto* pending = new Pending;
    auto* shell = new shell::HeadlessShell;
    shell->set_event_sink([writer](std::string_view event, std::string_view payload) {
        writer->write("{\"event\":" + quoted(event) + ",\"payload\":" +
                      std::string(payload.empty() ? "null" : payload) + "}");
    });
    auto* app = new commands::App(*shell);
    // What the desktop does once its window exists: settings, wallpapers,
    // media server.
    setup_hook(*app);

    // A line is held no longer than its command's body limit (decoded as it
    // is read) and kMaxRequestText for the rest; a longer one is read on to
    // its end and refused, and the next line is read as usual.
    const shell::BodyLimitOf body_limit = [](const std::string* cmd) {
        return cmd ? commands::raw_body_limit(*cmd).bytes : commands::largest_raw_body_limit();
    };
    while (auto line = shell::read_request_line(*in.rdbuf(), body_limit, kMaxRequestText)) {
        if (line->too_long) {
            writer->write(answer_line(id_text(std::move(line->id)), commands::Answer::reject(std::string(kTooLong))));
            continue;
        }
        if (blank(line->text)) continue;
        std::string id = id_text(std::move(line->id));
        auto request = json::parse(line->text);
        if (!request) {
            writer->write(answer_line(id, commands::Answer::reject("invalid request: " + request.error().text())));
            continue;
        }
        const json::Object* members = request->as_object();
        if (!members) {
            writer->write(answer_line(id, commands::Answer::reject("invalid request: expected an object")));
            continue;
        }
        auto cmd = members->find("cmd");
        if (cmd == members->end() || !cmd->second.as_string()) {
            writer->write(answer_line(id, commands::Answer::reject("invalid request: \"cmd\" must be a string")));
            continue;
        }
        commands::Call c;
        c.name = *cmd->second.as_string();
        if (auto why = read_payload(*members, *line, c.name, c.request)) {
            writer->write(answer_line(id, commands::Answer::reject(*why)));
            continue;
        }
        c.reply = commands::Reply([writer, pending, id = std::move(id)](commands::Answer a) {
            writer->write(answer_line(id, a));
            pending->done();
        });
        pending->add();
        shell::invoke(*app, std::move(c));
    }

    pending->wait_all();
    // As the desktop does when its window closes, except that an export the
    // input asked for is waited for.
    commands::shut_down(*app, commands::RunningExport::Wait);
    return 0;
}

}  // namespace velquin::harness
