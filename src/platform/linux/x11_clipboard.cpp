// The clipboard of shell/desktop.hpp over X11: an invisible window of its
// own connection owns the CLIPBOARD selection and a thread "clipboard"
// answers the requests for its data until the selection goes to another
// owner (then the thread ends and the connection closes). Each copy takes
// a fresh connection, so the previous owner ends by itself.
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/fs_path.hpp"
#include "base/thread.hpp"
#include "shell/desktop.hpp"

namespace velquin::shell {

namespace {

// Puts one file on the X11 clipboard. put_file_on_clipboard opens a connection of its own, creates
// a 1x1 input-only window, interns the five atoms, fills an Owner with three encodings of the path
// and claims CLIPBOARD for that window. Once the claim is confirmed, the Owner moves into a
// detached thread. Its serve loop answers each selection request through answer, and returns when
// a SelectionClear arrives or the connection breaks.
constexpr const char* kCouldNot = "could not write the clipboard";

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// kAtomCount counts the names before it, so it sizes both kAtomNames and Owner::atoms, and each
// index names the same atom in both. A new atom goes before kAtomCount, with its name at the same
// position.
enum AtomIndex { kClipboard, kTargets, kGnomeFiles, kUriList, kUtf8, kAtomCount };
constexpr std::array<const char*, kAtomCount> kAtomNames = {"CLIPBOARD", "TARGETS", "x-special/gnome-copied-files",
                                                            "text/uri-list", "UTF8_STRING"};

struct Owner {
    Connection conn;
    xcb_window_t window = 0;
    std::array<xcb_atom_t, kAtomCount> atoms{};
    std::string gnome_files;  // "copy\nfile:///..."
    std::string uri_list;     // "file:///...\r\n"
    std::string text;         // the path

    // Maps a requested target to the string held for it. TARGETS and unknown targets give null,
    // and answer checks TARGETS before calling this.
    const std::string* data_for(xcb_atom_t target) const {
        if (target == atoms[kGnomeFiles]) return &gnome_files;
        if (target == atoms[kUriList]) return &uri_list;
        if (target == atoms[kUtf8]) return &text;
        return nullptr;
    }

    // Writes the data into the requestor's property, then sends SelectionNotify. A notify property
    // of None tells the requestor the target was refused. Example: a request for UTF8_STRING on
    // property P gets the path bytes in P as format 8, and a notify naming P.
    void answer(const xcb_selection_request_event_t& request) {
        xcb_connection_t* c = conn.get();
        // An old client names no property: the target is the property then.
        xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        bool given = true;
        if (request.target == atoms[kTargets]) {
            // The list of targets includes TARGETS itself and goes out as four 32-bit atoms.
            std::array<xcb_atom_t, 4> offered = {atoms[kTargets], atoms[kGnomeFiles], atoms[kUriList], atoms[kUtf8]};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                offered.size(), offered.data());
        } else if (const std::string* data = data_for(request.target)) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                static_cast<uint32_t>(data->size()), data->data());
        } else {
            given = false;
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = given ? property : XCB_NONE;
        // Flushing sends the property change and the notify at once, before the loop blocks
        // waiting again.
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(c);
    }

    void serve() {
        for (;;) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_wait_for_event(conn.get()),
                                                                               &std::free);
            if (!event) return;  // the connection broke
            // The top bit marks an event sent by another client; masking it lets sent events of
            // these types match too.
            switch (event->response_type & 0x7f) {
                case XCB_SELECTION_REQUEST:
                    answer(*reinterpret_cast<xcb_selection_request_event_t*>(event.get()));
                    break;
                // Another client took the selection, so nothing more will be asked of this window
                // and serve returns.
                case XCB_SELECTION_CLEAR:
                    return;
                default:
                    break;
            }
        }
    }
};

}  // namespace

Status put_file_on_clipboard(const std::string& path) {
    auto owner = std::make_unique<Owner>();
    int screen_number = 0;
    owner->conn.reset(xcb_connect(nullptr, &screen_number));
    xcb_connection_t* c = owner->conn.get();
    if (xcb_connection_has_error(c)) return fail(kCouldNot);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen that xcb_connect chose, so the window is created on that screen's root.
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return fail(kCouldNot);

    owner->window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner->window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // All five intern requests go out before any reply is read, so the atoms cost one round trip
    // instead of five.
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies;
    for (size_t i = 0; i < kAtomCount; ++i) {
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    }
    for (size_t i = 0; i < kAtomCount; ++i) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, cookies[i], nullptr), &std::free);
        if (!reply) return fail(kCouldNot);
        owner->atoms[i] = reply->atom;
    }

    // For a URI U, the three targets carry "copy\nU", "U\r\n" and the plain path.
    const std::string uri = fs_path::file_uri(path);
    owner->gnome_files = "copy\n" + uri;
    owner->uri_list = uri + "\r\n";
    owner->text = path;

    // Setting the owner has no reply, so reading the owner back is what confirms the claim before
    // the thread starts.
    xcb_set_selection_owner(c, owner->window, owner->atoms[kClipboard], XCB_CURRENT_TIME);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> now(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, owner->atoms[kClipboard]), nullptr), &std::free);
    if (!now || now->owner != owner->window) return fail(kCouldNot);

    // The thread takes the Owner, and with it the connection and window, for as long as serve
    // runs.
    if (!Thread::start_detached("clipboard", [owner = std::move(owner)] { owner->serve(); })) return fail(kCouldNot);
    return {};
}

}  // namespace velquin::shell
