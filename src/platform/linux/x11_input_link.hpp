// The input track's one X connection, shared by the cursor poller (tracker
// thread) and the scroll listener (its own thread). xcb lets several threads
// send requests and wait for replies on one connection; events have one
// reader at a time: the listener while it runs, else the poller.
#pragma once

#include <atomic>

#include <xcb/xcb.h>

#include "../../input/poller.hpp"
#include "x11_connection.hpp"

namespace velquin::input {

struct InputLink {
    explicit InputLink(platform::x11::Connection c) : connection(std::move(c)) {}

    xcb_connection_t* get() const { return connection.get(); }
    xcb_window_t root() const { return connection.root(); }

    platform::x11::Connection connection;
    // Set while the scroll listener reads the link's events.
    std::atomic<bool> listener_reads{false};
    // Raised by the listener when the keyboard mapping changed; the poller
    // reloads its key table and lowers it.
    std::atomic<bool> keyboard_changed{false};
};

}  // namespace velquin::input
