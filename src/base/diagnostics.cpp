/*
 * Keeps one never-destroyed file sink and one never-destroyed logger, both shared by every thread.
 * `DualLogger::log` filters a record, formats it once and sends the same line to standard error
 * and then to the file. `set_enabled` opens or closes that file under the sink's mutex, and each
 * file write takes the same mutex. `init` installs the logger and a terminate handler. The
 * terminate handler and `report_panic` both build their text with `panic_description` and write it
 * to the file first.
 */
#include "diagnostics.hpp"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs_util.hpp"

namespace velquin::diagnostics {

namespace {

// The appended "diagnostics.log", or -1. Whoever writes to the file, opens it
// or closes it holds the mutex for the whole operation, and takes no other
// lock meanwhile. Never destroyed, so threads still logging while the
// process exits find it intact.
struct FileSink {
    std::mutex mutex;
    int fd = -1;
};

FileSink& file_sink() {
    // Allocated once and never freed, so no destructor runs during exit while a thread still
    // writes.
    static FileSink* sink = new FileSink;
    return *sink;
}

// Writes the bytes into the open file, if any.
void append_to_file(std::string_view bytes) {
    auto& sink = file_sink();
    // Held across the write, so `set_enabled` cannot close the descriptor mid-write.
    std::lock_guard lock(sink.mutex);
    if (sink.fd >= 0) (void)write_all(sink.fd, bytes);
}

// Creates `dir` and its missing parents; failures are left to the open that follows.
void create_dir_all(const std::string& dir) {
    if (dir.empty()) return;
    std::string path;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over the slash found last time; "/a/b" yields "/a" and then
        // "/a/b", and "a/b" yields "a" and then "a/b".
        size_t next = dir.find('/', pos + 1);
        path = dir.substr(0, next);
        // An EEXIST or other failure is ignored here; the open in `set_enabled` reports nothing
        // either and just leaves the file closed.
        if (!path.empty() && path != "/") ::mkdir(path.c_str(), 0777);
        pos = next;
    }
}

std::string panic_description(std::string_view location, std::string_view message) {
    std::string out = "panicked at ";
    out += location;
    // An empty message leaves only "panicked at <location>", with no colon or line break.
    if (!message.empty()) {
        out += ":\n";
        out += message;
    }
    return out;
}

std::string thread_name() {
    // Zero-filled and larger than the 16 bytes Linux thread names use, so the name is always
    // terminated.
    char name[32] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
        return "<unnamed>";
    }
    return name;
}

DualLogger& the_logger() {
    // Never destroyed, like the file sink, since it stays installed as the process-wide sink.
    static DualLogger* logger = new DualLogger;
    return *logger;
}

std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
    std::string message;
    // `current_exception_text` rethrows, so it may only run while an exception is active.
    if (std::current_exception()) {
        message = current_exception_text();
    } else {
        message = "std::terminate called without an active exception";
    }
    append_to_file("[PANIC] " + panic_description("std::terminate", message) + "\n");
    // The previous handler runs after our line is on disk; if it returns, abort still ends the
    // process.
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

}  // namespace

std::string format_line(log::Level level, std::string_view target, std::string_view message) {
    std::string line;
    // The extra 16 bytes cover the brackets, the spaces, the three-byte UTF-8 em dash and a short
    // level name.
    line.reserve(target.size() + message.size() + 16);
    line += '[';
    line += log::level_name(level);
    line += "] ";
    line += target;
    line += " \u2014 ";
    line += message;
    return line;
}

bool DualLogger::enabled(log::Level level, std::string_view target) const {
    switch (level) {
        case log::Level::Error:
        case log::Level::Warn:
        case log::Level::Info:
            return true;
        case log::Level::Debug:
        case log::Level::Trace:
            return target.starts_with("velquin");
    }
    // Reached only for a value outside the listed levels.
    return false;
}

void DualLogger::log(const log::Record& record) {
    if (!enabled(record.level, record.target)) return;
    std::string line = format_line(record.level, record.target, record.message);
    line += '\n';
    // One write, so lines of different threads do not interleave on stderr.
    (void)write_all(STDERR_FILENO, line);
    append_to_file(line);
}

void DualLogger::flush() {
    auto& sink = file_sink();
    // Taking and releasing the mutex waits for any file write, open or close in progress to
    // finish.
    std::lock_guard lock(sink.mutex);
}

void init() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The maximum level is set only when `log::set_sink` returns true.
        if (log::set_sink(the_logger())) log::set_max_level(log::LevelFilter::Info);
        g_previous_terminate = std::set_terminate(on_terminate);
    });
}

void set_enabled(const std::string& folder, bool on) {
    auto& sink = file_sink();
    std::lock_guard lock(sink.mutex);
    if (!on) {
        if (sink.fd >= 0) ::close(sink.fd);
        sink.fd = -1;
        return;
    }
    // Switching on while open keeps the existing descriptor and writes no second header.
    if (sink.fd >= 0) return;
    create_dir_all(folder);
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kLogFileName;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    sink.fd = fd;
    (void)write_all(fd, "--- diagnostics enabled ---\n");
}

std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        // A thrown null `const char*` falls back to the generic text.
        return s ? s : "unknown exception";
    } catch (...) {
        return "unknown exception";
    }
}

void report_panic(std::string_view location, std::string_view message) {
    std::string description = panic_description(location, message);
    append_to_file("[PANIC] " + description + "\n");
    (void)write_all(STDERR_FILENO, "thread '" + thread_name() + "' " + description + "\n");
}

}  // namespace velquin::diagnostics
