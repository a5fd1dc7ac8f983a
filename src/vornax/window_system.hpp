// What the capture engine and the capture module need of the window system:
// displays, windows with their properties and geometry, and capture streams.
// The X11 implementation lives in platform/linux/x11_*.cpp.
//
// Connections: an X server resets when its last client leaves, and a client
// that connects during the reset is refused, so the program opens few
// connections and keeps one. The free queries below (the command layer's
// listing, bounds and permission check) share one connection per process,
// opened on first use, kept for the program's life and opened again once when
// it broke; a lock lets any thread call them. A recording opens a `Session`:
// one connection that reads one `Snapshot` of displays and windows for the
// whole set-up and then carries the capture stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "geometry.hpp"
#include "handlers.hpp"
#include "pixels/sample.hpp"
#include "targets.hpp"

namespace velquin::vornax::ws {

struct Display {
    uint32_t id = 0;  // stable while the display stays connected
    Rect bounds;
    bool primary = false;
    std::string name;  // the screen's model name, else the output's name
};

struct ShareableWindow {
    uint32_t id = 0;
    std::optional<std::string> title;  // none: the window has no title at all
};

// Displays and windows that a stream can capture, in the window system's order.
struct ShareableContent {
    std::vector<Display> displays;
    std::vector<ShareableWindow> windows;
};

Result<ShareableContent> shareable_content();

// True when the X server named by DISPLAY accepts a connection.
bool server_answers();
// True when the session names an X display at all.
bool display_configured();

std::optional<uint32_t> main_display();  // the primary display, else the first
std::optional<Rect> display_bounds(uint32_t display_id);
std::optional<std::string> display_name(uint32_t display_id);
std::optional<Rect> window_geometry(uint32_t window);

// One entry of the window list with the information the recordable-window
// filter reads. A field is none when the window system has no such value.
struct WindowListEntry {
    std::optional<double> number;
    // 0 for an ordinary top-level window; any other value for desktop, dock,
    // panel, menu, tooltip, notification and override-redirect windows, and
    // (without a window manager) for windows that are not mapped.
    std::optional<double> layer;
    std::optional<double> owner_pid;  // _NET_WM_PID
    std::optional<double> alpha;      // _NET_WM_WINDOW_OPACITY as 0..1
    std::optional<std::string> owner_name;  // class part of WM_CLASS
    std::optional<std::string> name;        // _NET_WM_NAME, else WM_NAME
    struct Bounds {
        std::optional<double> x, y, width, height;
    };
    std::optional<Bounds> bounds;
};

// Every top-level window (the window manager's client list, or the children
// of the root window when no window manager runs); none when the list cannot
// be read.
std::optional<std::vector<WindowListEntry>> window_list();

// Everything one read of the window system saw: the displays with their
// names, the windows, and the window list with every window's geometry.
struct Snapshot {
    ShareableContent content;
    std::optional<std::vector<WindowListEntry>> window_list;
};

// A snapshot read over the kept query connection.
Result<Snapshot> snapshot();

// The queries above, answered from a snapshot.
std::optional<uint32_t> main_display(const Snapshot& s);
std::optional<Rect> display_bounds(const Snapshot& s, uint32_t display_id);
std::optional<std::string> display_name(const Snapshot& s, uint32_t display_id);
std::optional<Rect> window_geometry(const Snapshot& s, uint32_t window);

// How a stream is to capture.
struct StreamConfig {
    targets::Kind kind = targets::Kind::Display;
    uint32_t target = 0;        // display id or window id
    Rect source_rect;           // points, relative to the target's top-left corner
    uint32_t width = 0;         // output size in pixels
    uint32_t height = 0;
    PixelFormat pixel_format = PixelFormat::Bgra;
    uint32_t fps = 1;           // at most one frame per 1/fps second
    bool shows_cursor = false;
    std::vector<uint32_t> excluded_windows;  // display capture only
    size_t queue_depth = 3;     // samples with pixels that may be in flight
};

// A capture stream. Created stopped; `start` begins delivering samples to the
// output handler, `stop` ends it. The stream owns both handlers for as long
// as it exists. Destroying a running stream stops it.
class Stream {
public:
    virtual ~Stream() = default;
    // Fails with the window system's description of what went wrong.
    virtual Status start() = 0;
    virtual Status stop() = 0;
};

// The connection a session hands to its stream; defined by the platform layer.
struct Link;

// One recording's window system: its own connection and the snapshot it read
// at once. Opening fails with the window system's words: DISPLAY not set, the
// X server unreachable (after a few attempts), the window list unreadable.
class Session {
public:
    static Result<Session> open();
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    const Snapshot& snapshot() const { return snapshot_; }
    // The connection, for the stream; empty once taken.
    std::unique_ptr<Link> take_link();

private:
    Session(std::unique_ptr<Link> link, Snapshot snapshot);
    std::unique_ptr<Link> link_;
    Snapshot snapshot_;
};

// A stream on the session's connection (taken from it), or on a connection of
// its own when the session is none or its connection was already taken.
Result<std::unique_ptr<Stream>> create_stream(StreamConfig config, capturer::engine::Capturer output,
                                              capturer::engine::ErrorHandler on_error, Session* session = nullptr);

}  // namespace velquin::vornax::ws
