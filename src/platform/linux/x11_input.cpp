// The cursor tracker's polling over X11 (xcb): QueryPointer for the pointer
// and its buttons, QueryKeymap for the keys held down, and the window
// manager's stacking list (or the root's children without a window manager)
// for the on-screen windows. xcb rather than Xlib: a lost connection turns
// into failed replies instead of ending the process.
#include <xcb/xcb.h>

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "input_events/keys.hpp"
#include "input/poller.hpp"
#include "x11_input_link.hpp"

namespace velquin::input {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// The keysyms of each key table entry, in table order. A key counts as the
// entry whose keysym its first level carries, else its second level (the
// keypad digits sit on the second level, behind Num Lock).
using Syms = std::array<xcb_keysym_t, 3>;
constexpr std::array<Syms, kKeyCount> kKeysyms = {{
    // digits
    {XK_0}, {XK_1}, {XK_2}, {XK_3}, {XK_4}, {XK_5}, {XK_6}, {XK_7}, {XK_8}, {XK_9},
    // letters
    {XK_a, XK_A}, {XK_b, XK_B}, {XK_c, XK_C}, {XK_d, XK_D}, {XK_e, XK_E}, {XK_f, XK_F},
    {XK_g, XK_G}, {XK_h, XK_H}, {XK_i, XK_I}, {XK_j, XK_J}, {XK_k, XK_K}, {XK_l, XK_L},
    {XK_m, XK_M}, {XK_n, XK_N}, {XK_o, XK_O}, {XK_p, XK_P}, {XK_q, XK_Q}, {XK_r, XK_R},
    {XK_s, XK_S}, {XK_t, XK_T}, {XK_u, XK_U}, {XK_v, XK_V}, {XK_w, XK_W}, {XK_x, XK_X},
    {XK_y, XK_Y}, {XK_z, XK_Z},
    // function keys
    {XK_F1}, {XK_F2}, {XK_F3}, {XK_F4}, {XK_F5}, {XK_F6}, {XK_F7}, {XK_F8}, {XK_F9}, {XK_F10},
    {XK_F11}, {XK_F12}, {XK_F13}, {XK_F14}, {XK_F15}, {XK_F16}, {XK_F17}, {XK_F18}, {XK_F19},
    {XK_F20},
    // keypad digits
    {XK_KP_0}, {XK_KP_1}, {XK_KP_2}, {XK_KP_3}, {XK_KP_4}, {XK_KP_5}, {XK_KP_6}, {XK_KP_7},
    {XK_KP_8}, {XK_KP_9},
    // other keypad keys
    {XK_KP_Add}, {XK_KP_Subtract}, {XK_KP_Divide}, {XK_KP_Multiply}, {XK_KP_Equal},
    {XK_KP_Enter}, {XK_KP_Decimal, XK_KP_Separator},
    // Esc and space
    {XK_Escape}, {XK_space},
    // modifiers: Control, right Control, Shift, right Shift, Alt, right Alt
    // (AltGr on most layouts), Super for Command
    {XK_Control_L}, {XK_Control_R}, {XK_Shift_L}, {XK_Shift_R}, {XK_Alt_L},
    {XK_Alt_R, XK_ISO_Level3_Shift}, {XK_Super_L},
    // navigation and editing
    {XK_Return}, {XK_Up}, {XK_Down}, {XK_Left}, {XK_Right}, {XK_BackSpace}, {XK_Caps_Lock},
    {XK_Tab, XK_ISO_Left_Tab}, {XK_Home}, {XK_End}, {XK_Prior}, {XK_Next}, {XK_Insert},
    {XK_Delete},
    // punctuation
    {XK_grave}, {XK_minus}, {XK_equal}, {XK_bracketleft}, {XK_bracketright}, {XK_backslash},
    {XK_semicolon}, {XK_apostrophe}, {XK_comma}, {XK_period}, {XK_slash},
}};

int entry_of(xcb_keysym_t sym) {
    if (sym == 0) return -1;
    for (size_t i = 0; i < kKeyCount; ++i) {
        for (xcb_keysym_t s : kKeysyms[i]) {
            if (s != 0 && s == sym) return static_cast<int>(i);
        }
    }
    return -1;
}

constexpr std::array<std::string_view, 10> kSpecialWindowTypes = {
    "_NET_WM_WINDOW_TYPE_DESKTOP",      "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_MENU",         "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",   "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",          "_NET_WM_WINDOW_TYPE_SPLASH",
};

class X11InputPoller final : public InputPoller {
public:
    explicit X11InputPoller(std::shared_ptr<InputLink> link)
        : link_(std::move(link)), conn_(link_->get()), root_(link_->root()) {
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        min_keycode_ = setup->min_keycode;
        max_keycode_ = setup->max_keycode;
        intern_atoms();
        load_keyboard_mapping();
    }


