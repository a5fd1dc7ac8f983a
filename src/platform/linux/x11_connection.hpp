// A connection to the X server named by DISPLAY, with the small helpers the
// capture layer needs: replies freed by RAII, atoms, properties, extension
// checks, monitors and top-level windows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

#include "base/error.hpp"
#include "../../vornax/geometry.hpp"

namespace velquin::platform::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class Connection {
public:
    // Connects to DISPLAY; fails with a sentence naming the display. An X
    // server that has just lost its last client resets and refuses
    // connections for a moment, so a failed attempt is tried again a few
    // times over about 1.5 s before the failure is reported.
    static Result<Connection> open();

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    xcb_connection_t* get() const { return c_; }
    xcb_window_t root() const { return screen_->root; }
    const xcb_screen_t& screen() const { return *screen_; }
    bool broken() const { return xcb_connection_has_error(c_) != 0; }

    // Interns every name in one round trip; XCB_ATOM_NONE where it failed.
    std::vector<xcb_atom_t> atoms(const std::vector<std::string_view>& names) const;
    xcb_atom_t atom(std::string_view name) const { return atoms({name}).front(); }

private:
    Connection(xcb_connection_t* c, xcb_screen_t* screen) : c_(c), screen_(screen) {}
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// The display DISPLAY names; none when it is unset or empty.
std::optional<std::string> display_env();

// The display id of a monitor with that name: a hash of the name (the name of
// the RandR output behind it), which stays the same as long as the output is
// connected, whatever the server's atom numbers and across a server reset.
uint32_t display_id_of(std::string_view monitor_name);

// The text of an X error for messages: "BadWindow (error 3)".
std::string error_text(const xcb_generic_error_t& e);

// A text property as UTF-8: UTF8_STRING checked and mended, STRING and
// COMPOUND_TEXT read as Latin-1. None when the window has no such property.
std::optional<std::string> text_property(xcb_get_property_reply_t* reply, xcb_atom_t utf8_string);

// 32-bit values of a property of format 32; none when absent or of another format.
std::optional<std::vector<uint32_t>> cardinals(xcb_get_property_reply_t* reply);

// A display as RandR describes it.
struct Monitor {
    uint32_t id = 0;  // display_id_of the monitor's name
    vornax::Rect bounds;
    bool primary = false;
    std::string name;  // the connected screen's model name, else the monitor's name
};

// The active monitors in RandR's order; without RandR 1.5, one display
// covering the whole root window, named "Screen". Names are always read,
// since the ids come from them; `with_models` adds the EDID model names.
std::vector<Monitor> monitors(const Connection& c, bool with_models);

// A window's content rectangle in root coordinates; none when it is gone.
std::optional<vornax::Rect> window_rect(const Connection& c, xcb_window_t w);

// Everything known of a top-level window.
struct TopLevel {
    xcb_window_t id = 0;
    bool managed = false;  // listed by a window manager
    bool override_redirect = false;
    bool viewable = false;
    std::optional<vornax::Rect> rect;
    std::optional<std::string> title;
    std::optional<std::string> wm_class;  // the class part
    std::optional<uint32_t> pid;
    std::optional<uint32_t> opacity;
    bool ordinary_type = true;  // _NET_WM_WINDOW_TYPE absent, normal or dialog
};

// The window manager's client list when one is published, else the children
// of the root window; with `details` false only id and title are read.
std::optional<std::vector<TopLevel>> top_levels(const Connection& c, bool details);

}  // namespace velquin::platform::x11

namespace velquin::vornax::ws {

// The connection a recording's session hands to its capture stream.
struct Link {
    platform::x11::Connection conn;
};

}  // namespace velquin::vornax::ws
