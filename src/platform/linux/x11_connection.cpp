/*
 * Wraps an XCB connection for screen capture and reads window-system state through it.
 * Connection::open retries a refused connection for a short while, then finds the screen chosen by
 * DISPLAY; the move-only Connection owns the handle and disconnects it once. monitors lists RandR
 * 1.5 monitors, giving each a stable id hashed from its name and, when asked, the EDID model name;
 * otherwise it falls back to one whole-screen entry. top_levels lists top-level windows from the
 * window manager's client list or the root's children, sending every property request before
 * reading any reply. The free helpers turn property replies into text, numbers and error messages.
 */
#include "x11_connection.hpp"

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include <xcb/randr.h>

#include "base/text.hpp"

namespace velquin::platform::x11 {

namespace {

std::string display_label(const std::string& display) { return "\"" + display + "\""; }

// A code outside these cases, say 7, gives "error 7".
std::string connection_error_text(int code) {
    switch (code) {
        case XCB_CONN_ERROR: return "the connection failed";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "an extension is not supported";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "request too long";
        case XCB_CONN_CLOSED_PARSE_ERR: return "the display name cannot be parsed";
        case XCB_CONN_CLOSED_INVALID_SCREEN: return "no such screen";
        default: return "error " + std::to_string(code);
    }
}

// The model name from an EDID block (display descriptor 0xFC), if any.
std::optional<std::string> edid_model_name(const uint8_t* edid, size_t len) {
    // A fixed 8-byte signature that the block must start with. Anything shorter than 128 bytes, or
    // lacking it, gives no name.
    static const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (len < 128 || std::memcmp(edid, header, 8) != 0) return std::nullopt;
    // Visits the four 18-byte descriptors at offsets 54, 72, 90 and 108. The last ends at 126, so
    // a fifth starting at 126 fails the bound.
    for (size_t off = 54; off + 18 <= 126; off += 18) {
        const uint8_t* d = edid + off;
        // Only a descriptor whose first three bytes are zero and whose fourth is 0xFC holds the
        // name; all others are skipped.
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC) continue;
        std::string name;
        // The name is bytes 5 to 17, ending early at a line feed or NUL, so it has at most 13
        // characters. For example, "ABC" followed by 0x0A gives "ABC".
        for (size_t i = 5; i < 18 && d[i] != 0x0A && d[i] != 0; ++i) name.push_back(static_cast<char>(d[i]));
        // A name made only of blanks does not count, and the search moves on to the next
        // descriptor.
        auto trimmed = velquin::text::trim(velquin::text::latin1_to_utf8(name));
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::nullopt;
}

// With no EDID atom (models not wanted, or the atom could not be interned), no request is made.
std::optional<std::string> monitor_model_name(const Connection& c, xcb_randr_output_t output, xcb_atom_t edid) {
    if (edid == XCB_ATOM_NONE) return std::nullopt;
    // Asks for up to 64 four-byte units (256 bytes) from offset 0, without deleting the property.
    // Only data in byte format is parsed.
    Reply<xcb_randr_get_output_property_reply_t> r(xcb_randr_get_output_property_reply(
        c.get(), xcb_randr_get_output_property(c.get(), output, edid, XCB_ATOM_ANY, 0, 64, 0, 0), nullptr));
    if (!r || r->format != 8) return std::nullopt;
    return edid_model_name(xcb_randr_get_output_property_data(r.get()),
                           static_cast<size_t>(xcb_randr_get_output_property_data_length(r.get())));
}

// Monitor listing needs RandR 1.5 or later. A server answering 1.4 gives false, and monitors then
// falls back to the whole screen.
bool randr_has_monitors(const Connection& c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.get(), &xcb_randr_id);
    if (!ext || !ext->present) return false;
    Reply<xcb_randr_query_version_reply_t> v(
        xcb_randr_query_version_reply(c.get(), xcb_randr_query_version(c.get(), 1, 5), nullptr));
    return v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
}

}  // namespace