    std::optional<Pointer> pointer() override {
        auto reply = own(xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, root_), nullptr));
        if (!reply) return std::nullopt;
        Pointer p;
        p.x = reply->root_x;
        p.y = reply->root_y;
        p.buttons[static_cast<size_t>(Button::Left)] = reply->mask & XCB_KEY_BUT_MASK_BUTTON_1;
        p.buttons[static_cast<size_t>(Button::Middle)] = reply->mask & XCB_KEY_BUT_MASK_BUTTON_2;
        p.buttons[static_cast<size_t>(Button::Right)] = reply->mask & XCB_KEY_BUT_MASK_BUTTON_3;
        return p;
    }

    KeySet keys() override {
        handle_events();
        KeySet set;
        auto reply = own(xcb_query_keymap_reply(conn_, xcb_query_keymap(conn_), nullptr));
        if (!reply) return set;
        for (unsigned kc = min_keycode_; kc <= max_keycode_; ++kc) {
            if (!((reply->keys[kc >> 3] >> (kc & 7)) & 1)) continue;
            int entry = keycode_entry_[kc];
            if (entry >= 0) set.set(static_cast<size_t>(entry));
        }
        return set;
    }

    std::optional<std::vector<WindowEntry>> windows() override;

    std::optional<ScreenRect> window_bounds(uint32_t window) override {
        auto gc = xcb_get_geometry(conn_, window);
        auto tc = xcb_translate_coordinates(conn_, window, root_, 0, 0);
        auto g = own(xcb_get_geometry_reply(conn_, gc, nullptr));
        auto t = own(xcb_translate_coordinates_reply(conn_, tc, nullptr));
        if (!g || !t || g->width == 0 || g->height == 0) return std::nullopt;
        return ScreenRect{double(t->dst_x), double(t->dst_y), double(g->width), double(g->height)};
    }

private:
    void intern_atoms();
    xcb_atom_t atom_reply(xcb_intern_atom_cookie_t cookie);
    void load_keyboard_mapping();
    void handle_events();

    std::shared_ptr<InputLink> link_;
    xcb_connection_t* conn_;
    xcb_window_t root_;
    unsigned min_keycode_ = 8;
    unsigned max_keycode_ = 255;
    std::array<int, 256> keycode_entry_{};
    xcb_atom_t client_list_stacking_ = XCB_ATOM_NONE;
    xcb_atom_t window_type_ = XCB_ATOM_NONE;
    xcb_atom_t wm_pid_ = XCB_ATOM_NONE;
    std::vector<xcb_atom_t> special_types_;
};

