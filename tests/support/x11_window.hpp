// A real top-level window on the test's X server, made through a connection
// of its own: position, size, an optional _NET_WM_PID and override-redirect.
// Destroyed with the object.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace velquin::testing {


// By default the window is 100 by 100 at the origin, has no _NET_WM_PID property and is not
// override-redirect, so a window manager may manage it.
struct WindowSpec {
    int16_t x = 0;
    int16_t y = 0;
    uint16_t w = 100;
    uint16_t h = 100;
    std::optional<uint32_t> pid = std::nullopt;
    bool override_redirect = false;
};

class TestWindow {
public:
    explicit TestWindow(const WindowSpec& spec) {
        conn_ = xcb_connect(nullptr, nullptr);
        // On a failed connection the test is marked failed and id_ stays 0. The destructor then
        // skips destroying a window but still disconnects.
        if (xcb_connection_has_error(conn_)) {
            ADD_FAILURE() << "no X display";
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        root_ = screen->root;
        id_ = xcb_generate_id(conn_);
        // The values must follow the ascending order of their mask bits, so the background pixel
        // comes before override-redirect.
        uint32_t values[] = {screen->white_pixel, spec.override_redirect ? 1u : 0u};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, id_, root_, spec.x, spec.y, spec.w, spec.h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (spec.pid) {
            const char* name = "_NET_WM_PID";
            // With only_if_exists set to 0, the atom is created if the server does not have it
            // yet. The reply is allocated by xcb and is freed just below.
            auto* atom = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(name), name), nullptr);
            // This writes a single 32-bit CARDINAL holding the pid.
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, id_, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &*spec.pid);
            std::free(atom);
        }
        xcb_map_window(conn_, id_);
        // The round trip makes sure the window is mapped and its property set before the
        // constructor returns, so a test can look for it at once.
        sync();
    }
    ~TestWindow() {
        if (id_) xcb_destroy_window(conn_, id_);
        xcb_disconnect(conn_);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    uint32_t id() const { return id_; }
    // Returns the window id in decimal, for commands that take the id as text.
    std::string id_text() const { return std::to_string(id_); }

private:
    // A round trip: the server has handled everything sent before.
    void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    uint32_t id_ = 0;
};

}  // namespace velquin::testing
