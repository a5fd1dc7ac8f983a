// What the cursor tracker polls on every tick: the pointer with its buttons,
// the keys held down, the on-screen windows and a recorded window's bounds.
// The X11 implementation lives in platform/linux/x11_input.cpp; one poller
// belongs to one thread.
//
// A recording's input track uses one connection: the poller's requests on the
// tracker thread and the scroll listener's events on its thread share an
// `InputLink`. While the listener runs it is the link's only event reader
// and passes on what the poller needs (a changed keyboard mapping).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/rect.hpp"
#include "input_events/keys.hpp"

namespace velquin::input {

enum class Button { Left, Right, Middle };

struct Pointer {
    int32_t x = 0;  // global screen coordinates, origin top left
    int32_t y = 0;
    std::array<bool, 3> buttons{};  // indexed by Button
};

// A rectangle in global screen coordinates.
using ScreenRect = velquin::Rect;

// One on-screen window as the window list describes it.
struct WindowEntry {
    // An ordinary application window; false for desktop, dock, panel, menu,
    // tooltip, notification and override-redirect windows.
    bool normal_layer = false;
    std::optional<uint32_t> owner_pid;  // none when the window does not say
    std::optional<ScreenRect> bounds;
};

class InputPoller {
public:
    virtual ~InputPoller() = default;
    // None when the window system does not answer.
    virtual std::optional<Pointer> pointer() = 0;
    // The table's keys held down now (empty when the window system does not
    // answer).
    virtual KeySet keys() = 0;
    // The on-screen windows, front to back; none when the list cannot be read.
    virtual std::optional<std::vector<WindowEntry>> windows() = 0;
    // A window's rectangle with a positive size; none when it is gone.
    virtual std::optional<ScreenRect> window_bounds(uint32_t window) = 0;
};

// The input track's connection; defined by the platform layer.
struct InputLink;

// Connects to the display; none when there is no display.
std::shared_ptr<InputLink> open_input_link();

// A poller on the link; none without a link.
std::unique_ptr<InputPoller> open_input_poller(std::shared_ptr<InputLink> link);
// A poller on a connection of its own; none when there is no display to poll.
std::unique_ptr<InputPoller> open_input_poller();

}  // namespace velquin::input
