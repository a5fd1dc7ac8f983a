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

#include "../commands/app.hpp"
#include "../json/value.hpp"
#include "headless.hpp"
#include "ipc.hpp"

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

    std::string line;
    while (std::getline(in, line)) {
        if (blank(line)) continue;
        auto request = json::parse(line);
        std::string id = "null";
        if (!request) {
            writer->write(answer_line(id, commands::Answer::reject("invalid request: " + request.error().text())));
            continue;
        }
        const json::Object* members = request->as_object();
        if (!members) {
            writer->write(answer_line(id, commands::Answer::reject("invalid request: expected an object")));
            continue;
        }
        if (auto it = members->find("id"); it != members->end()) {
            json::Writer w(json::Form::Compact);
            w.value(it->second);
            id = w.take();
        }
        auto cmd = members->find("cmd");
        if (cmd == members->end() || !cmd->second.as_string()) {
            writer->write(answer_line(id, commands::Answer::reject("invalid request: \"cmd\" must be a string")));
            continue;
        }
        commands::Call c;
        c.name = *cmd->second.as_string();
        if (auto args = members->find("args"); args != members->end()) c.request.payload = args->second;
        c.reply = commands::Reply([writer, pending, id](commands::Answer a) {
            writer->write(answer_line(id, a));
            pending->done();
        });
        pending->add();
        shell::invoke(*app, std::move(c));
    }

    pending->wait_all();
    while (app->state.export_running->load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

}  // namespace velquin::harness