Result<Connection> Connection::open() {
    auto display = display_env();
    if (!display) return fail("screen capture needs an X11 display, and DISPLAY is not set");
    // Waits between attempts: about 1.5 s in all.
    static constexpr int kWaitsMs[] = {50, 100, 200, 400, 750};
    int screen_number = 0;
    xcb_connection_t* c = nullptr;
    int err = 0;
    // attempt counts the failures so far. On the sixth XCB_CONN_ERROR, attempt equals 5, which is
    // std::size(kWaitsMs), so open fails after sleeping 50+100+200+400+750 ms.
    for (size_t attempt = 0;; ++attempt) {
        c = xcb_connect(display->c_str(), &screen_number);
        err = xcb_connection_has_error(c);
        if (!err) break;
        // A failed xcb_connect still returns a connection object that has to be released, so each
        // failed attempt disconnects it.
        xcb_disconnect(c);
        // Only a refused or broken connection may go better a moment later.
        if (err != XCB_CONN_ERROR || attempt == std::size(kWaitsMs)) {
            return fail("cannot connect to the X server " + display_label(*display) + ": " +
                        connection_error_text(err));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitsMs[attempt]));
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Walks to the screen number DISPLAY selected. A number past the server's screens leaves rem
    // at zero.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return fail("the X server " + display_label(*display) + " has no screen " + std::to_string(screen_number));
    }
    return Connection(c, it.data);
}

// An unset DISPLAY and an empty one both count as no display.
std::optional<std::string> display_env() {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) return std::nullopt;
    return std::string(d);
}

uint32_t display_id_of(std::string_view monitor_name) {
    // FNV-1a: fixed, and spread well enough for the few displays a machine has.
    uint32_t h = 2166136261u;
    for (unsigned char ch : monitor_name) {
        h ^= ch;
        h *= 16777619u;
    }
    // A hash of 0 becomes 1, so no id is ever 0; the collision step in monitors also skips 0 when
    // it wraps.
    return h == 0 ? 1 : h;
}

// The moved-from object keeps null handles, so its destructor and any later assignment disconnect
// nothing.
Connection::Connection(Connection&& other) noexcept
    : c_(std::exchange(other.c_, nullptr)), screen_(std::exchange(other.screen_, nullptr)) {}

// Self-assignment is skipped; otherwise disconnecting first would close the very connection being
// kept.
Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (c_) xcb_disconnect(c_);
        c_ = std::exchange(other.c_, nullptr);
        screen_ = std::exchange(other.screen_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    if (c_) xcb_disconnect(c_);
}

// All intern requests are sent before the first reply is read. The result holds one atom per name
// in the same order, with XCB_ATOM_NONE where a reply failed, so callers can index it by position.
std::vector<xcb_atom_t> Connection::atoms(const std::vector<std::string_view>& names) const {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (auto n : names) cookies.push_back(xcb_intern_atom(c_, 0, static_cast<uint16_t>(n.size()), n.data()));
    std::vector<xcb_atom_t> out;
    out.reserve(names.size());
    for (auto ck : cookies) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, ck, nullptr));
        out.push_back(r ? r->atom : xcb_atom_t{XCB_ATOM_NONE});
    }
    return out;
}

std::string error_text(const xcb_generic_error_t& e) {
    static const char* const names[] = {
        "Success", "BadRequest", "BadValue", "BadWindow", "BadPixmap", "BadAtom", "BadCursor", "BadFont",
        "BadMatch", "BadDrawable", "BadAccess", "BadAlloc", "BadColor", "BadGC", "BadIDChoice", "BadName",
        "BadLength", "BadImplementation"};
    // Codes 0 to 17 get their core protocol names, and any higher code reads "X error". Example:
    // code 3 gives "BadWindow (error 3)".
    std::string name = e.error_code < std::size(names) ? names[e.error_code] : "X error";
    return name + " (error " + std::to_string(e.error_code) + ")";
}

std::optional<std::string> text_property(xcb_get_property_reply_t* reply, xcb_atom_t utf8_string) {
    // Only 8-bit properties count as text. A missing reply, a property of type None or another
    // format gives nullopt.
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
    std::string_view bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                           static_cast<size_t>(xcb_get_property_value_length(reply)));
    // Some clients end the text with a NUL byte.
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    // UTF8_STRING data is checked as UTF-8; any other type is read as Latin-1.
    if (reply->type == utf8_string) return velquin::text::sanitize_utf8(bytes);
    return velquin::text::latin1_to_utf8(bytes);
}

std::optional<std::vector<uint32_t>> cardinals(xcb_get_property_reply_t* reply) {
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32) return std::nullopt;
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    // The value length is in bytes, so it is divided by 4 to count 32-bit items; 8 bytes give two
    // numbers.
    return std::vector<uint32_t>(v, v + xcb_get_property_value_length(reply) / 4);
}

