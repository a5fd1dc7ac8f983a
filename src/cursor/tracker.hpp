// The cursor tracker: while a recording runs, the thread "cursor-tracker"
// polls the pointer, its buttons, the keys and the front-most window every
// 8 ms, takes the scroll deltas the scroll listener collected, and builds the
// recording's input track. Times are the recording clock's elapsed
// milliseconds (pauses recorded nothing); positions are fractions of the
// captured area.
//
// The recorder thread starts it after the clock's rebase and stops it after
// the video is finished; nothing else touches it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "cursor/track.hpp"
#include "base/error.hpp"
#include "base/thread.hpp"
#include "input_events/clock.hpp"
#include "types/command_records.hpp"
#include "types/cursor_data.hpp"

namespace velquin::cursor {

struct TrackerTarget {
    // The captured area in global screen coordinates (a region of a display
    // already applied); none when it is unknown, which records nothing.
    std::optional<AreaBounds> bounds;
    // The recorded region of a display; accepted and not consulted, since
    // `bounds` already holds it.
    std::optional<RegionRect> region;
    // A window target's bounds are asked for again every 250 ms, since the
    // window may move.
    bool is_window = false;
    uint32_t id = 0;
};

class CursorTracker {
public:
    // Starts the thread and returns at once; fails with "spawning cursor
    // tracker thread" when the thread cannot be created.
    static Result<CursorTracker> start(TrackerTarget target, std::shared_ptr<const velquin::RecordingClock> clock);

    CursorTracker(CursorTracker&&) noexcept;
    CursorTracker& operator=(CursorTracker&&) noexcept;
    // A tracker never stopped is stopped and its track dropped.
    ~CursorTracker();

    // Raises the stop flag, waits for the thread and returns its track;
    // five empty lists when the thread ended abnormally.
    CursorRecording stop();

    // How many rounds of polling the thread has made. Tests hold a press
    // until this moved on, since a fixed hold can fall between two polls on
    // a loaded machine.
    uint64_t polls() const;

private:
    struct Shared {
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> polls{0};
        CursorRecording result;
    };
    CursorTracker(std::shared_ptr<Shared> shared, Thread thread);

    std::shared_ptr<Shared> shared_;
    Thread thread_;
};

}  // namespace velquin::cursor
