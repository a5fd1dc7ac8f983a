// The process-wide log sink and the fatal-error ("panic") path.
//
// `DualLogger` writes every record as one line "[LEVEL] target — message" to
// standard error and, while the user's diagnostics setting is on, appends the
// same line to "diagnostics.log" in the application data folder. A panic (an
// exception that escapes a command body or a thread's top, or reaches
// std::terminate) is written to that file as "[PANIC] " + its description and
// then reported on standard error.
//
// Tests that look at log lines call `init()` and read standard error.
// Every function here may be called from any thread.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "log.hpp"

namespace velquin::diagnostics {

// "[WARN] velquin_lib::commands — message" (an em dash between single spaces).
std::string format_line(log::Level level, std::string_view target, std::string_view message);

class DualLogger final : public log::Sink {
public:
    // Error, Warn and Info always; Debug and Trace only for the program's own
    // targets (those that begin with "velquin").
    bool enabled(log::Level level, std::string_view target) const override;
    void log(const log::Record& record) override;
    void flush() override;
};

// Installs the one DualLogger as the process-wide sink with the maximum level
// Info, then the panic hook (over std::terminate, keeping the previous
// handler, which still runs). Called first thing at start; later calls change
// nothing.
void init();

// Opens (on) or closes (off) "diagnostics.log" in `folder`. Switching on
// creates the folder when missing, appends to the file and writes
// "--- diagnostics enabled ---" into it; switching on while the file is open
// does nothing. Failures are silent: lines keep going to standard error.
void set_enabled(const std::string& folder, bool on);

// The file name inside the application data folder.
inline constexpr std::string_view kLogFileName = "diagnostics.log";

// The text of the exception being handled: its what(), a thrown string, or
// "unknown exception". Call only inside a catch block or a terminate handler.
std::string current_exception_text();

// Reports a panic caught at `location` (for example "command load_project" or
// "thread export"): "[PANIC] panicked at <location>:\n<message>" into the open
// log file, then "thread '<name>' panicked at <location>:\n<message>" on
// standard error.
void report_panic(std::string_view location, std::string_view message);

// The outer net at a thread's top or a call boundary: runs `body` and reports
// an exception that escapes it as a panic. Returns false when it caught one.
template <class F>
bool catch_panic(std::string_view location, F&& body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        try {
            report_panic(location, current_exception_text());
        } catch (...) {
        }
        return false;
    }
}

}  // namespace velquin::diagnostics
