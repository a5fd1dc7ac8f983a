// A small X client for the capture tests: opens windows with known titles,
// owners and colours on the test's private X server, paints, moves and
// destroys them, and moves the pointer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace velquin::testing {

struct WindowDesc {
    int x = 0, y = 0;
    int width = 200, height = 150;
    uint32_t colour = 0xFF0000;  // 0xRRGGBB
    std::optional<std::string> title;       // _NET_WM_NAME and WM_NAME
    std::optional<std::string> wm_class;    // class part of WM_CLASS
    std::optional<uint32_t> pid;            // _NET_WM_PID
    std::optional<uint32_t> opacity;        // _NET_WM_WINDOW_OPACITY
    std::optional<std::string> type;        // e.g. "_NET_WM_WINDOW_TYPE_DOCK"
    bool override_redirect = false;
    bool map = true;
};

// A window at a place and of a size, with the names a window list shows.
inline WindowDesc titled_window(int x, int y, int width, int height, std::string title,
                                std::optional<std::string> wm_class = std::nullopt) {
    WindowDesc d;
    d.x = x;
    d.y = y;
    d.width = width;
    d.height = height;
    d.title = std::move(title);
    d.wm_class = std::move(wm_class);
    return d;
}

class TestClient {
public:
    TestClient();
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    xcb_connection_t* conn() const { return c_; }
    xcb_window_t root() const { return screen_->root; }

    xcb_window_t create(const WindowDesc& desc);
    void fill(xcb_window_t w, int x, int y, int width, int height, uint32_t colour);
    // Changes the background and repaints the whole window with it.
    void repaint(xcb_window_t w, uint32_t colour);
    void move_resize(xcb_window_t w, int x, int y, int width, int height);
    void resize(xcb_window_t w, int width, int height);
    void unmap(xcb_window_t w);
    void map(xcb_window_t w);
    void destroy(xcb_window_t w);
    void warp_pointer(int x, int y);
    // Names a part of the root window as a further RandR monitor (removed
    // again when the client goes).
    bool add_monitor(const std::string& name, int x, int y, int width, int height);
    void remove_monitor(const std::string& name);
    // Waits until the server has processed every request so far.
    void sync();

    xcb_atom_t atom(const std::string& name);

private:
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_gcontext_t gc_ = 0;
    std::vector<std::string> monitors_;
};

// A further private X server of the test's own, killed (by its process id)
// and reaped when the object goes or on `kill_now`.
class PrivateXvfb {
public:
    explicit PrivateXvfb(const std::vector<std::string>& extra_args = {});
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;
    const std::string& display() const { return display_; }  // ":N", empty when it did not start
    void kill_now();

private:
    int pid_ = 0;
    std::string display_;
};

// Runs a program (no shell) and returns its standard output; empty on failure.
std::string run_output(const std::vector<std::string>& argv);

// BGRA pixel at (x, y) of a tightly packed frame, as 0xRRGGBB.
uint32_t rgb_at(const std::vector<uint8_t>& data, uint32_t width, uint32_t x, uint32_t y);

}  // namespace velquin::testing