std::vector<Monitor> monitors(const Connection& c, bool with_models) {
    std::vector<Monitor> out;
    if (randr_has_monitors(c)) {
        Reply<xcb_randr_get_monitors_reply_t> r(
            xcb_randr_get_monitors_reply(c.get(), xcb_randr_get_monitors(c.get(), c.root(), 1), nullptr));
        if (r) {
            xcb_atom_t edid = with_models ? c.atom("EDID") : xcb_atom_t{XCB_ATOM_NONE};
            // One name request per monitor goes out before any reply is read, so names[i] matches
            // the i-th monitor of the second pass.
            std::vector<xcb_get_atom_name_cookie_t> names;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                names.push_back(xcb_get_atom_name(c.get(), it.data->name));
            }
            size_t i = 0;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
                 xcb_randr_monitor_info_next(&it), ++i) {
                const xcb_randr_monitor_info_t* m = it.data;
                Reply<xcb_get_atom_name_reply_t> n(xcb_get_atom_name_reply(c.get(), names[i], nullptr));
                if (!n) continue;  // the monitor went away meanwhile
                Monitor mon;
                // The atom's number depends on the order in which clients
                // created atoms and changes when the server resets; its text
                // (the output's name for a monitor RandR made by itself) does not.
                const std::string name = velquin::text::sanitize_utf8(std::string_view(
                    xcb_get_atom_name_name(n.get()), static_cast<size_t>(xcb_get_atom_name_name_length(n.get()))));
                mon.id = display_id_of(name);
                mon.bounds = {double(m->x), double(m->y), double(m->width), double(m->height)};
                mon.primary = m->primary != 0;
                mon.name = name;
                // With models, the first output's EDID model name replaces the shown name. The id
                // stays hashed from the atom name, so it does not depend on this setting.
                if (with_models && m->nOutput > 0) {
                    if (auto model = monitor_model_name(c, xcb_randr_monitor_info_outputs(m)[0], edid)) {
                        mon.name = std::move(*model);
                    }
                }
                // Two names of one hash (never seen, but possible) must not
                // give two displays one id: the later one moves on.
                for (bool taken = true; taken;) {
                    taken = false;
                    for (const auto& o : out) taken = taken || o.id == mon.id;
                    // Steps by one, wrapping from UINT32_MAX to 1 so 0 stays unused, and rescans
                    // until no earlier monitor holds the id. Example: with 5 and 6 taken, a new 5
                    // becomes 6 and then 7.
                    if (taken) mon.id = mon.id == UINT32_MAX ? 1 : mon.id + 1;
                }
                out.push_back(std::move(mon));
            }
            // If RandR listed no monitors, or every name lookup failed, the whole-screen entry
            // below is used instead.
            if (!out.empty()) return out;
        }
    }
    // The fallback is one primary monitor named "Screen" covering the root. Its size comes from
    // the setup's screen info, replaced by the root's current geometry when that request answers.
    Monitor whole;
    whole.name = "Screen";
    whole.id = display_id_of(whole.name);
    whole.bounds = {0, 0, double(c.screen().width_in_pixels), double(c.screen().height_in_pixels)};
    whole.primary = true;
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), c.root()), nullptr));
    if (g) whole.bounds = {0, 0, double(g->width), double(g->height)};
    out.push_back(std::move(whole));
    return out;
}

// Both requests go out before either reply is read. The position is the window origin translated
// into root coordinates, and the size is the window's own width and height.
std::optional<vornax::Rect> window_rect(const Connection& c, xcb_window_t w) {
    auto gc = xcb_get_geometry(c.get(), w);
    auto tc = xcb_translate_coordinates(c.get(), w, c.root(), 0, 0);
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c.get(), gc, nullptr));
    Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(c.get(), tc, nullptr));
    if (!g || !t) return std::nullopt;
    return vornax::Rect{double(t->dst_x), double(t->dst_y), double(g->width), double(g->height)};
}

