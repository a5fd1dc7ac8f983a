#include "x11_hotkeys.hpp"

#include <sys/socket.h>

#include <cctype>

#include <xcb/xcb.h>
// xkb.h names a member `explicit`, a keyword of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "base/thread.hpp"
#include "x11_connection.hpp"

namespace velquin::platform::x11 {

namespace {

constexpr uint32_t kNumLockKeysym = 0xff7f;

// The longest a server waits before it repeats a held key, and between two
// repeats, with any setting a person would keep. A press that comes later
// than this after the last one of its key is a new press even if its
// release went missing, so a lost release cannot silence a hot key for good.
constexpr uint32_t kRepeatGapMs = 2000;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    auto invalid = [&](const std::string& why) {
        return std::unexpected(Error("invalid accelerator " + std::string(text) + ": " + why));
    };
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t plus = text.find('+', start);
        parts.push_back(lower(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    Accelerator acc;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& m = parts[i];
        if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") {
            acc.modifiers |= XCB_MOD_MASK_CONTROL;
        } else if (m == "shift") {
            acc.modifiers |= XCB_MOD_MASK_SHIFT;
        } else if (m == "alt" || m == "option") {
            acc.modifiers |= XCB_MOD_MASK_1;
        } else if (m == "super" || m == "meta") {
            acc.modifiers |= XCB_MOD_MASK_4;
        } else {
            return invalid("unknown modifier \"" + m + "\"");
        }
    }
    const std::string& key = parts.back();
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
        acc.keysym = static_cast<uint8_t>(key[0]);  // Latin-1 keysyms equal their character
    } else if (key.size() >= 2 && key[0] == 'f' && key.find_first_not_of("0123456789", 1) == std::string::npos &&
               key.size() <= 3) {
        int n = std::stoi(key.substr(1));
        if (n < 1 || n > 12) return invalid("unknown key \"" + key + "\"");
        acc.keysym = 0xffbe + static_cast<uint32_t>(n - 1);
    } else {
        return invalid(key.empty() ? "no key" : "unknown key \"" + key + "\"");
    }
    return acc;
}

struct GlobalHotkeys::Conn {
    explicit Conn(Connection conn) : c(std::move(conn)) {}
    Connection c;
    uint16_t num_lock = XCB_MOD_MASK_2;
    // keysyms per keycode from min_keycode on
    std::vector<xcb_keysym_t> keysyms;
    uint8_t min_keycode = 0;
    uint8_t per_code = 0;
    // The server sends no release between the repeats of a held key.
    bool detectable_repeat = false;

    uint8_t keycode_of(uint32_t keysym) const {
        if (per_code == 0) return 0;
        for (size_t i = 0; i < keysyms.size() / per_code; ++i) {
            // The first two columns: the key alone and with Shift.
            for (size_t col = 0; col < std::min<size_t>(per_code, 2); ++col) {
                uint32_t s = keysyms[i * per_code + col];
                if (s == keysym || (keysym >= 'a' && keysym <= 'z' && s == keysym - 32)) {
                    return static_cast<uint8_t>(min_keycode + i);
                }
            }
        }
        return 0;
    }
};

GlobalHotkeys::GlobalHotkeys() = default;

GlobalHotkeys::~GlobalHotkeys() {
    if (!conn_) return;
    // Wakes the listening thread, which then sees the broken connection.
    ::shutdown(xcb_get_file_descriptor(conn_->c.get()), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
}

Status GlobalHotkeys::connect() {
    if (conn_) return {};
    auto c = Connection::open();
    if (!c) return std::unexpected(c.error());
    auto conn = std::make_unique<Conn>(std::move(*c));
    xcb_connection_t* x = conn->c.get();
    const xcb_setup_t* setup = xcb_get_setup(x);
    conn->min_keycode = setup->min_keycode;
    auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(x, xcb_get_keyboard_mapping(x, setup->min_keycode, count), nullptr));
    if (!map) return std::unexpected(Error("could not read the keyboard map"));
    conn->per_code = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    conn->keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get()));

    // A held key is repeated by the server, and every repeat reaches the grab
    // as a press: one physical press must be one hot-key event. Told so, the
    // server leaves out the releases it would put between the repeats, and
    // listen() passes only the first press of a key that is still down.
    Reply<xcb_xkb_use_extension_reply_t> xkb(
        xcb_xkb_use_extension_reply(x, xcb_xkb_use_extension(x, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (xkb && xkb->supported) {
        const uint32_t dar = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        Reply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
            x, xcb_xkb_per_client_flags(x, XCB_XKB_ID_USE_CORE_KBD, dar, dar, 0, 0, 0), nullptr));
        conn->detectable_repeat = flags && (flags->value & dar) != 0;
    }

    // The modifier that Num Lock sets (Mod2 on nearly every keyboard).
    if (uint8_t num = conn->keycode_of(kNumLockKeysym)) {
        Reply<xcb_get_modifier_mapping_reply_t> mods(
            xcb_get_modifier_mapping_reply(x, xcb_get_modifier_mapping(x), nullptr));
        if (mods) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
            for (int m = 0; m < 8; ++m) {
                for (int k = 0; k < mods->keycodes_per_modifier; ++k) {
                    if (codes[m * mods->keycodes_per_modifier + k] == num) conn->num_lock = static_cast<uint16_t>(1u << m);
                }
            }
        }
    }
    conn_ = std::move(conn);
    auto thread = Thread::start("hotkeys", [this] { listen(); });
    if (!thread) {
        conn_.reset();
        return std::unexpected(std::move(thread.error()).context("starting the hot-key thread"));
    }
    thread_ = std::move(*thread);
    return {};
}

