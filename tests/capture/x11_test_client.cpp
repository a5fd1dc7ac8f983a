/*
 * Drives the X server named by DISPLAY for the capture tests and runs helper processes around it.
 * TestClient owns one xcb connection and a graphics context. Each call that changes the server
 * ends in sync(), a round trip, so other clients (the code under test, xdotool) see the change
 * once the call returns. Monitors the client adds are recorded and deleted again in the
 * destructor. PrivateXvfb starts its own Xvfb and learns its display number through a pipe;
 * run_output captures a child's standard output; rgb_at reads one pixel of a BGRA frame.
 */
#include "x11_test_client.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <algorithm>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

// Passed to posix_spawnp so children inherit the test's environment, DISPLAY included.
extern char** environ;

namespace velquin::testing {

TestClient::TestClient() {
    // A null display name makes xcb use DISPLAY; failure throws because every other method needs
    // the connection.
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) throw std::runtime_error("test client cannot connect to the X server");
    // Only the first screen is used; its root is the parent of every window created here.
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    // The single context used by fill; fill changes its foreground on every call.
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, screen_->root, 0, nullptr);
}

TestClient::~TestClient() {
    // Monitors outlive the client that named them.
    while (!monitors_.empty()) remove_monitor(monitors_.back());
    xcb_disconnect(c_);
}

xcb_atom_t TestClient::atom(const std::string& name) {
    // only_if_exists is 0, so an unknown name is created, not refused; 0 is returned only when no
    // reply came.
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.data()), nullptr);
    xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
}

xcb_window_t TestClient::create(const WindowDesc& desc) {
    xcb_window_t w = xcb_generate_id(c_);
    // X takes value-list entries in the order of the mask bits, so BACK_PIXEL (bit 1) must come
    // before OVERRIDE_REDIRECT (bit 9).
    uint32_t values[2] = {desc.colour, desc.override_redirect ? 1u : 0u};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, int16_t(desc.x), int16_t(desc.y),
                      uint16_t(desc.width), uint16_t(desc.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    if (desc.title) {
        // Both the UTF-8 and the legacy name get the same bytes, so readers of either property see
        // one title.
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            uint32_t(desc.title->size()), desc.title->data());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(desc.title->size()), desc.title->data());
    }
    if (desc.wm_class) {
        // WM_CLASS holds two NUL-terminated strings, instance then class; the instance is fixed,
        // and only the class carries the owner.
        std::string v = "instance";
        v.push_back('\0');
        v += *desc.wm_class;
        v.push_back('\0');
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(v.size()),
                            v.data());
    }
    if (desc.pid) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &*desc.pid);
    }
    if (desc.opacity) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 32, 1,
                            &*desc.opacity);
    }
    if (desc.type) {
        xcb_atom_t t = atom(*desc.type);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
    }
    // Without a map the window stays withdrawn, which the tests use for hidden and iconic windows.
    if (desc.map) xcb_map_window(c_, w);
    sync();
    return w;
}

void TestClient::fill(xcb_window_t w, int x, int y, int width, int height, uint32_t colour) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
    xcb_rectangle_t r{int16_t(x), int16_t(y), uint16_t(width), uint16_t(height)};
    xcb_poly_fill_rectangle(c_, w, gc_, 1, &r);
    sync();
}

void TestClient::repaint(xcb_window_t w, uint32_t colour) {
    xcb_change_window_attributes(c_, w, XCB_CW_BACK_PIXEL, &colour);
    // A width and height of 0 clear to the window's edges, repainting it all with the new
    // background.
    xcb_clear_area(c_, 0, w, 0, 0, 0, 0);
    sync();
}

void TestClient::move_resize(xcb_window_t w, int x, int y, int width, int height) {
    uint32_t v[4] = {uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)};
    xcb_configure_window(c_, w,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         v);
    sync();
}

void TestClient::resize(xcb_window_t w, int width, int height) {
    uint32_t v[2] = {uint32_t(width), uint32_t(height)};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
    sync();
}

