/*
 * Keeps the process-wide sink and level threshold in two atomics and routes every record through
 * them. write and enabled first compare the level with the threshold and only then load the sink,
 * so a filtered record never touches it. The threshold starts at Off, so nothing passes until
 * set_max_level raises it, even after a sink is installed.
 */
#include "log.hpp"

#include <atomic>

namespace velquin::log {

namespace {

std::atomic<Sink*> g_sink{nullptr};
std::atomic<int> g_max_level{static_cast<int>(LevelFilter::Off)};

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    // Reached only for a value outside the enum's named cases.
    return "INFO";
}

bool set_sink(Sink& sink) {
    Sink* expected = nullptr;
    // Succeeds only while the pointer is still null, so a later sink never replaces the first one.
    return g_sink.compare_exchange_strong(expected, &sink);
}

void set_max_level(LevelFilter filter) { g_max_level.store(static_cast<int>(filter)); }

LevelFilter max_level() { return static_cast<LevelFilter>(g_max_level.load(std::memory_order_relaxed)); }

bool enabled(Level level, std::string_view target) {
    // Level and LevelFilter share numbering (Error 1 to Trace 5); for example Debug (4) against
    // Info (3) returns false here without asking the sink.
    if (static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) return false;
    Sink* sink = g_sink.load(std::memory_order_acquire);
    return sink && sink->enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
    if (static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) return;
    Sink* sink = g_sink.load(std::memory_order_acquire);
    if (sink) sink->log(Record{level, target, message});
}

void flush() {
    if (Sink* sink = g_sink.load(std::memory_order_acquire)) sink->flush();
}

}  // namespace velquin::log
