// Helpers shared by the command-layer tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "commands/app.hpp"
#include "base/diagnostics.hpp"
#include "commands/call.hpp"
#include "commands/dispatcher.hpp"
#include "json/value.hpp"
#include "shell/headless.hpp"
#include "shell/ipc.hpp"

namespace velquin::test {

// Collects the one answer of a call, from whichever thread gives it.
class AnswerBox {
public:
    commands::Reply reply() {
        // The closure holds its own reference to State, so an answer that arrives after the
        // AnswerBox is gone still has somewhere to go.
        auto s = state_;
        return commands::Reply([s](commands::Answer a) {
            std::lock_guard lock(s->mutex);
            s->answers.push_back(std::move(a));
            // Records the answering thread so tests can check where the reply came from.
            s->thread = std::this_thread::get_id();
            s->cv.notify_all();
        });
    }
    // The answer, or nothing after the timeout.
    std::optional<commands::Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(state_->mutex);
        // The predicate covers spurious wakeups and answers that arrived before wait was called;
        // on timeout it returns nothing.
        if (!state_->cv.wait_for(lock, timeout, [&] { return !state_->answers.empty(); })) return std::nullopt;
        // Returns a copy of the first answer, so repeated waits give the same one; count() reveals
        // any extra answers.
        return state_->answers.front();
    }
    size_t count() {
        std::lock_guard lock(state_->mutex);
        return state_->answers.size();
    }
    std::thread::id thread() {
        std::lock_guard lock(state_->mutex);
        return state_->thread;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<commands::Answer> answers;
        std::thread::id thread;
    };
    // Shared between the box and every Reply it has handed out.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline commands::Request json_request(const std::string& text) {
    commands::Request r;
    auto v = json::parse(text);
    // Throws rather than sending a null payload, so a typo in test JSON fails loudly.
    if (!v) throw std::runtime_error("bad test JSON: " + text);
    r.payload = *v;
    return r;
}

inline commands::Request bytes_request(std::string bytes) {
    commands::Request r;
    // The payload is carried as raw bytes instead of parsed JSON.
    r.payload = commands::Bytes{std::move(bytes)};
    return r;
}

// A fresh empty folder under the test's temporary directory.
inline std::filesystem::path temp_dir(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used if set and non-empty, else /tmp; for example, pid 4242 and name "hook" give
    // /tmp/velquin-test-4242-hook.
    auto dir = std::filesystem::path(base && *base ? base : "/tmp") /
               ("velquin-test-" + std::to_string(::getpid()) + "-" + name);
    // Clears leftovers from an earlier run that had the same pid and name, so the folder always
    // starts empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A fresh temporary folder, removed with its content at the end of the scope.
class TempDir {
public:
    explicit TempDir(const std::string& name) : path_(temp_dir(name)) {}
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing if the removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted so only one object removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the rest of the scope, then restores it.
class ScopedEnv {
public:
    // Only the pointer is kept, so name must outlive the object, as a string literal does.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // Restores the earlier value, or unsets the variable if it had none.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Points HOME and XDG_DATA_HOME at fresh temporary folders for the scope, so
// that nothing a test runs reaches the user's own folders; the application
// data folder is then data_dir().
class ScopedHome {
public:
    // dir_ is declared first and is built before the body runs. Only the home folder is created;
    // the data folder is merely named, so code under test must create it itself.
    explicit ScopedHome(const std::string& name) : dir_(name) {
        save("HOME", home_);
        save("XDG_DATA_HOME", data_);
        std::filesystem::create_directories(dir_.path() / "home");
        setenv("HOME", (dir_.path() / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    }
    // The environment is restored in the body, before dir_ is destroyed and removes the folders.
    ~ScopedHome() {
        restore("HOME", home_);
        restore("XDG_DATA_HOME", data_);
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    std::filesystem::path home() const { return dir_.path() / "home"; }
    // The folder the application derives from XDG_DATA_HOME, matching the variable set in the
    // constructor.
    std::filesystem::path data_dir() const { return dir_.path() / "data" / "com.ostrel.velquin"; }
    std::filesystem::path recordings() const { return data_dir() / "recordings"; }
    const std::filesystem::path& root() const { return dir_.path(); }

private:
    static void save(const char* name, std::optional<std::string>& slot) {
        // An unset variable leaves the slot empty, so restore() unsets it again.
        if (const char* v = std::getenv(name)) slot = v;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            setenv(name, slot->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    TempDir dir_;
    std::optional<std::string> home_;
    std::optional<std::string> data_;
};

inline std::string fs_read(const std::filesystem::path& p) {
    // Read in binary mode so bytes arrive unchanged; a missing file yields an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace velquin::test