void TestClient::unmap(xcb_window_t w) {
    xcb_unmap_window(c_, w);
    sync();
}

void TestClient::map(xcb_window_t w) {
    xcb_map_window(c_, w);
    sync();
}

void TestClient::destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    sync();
}

void TestClient::warp_pointer(int x, int y) {
    xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0, int16_t(x), int16_t(y));
    sync();
}

bool TestClient::add_monitor(const std::string& name, int x, int y, int width, int height) {
    // The version is announced first, asking for 1.5, the RandR version that has monitors; the
    // reply itself is not needed.
    std::free(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
    // RRSetMonitor written out by hand: the request as libxcb 1.15 serialises
    // it has a broken length (BadLength, or an assertion inside xcb).
    uint32_t body[7] = {
        screen_->root,
        atom(name),
        0,  // primary, automatic, no outputs
        uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16),
        uint32_t(uint16_t(width)) | (uint32_t(uint16_t(height)) << 16),
        uint32_t(width / 4),
        uint32_t(height / 4),
    };
    // xcb_send_request fills this header and may use the two iovec slots before the vector it is
    // given, hence parts + 2.
    uint8_t header[4] = {};
    iovec parts[4];
    parts[2].iov_base = header;
    parts[2].iov_len = sizeof header;
    parts[3].iov_base = body;
    parts[3].iov_len = sizeof body;
    // Two iovec parts, the RandR extension, SetMonitor, not a void-only request marker; checked,
    // so xcb_request_check returns any error.
    static const xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 0};
    xcb_void_cookie_t cookie{xcb_send_request(c_, XCB_REQUEST_CHECKED, parts + 2, &request)};
    auto* err = xcb_request_check(c_, cookie);
    bool ok = err == nullptr;
    // Only monitors the server accepted are recorded, so the destructor never deletes a name it
    // did not add.
    if (ok) monitors_.push_back(name);
    if (err) std::fprintf(stderr, "setting a monitor failed: X error %d\n", err->error_code);
    std::free(err);
    sync();
    return ok;
}

void TestClient::remove_monitor(const std::string& name) {
    xcb_randr_delete_monitor(c_, screen_->root, atom(name));
    sync();
    std::erase(monitors_, name);
}

void TestClient::sync() {
    // The reply to GetInputFocus comes only after the server has handled every earlier request on
    // this connection.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

PrivateXvfb::PrivateXvfb(const std::vector<std::string>& extra_args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The pipe's write end becomes descriptor 3 in the child. With -displayfd 3, Xvfb picks a free
    // display and writes its number and a newline there once it is ready.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24",
                                     "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its write end, so the read below ends at end of file if Xvfb exits before
    // writing.
    close(fds[1]);
    if (rc == 0) {
        pid_ = pid;
        std::string number;
        char ch;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n') number.push_back(ch);
        // An empty number, from a failed spawn or a server that died, leaves display_ empty.
        if (!number.empty()) display_ = ":" + number;
    }
    close(fds[0]);
}

PrivateXvfb::~PrivateXvfb() { kill_now(); }

void PrivateXvfb::kill_now() {
    if (pid_ <= 0) return;
    // SIGKILL and then waitpid reap the child; pid_ is reset so a second call or the destructor
    // does nothing.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

std::string run_output(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    // The child must not hold the read end, and the parent closes its write end, so the read loop
    // sees end of file when the child exits. Only standard output is captured.
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return out;
}

// Four bytes per pixel in B, G, R, A order with no row padding, and alpha is dropped. For width
// 10, (2, 1) starts at byte (1*10+2)*4 = 48. x must be below width and the frame must reach row y.
uint32_t rgb_at(const std::vector<uint8_t>& data, uint32_t width, uint32_t x, uint32_t y) {
    const uint8_t* p = data.data() + (size_t(y) * width + x) * 4;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

}  // namespace velquin::testing
