// The logging facade every module logs through. A record has a level, a
// target (the module path of the code that logs, such as
// "velquin_lib::commands") and a message; one process-wide sink receives it.
//
//   log::warn("velquin_lib::commands", "could not register hotkey " + acc + ": " + why);
//
// Until a sink is installed (diagnostics::init, first thing at start) records
// are dropped. With the maximum level at Info, Debug and Trace records never
// reach the sink. Safe to call from any thread.
#pragma once

#include <string_view>

namespace velquin::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// The most verbose level that reaches the sink; Off lets nothing through.
enum class LevelFilter { Off = 0, Error, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void log(const Record& record) = 0;
    virtual void flush() = 0;
};

// Installs the process-wide sink, which must live as long as the process.
// Only the first call succeeds; later ones return false and change nothing.
bool set_sink(Sink& sink);
void set_max_level(LevelFilter filter);
LevelFilter max_level();

// True when a record of this level and target would reach the sink.
bool enabled(Level level, std::string_view target);

void write(Level level, std::string_view target, std::string_view message);
void flush();

inline void error(std::string_view target, std::string_view message) {
    write(Level::Error, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
    write(Level::Warn, target, message);
}
inline void info(std::string_view target, std::string_view message) {
    write(Level::Info, target, message);
}
inline void debug(std::string_view target, std::string_view message) {
    write(Level::Debug, target, message);
}
inline void trace(std::string_view target, std::string_view message) {
    write(Level::Trace, target, message);
}

}  // namespace velquin::log