void GlobalHotkeys::listen() {
    xcb_connection_t* x = conn_->c.get();
    const uint16_t ignored = static_cast<uint16_t>(XCB_MOD_MASK_LOCK | conn_->num_lock);
    KeyRepeats repeats(conn_->detectable_repeat);
    while (xcb_generic_event_t* ev = xcb_wait_for_event(x)) {
        Reply<xcb_generic_event_t> owned(ev);
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_KEY_RELEASE) {
            auto* release = reinterpret_cast<xcb_key_release_event_t*>(ev);
            repeats.released(release->detail, release->time);
            continue;
        }
        if (type != XCB_KEY_PRESS) continue;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(ev);
        if (!repeats.pressed(press->detail, press->time)) continue;
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            for (const auto& g : grabs_) {
                if (g.keycode == press->detail && g.modifiers == (press->state & ~ignored & 0xff)) handler = g.on_press;
            }
        }
        if (handler) handler();
    }
}

bool KeyRepeats::pressed(uint8_t keycode, uint32_t time) {
    Key& k = keys_[keycode];
    // Without detectable repeats the server sends a release and a press for
    // each repeat, both stamped with the same time.
    const bool repeat = (k.down && time - k.last < kRepeatGapMs) ||
                        (!detectable_ && !k.down && k.released && k.release_time == time);
    k.down = true;
    k.last = time;
    return !repeat;
}

void KeyRepeats::released(uint8_t keycode, uint32_t time) {
    Key& k = keys_[keycode];
    k.down = false;
    k.released = true;
    k.release_time = time;
}

void GlobalHotkeys::unregister_all() {
    std::lock_guard lock(mutex_);
    if (!conn_) return;
    xcb_connection_t* x = conn_->c.get();
    // Every grab of the key, whatever lock keys it was taken with.
    for (const auto& g : grabs_) xcb_ungrab_key(x, g.keycode, conn_->c.root(), XCB_MOD_MASK_ANY);
    grabs_.clear();
    xcb_flush(x);
}

Status GlobalHotkeys::register_shortcut(std::string_view accelerator, std::function<void()> on_press) {
    auto acc = parse_accelerator(accelerator);
    if (!acc) return std::unexpected(acc.error());
    std::lock_guard lock(mutex_);
    if (auto r = connect(); !r) return r;
    xcb_connection_t* x = conn_->c.get();
    const uint8_t keycode = conn_->keycode_of(acc->keysym);
    if (keycode == 0) return std::unexpected(Error("the key of " + std::string(accelerator) + " is not on the keyboard"));
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, conn_->num_lock,
                              static_cast<uint16_t>(XCB_MOD_MASK_LOCK | conn_->num_lock)};
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t extra : locks) {
        cookies.push_back(xcb_grab_key_checked(x, 1, conn_->c.root(), static_cast<uint16_t>(acc->modifiers | extra),
                                               keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false;
    std::string other;
    for (auto cookie : cookies) {
        if (xcb_generic_error_t* e = xcb_request_check(x, cookie)) {
            if (e->error_code == XCB_ACCESS) {
                taken = true;
            } else {
                other = error_text(*e);
            }
            std::free(e);
        }
    }
    if (taken || !other.empty()) {
        for (uint16_t extra : locks) xcb_ungrab_key(x, keycode, conn_->c.root(), static_cast<uint16_t>(acc->modifiers | extra));
        xcb_flush(x);
        if (taken) return std::unexpected(Error("the shortcut is already taken by another program"));
        return std::unexpected(Error("the shortcut could not be grabbed: " + other));
    }
    grabs_.push_back(Grab{keycode, acc->modifiers, std::move(on_press)});
    return {};
}

}  // namespace velquin::platform::x11