std::optional<std::vector<TopLevel>> top_levels(const Connection& c, bool details) {
    auto a = c.atoms({"_NET_CLIENT_LIST", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID", "_NET_WM_WINDOW_OPACITY",
                      "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                      "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                      "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH",
                      "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                      "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                      "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"});
    // Names the first eight atoms. a[8] onward are the types that are not ordinary, which the type
    // check below uses by position.
    const xcb_atom_t client_list = a[0], net_wm_name = a[1], utf8 = a[2], net_pid = a[3], opacity = a[4],
                     wtype = a[5], type_normal = a[6], type_dialog = a[7];
    auto* x = c.get();

    std::vector<TopLevel> out;
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        x, xcb_get_property(x, 0, c.root(), client_list, uint32_t{XCB_ATOM_WINDOW}, 0, 1 << 16), nullptr));
    // Windows from the window manager's list are marked managed. Without that list, the root's
    // children are used and are not marked.
    if (list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        for (int i = 0, n = xcb_get_property_value_length(list.get()) / 4; i < n; ++i) {
            TopLevel t;
            t.id = ids[i];
            t.managed = true;
            out.push_back(std::move(t));
        }
    } else {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, c.root()), nullptr));
        // Only a failed tree query makes the whole call fail; an empty list yields an empty
        // vector.
        if (!tree) return std::nullopt;
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        for (int i = 0, n = xcb_query_tree_children_length(tree.get()); i < n; ++i) {
            TopLevel t;
            t.id = kids[i];
            out.push_back(std::move(t));
        }
    }

    // Every request for every window goes out before the first reply is read.
    constexpr uint32_t kTextLongs = 4096;
    struct Cookies {
        xcb_get_property_cookie_t net_name, name, wm_class, pid, opacity, type;
        xcb_get_window_attributes_cookie_t attrs;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Cookies> cookies(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        xcb_window_t w = out[i].id;
        auto& k = cookies[i];
        k.net_name = xcb_get_property(x, 0, w, net_wm_name, XCB_ATOM_ANY, 0, kTextLongs);
        k.name = xcb_get_property(x, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, kTextLongs);
        // Without details, only the two title requests are sent. The reply loop stops at the same
        // point, so no unsent cookie is ever read.
        if (!details) continue;
        k.wm_class = xcb_get_property(x, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kTextLongs);
        k.pid = xcb_get_property(x, 0, w, net_pid, XCB_ATOM_CARDINAL, 0, 1);
        k.opacity = xcb_get_property(x, 0, w, opacity, XCB_ATOM_CARDINAL, 0, 1);
        k.type = xcb_get_property(x, 0, w, wtype, XCB_ATOM_ATOM, 0, 64);
        k.attrs = xcb_get_window_attributes(x, w);
        k.geometry = xcb_get_geometry(x, w);
        k.origin = xcb_translate_coordinates(x, w, c.root(), 0, 0);
    }
    for (size_t i = 0; i < out.size(); ++i) {
        auto& t = out[i];
        auto& k = cookies[i];
        Reply<xcb_get_property_reply_t> net_name(xcb_get_property_reply(x, k.net_name, nullptr));
        Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(x, k.name, nullptr));
        t.title = text_property(net_name.get(), utf8);
        // _NET_WM_NAME wins, and WM_NAME is used only when it gives no text.
        if (!t.title) t.title = text_property(name.get(), utf8);
        if (!details) continue;
        Reply<xcb_get_property_reply_t> wm_class(xcb_get_property_reply(x, k.wm_class, nullptr));
        Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(x, k.pid, nullptr));
        Reply<xcb_get_property_reply_t> op(xcb_get_property_reply(x, k.opacity, nullptr));
        Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(x, k.type, nullptr));
        Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(x, k.attrs, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x, k.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(x, k.origin, nullptr));

        if (wm_class && wm_class->type == XCB_ATOM_STRING && wm_class->format == 8) {
            // "instance\0class\0": the class names the application.
            std::string_view v(static_cast<const char*>(xcb_get_property_value(wm_class.get())),
                               static_cast<size_t>(xcb_get_property_value_length(wm_class.get())));
            size_t nul = v.find('\0');
            // Without a NUL there is only an instance and no class is set. For example,
            // "xterm\0XTerm\0" gives "XTerm".
            if (nul != std::string_view::npos) {
                std::string_view cls = v.substr(nul + 1);
                size_t end = cls.find('\0');
                t.wm_class = velquin::text::latin1_to_utf8(cls.substr(0, end));
            }
        }
        if (auto v = cardinals(pid.get()); v && !v->empty()) t.pid = v->front();
        if (auto v = cardinals(op.get()); v && !v->empty()) t.opacity = v->front();
        // Whichever comes first decides: an ordinary type (NORMAL or DIALOG) or one of the listed
        // special types. Atoms of neither kind are passed over. Example: [DOCK, NORMAL] marks the
        // window not ordinary, while [NORMAL, DOCK] does not.
        if (auto v = cardinals(type.get())) {
            for (uint32_t atom : *v) {
                if (atom == type_normal || atom == type_dialog) break;
                bool known = false;
                for (size_t j = 8; j < a.size(); ++j) known = known || atom == a[j];
                if (known) {
                    t.ordinary_type = false;
                    break;
                }
            }
        }
        // Each field below is set only when its reply arrived, so a window that vanished mid-scan
        // keeps the values a new TopLevel has.
        if (attrs) {
            t.override_redirect = attrs->override_redirect != 0;
            t.viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        }
        // The rect needs both replies: the size from the geometry, the position from the origin
        // translated to root coordinates.
        if (geometry && origin) {
            t.rect = vornax::Rect{double(origin->dst_x), double(origin->dst_y), double(geometry->width),
                                  double(geometry->height)};
        }
    }
    return out;
}

}  // namespace velquin::platform::x11