xcb_atom_t X11InputPoller::atom_reply(xcb_intern_atom_cookie_t cookie) {
    auto reply = own(xcb_intern_atom_reply(conn_, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

void X11InputPoller::intern_atoms() {
    auto intern = [&](std::string_view name) {
        return xcb_intern_atom(conn_, 0, static_cast<uint16_t>(name.size()), name.data());
    };
    auto stacking = intern("_NET_CLIENT_LIST_STACKING");
    auto type = intern("_NET_WM_WINDOW_TYPE");
    auto pid = intern("_NET_WM_PID");
    std::vector<xcb_intern_atom_cookie_t> special;
    for (auto name : kSpecialWindowTypes) special.push_back(intern(name));
    client_list_stacking_ = atom_reply(stacking);
    window_type_ = atom_reply(type);
    wm_pid_ = atom_reply(pid);
    for (auto cookie : special) {
        xcb_atom_t a = atom_reply(cookie);
        if (a != XCB_ATOM_NONE) special_types_.push_back(a);
    }
}

void X11InputPoller::load_keyboard_mapping() {
    keycode_entry_.fill(-1);
    uint8_t count = static_cast<uint8_t>(max_keycode_ - min_keycode_ + 1);
    auto reply = own(xcb_get_keyboard_mapping_reply(
        conn_, xcb_get_keyboard_mapping(conn_, static_cast<xcb_keycode_t>(min_keycode_), count), nullptr));
    if (!reply) return;
    const unsigned per = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const unsigned len = static_cast<unsigned>(xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    for (unsigned kc = min_keycode_; kc <= max_keycode_; ++kc) {
        unsigned row = (kc - min_keycode_) * per;
        int entry = -1;
        for (unsigned level = 0; level < std::min(per, 2u) && entry < 0; ++level) {
            if (row + level < len) entry = entry_of(syms[row + level]);
        }
        keycode_entry_[kc] = entry;
    }
}

// The only events this connection receives unasked: a changed keyboard
// mapping (a tool such as xdotool may bind a spare keycode for a moment).
// While the scroll listener reads the link's events, it tells of the change.
void X11InputPoller::handle_events() {
    bool reload = link_->keyboard_changed.exchange(false);
    if (link_->listener_reads.load()) {
        if (reload) load_keyboard_mapping();
        return;
    }
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
        if ((ev->response_type & 0x7f) == XCB_MAPPING_NOTIFY) {
            auto* m = reinterpret_cast<xcb_mapping_notify_event_t*>(ev);
            if (m->request == XCB_MAPPING_KEYBOARD) reload = true;
        }
        std::free(ev);
    }
    if (reload) load_keyboard_mapping();
}

std::optional<std::vector<WindowEntry>> X11InputPoller::windows() {
    // Top-level windows bottom to top: the window manager's clients when it
    // keeps the list, else the root's children.
    std::vector<xcb_window_t> stack;
    bool have_list = false;
    if (client_list_stacking_ != XCB_ATOM_NONE) {
        auto prop = own(xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, root_, client_list_stacking_, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr));
        if (prop && prop->format == 32 && prop->type == XCB_ATOM_WINDOW) {
            auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(prop.get()));
            int n = xcb_get_property_value_length(prop.get()) / 4;
            stack.assign(w, w + n);
            have_list = n > 0;
        }
    }
    if (!have_list) {
        auto tree = own(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
        if (!tree) return std::nullopt;
        auto* w = xcb_query_tree_children(tree.get());
        stack.assign(w, w + xcb_query_tree_children_length(tree.get()));
    }
    std::reverse(stack.begin(), stack.end());

    std::vector<xcb_get_window_attributes_cookie_t> attr_cookies;
    attr_cookies.reserve(stack.size());
    for (xcb_window_t w : stack) attr_cookies.push_back(xcb_get_window_attributes(conn_, w));

    struct Pending {
        bool override_redirect;
        xcb_get_property_cookie_t type;
        xcb_get_property_cookie_t pid;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Pending> pending;
    for (size_t i = 0; i < stack.size(); ++i) {
        xcb_generic_error_t* err = nullptr;
        auto attrs = own(xcb_get_window_attributes_reply(conn_, attr_cookies[i], &err));
        std::free(err);
        // Gone meanwhile, not shown, or not drawn at all: not on screen.
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE ||
            attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        xcb_window_t w = stack[i];
        pending.push_back({attrs->override_redirect != 0,
                           xcb_get_property(conn_, 0, w, window_type_, XCB_ATOM_ATOM, 0, 32),
                           xcb_get_property(conn_, 0, w, wm_pid_, XCB_ATOM_CARDINAL, 0, 1),
                           xcb_get_geometry(conn_, w),
                           xcb_translate_coordinates(conn_, w, root_, 0, 0)});
    }

    std::vector<WindowEntry> out;
    out.reserve(pending.size());
    for (const Pending& p : pending) {
        WindowEntry e;
        xcb_generic_error_t* err = nullptr;
        bool special = false;
        auto type = own(xcb_get_property_reply(conn_, p.type, &err));
        std::free(err);
        err = nullptr;
        if (type && type->format == 32 && type->type == XCB_ATOM_ATOM) {
            auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()));
            int n = xcb_get_property_value_length(type.get()) / 4;
            // The first type the window names is the one it asks for.
            if (n > 0) {
                special = std::find(special_types_.begin(), special_types_.end(), atoms[0]) !=
                          special_types_.end();
            }
        }
        e.normal_layer = !p.override_redirect && !special;
        auto pid = own(xcb_get_property_reply(conn_, p.pid, &err));
        std::free(err);
        err = nullptr;
        if (pid && pid->format == 32 && pid->type == XCB_ATOM_CARDINAL &&
            xcb_get_property_value_length(pid.get()) >= 4) {
            uint32_t v;
            std::memcpy(&v, xcb_get_property_value(pid.get()), 4);
            e.owner_pid = v;
        }
        auto geometry = own(xcb_get_geometry_reply(conn_, p.geometry, &err));
        std::free(err);
        err = nullptr;
        auto origin = own(xcb_translate_coordinates_reply(conn_, p.origin, &err));
        std::free(err);
        if (geometry && origin) {
            e.bounds = ScreenRect{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
                                  static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
        }
        out.push_back(e);
    }
    if (xcb_connection_has_error(conn_)) return std::nullopt;
    return out;
}

}  // namespace

std::shared_ptr<InputLink> open_input_link() {
    auto c = platform::x11::Connection::open();
    if (!c) return nullptr;
    return std::make_shared<InputLink>(std::move(*c));
}

std::unique_ptr<InputPoller> open_input_poller(std::shared_ptr<InputLink> link) {
    if (!link) return nullptr;
    return std::make_unique<X11InputPoller>(std::move(link));
}

std::unique_ptr<InputPoller> open_input_poller() { return open_input_poller(open_input_link()); }

}  // namespace velquin::input
