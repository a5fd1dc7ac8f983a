// The window-system queries of the capture engine over X11: RandR monitors
// are the displays, top-level windows (the window manager's client list, or
// the root window's children without one) are the windows.
#include <cstdlib>
#include <mutex>

#include "../../vornax/window_system.hpp"
#include "x11_connection.hpp"

namespace velquin::vornax::ws {

using platform::x11::Connection;

namespace {

// The process's one connection for the command layer's queries. Kept open, so
// the server never resets under the program between recordings; opened again
// when it broke or when DISPLAY names another server.
class QueryConnection {
public:
    static QueryConnection& get() {
        // Never destroyed: the process's end closes the socket.
        static auto* q = new QueryConnection;
        return *q;
    }

    // `f(const Connection&)` on the kept connection; run once more on a fresh
    // connection when the connection broke during the call.
    template <class F>
    auto with(F&& f) -> Result<decltype(f(std::declval<const Connection&>()))> {
        std::lock_guard lock(mutex_);
        VQ_CHECK(ensure());
        auto out = f(*conn_);
        if (!conn_->broken()) return out;
        conn_.reset();
        VQ_CHECK(ensure());
        return f(*conn_);
    }

private:
    Status ensure() {
        auto display = platform::x11::display_env();
        if (conn_ && !conn_->broken() && display == display_) return {};
        conn_.reset();
        auto c = VQ_TRY(Connection::open());
        conn_.emplace(std::move(c));
        display_ = std::move(display);
        return {};
    }

    std::mutex mutex_;
    std::optional<Connection> conn_;
    std::optional<std::string> display_;
};

WindowListEntry list_entry(platform::x11::TopLevel& w) {
    WindowListEntry e;
    e.number = double(w.id);
    // X11 has no window levels: an ordinary top-level window (a managed
    // client, or a mapped child of the root without a window manager) is
    // level 0, everything else another level.
    bool ordinary = !w.override_redirect && w.ordinary_type && (w.managed || w.viewable);
    e.layer = ordinary ? 0.0 : 1.0;
    if (w.pid) e.owner_pid = double(*w.pid);
    if (w.opacity) e.alpha = double(*w.opacity) / 4294967295.0;
    e.owner_name = std::move(w.wm_class);
    e.name = w.title;
    if (w.rect) e.bounds = WindowListEntry::Bounds{w.rect->x, w.rect->y, w.rect->w, w.rect->h};
    return e;
}

std::optional<std::vector<WindowListEntry>> window_list_of(const Connection& c) {
    auto windows = platform::x11::top_levels(c, true);
    if (!windows) return std::nullopt;
    std::vector<WindowListEntry> out;
    out.reserve(windows->size());
    for (auto& w : *windows) out.push_back(list_entry(w));
    return out;
}

// Displays and windows in one read: the monitors, then every top-level
// window with all its properties.
Result<Snapshot> read_snapshot(const Connection& c) {
    Snapshot s;
    for (auto& m : platform::x11::monitors(c, true)) {
        s.content.displays.push_back(Display{m.id, m.bounds, m.primary, std::move(m.name)});
    }
    auto windows = platform::x11::top_levels(c, true);
    if (!windows) return fail("reading the displays and windows: the X server did not list its windows");
    std::vector<WindowListEntry> list;
    list.reserve(windows->size());
    for (auto& w : *windows) {
        s.content.windows.push_back(ShareableWindow{w.id, w.title});
        list.push_back(list_entry(w));
    }
    s.window_list = std::move(list);
    return s;
}

template <class T>
std::optional<T> flatten(Result<std::optional<T>> r) {
    if (!r) return std::nullopt;
    return std::move(*r);
}

}  // namespace

Result<Snapshot> snapshot() {
    // The connection's failure, or the reading's own result.
    return VQ_TRY(QueryConnection::get()
                      .with([](const Connection& c) { return read_snapshot(c); })
                      .context("reading the displays and windows"));
}

Result<ShareableContent> shareable_content() {
    auto s = VQ_TRY(snapshot());
    return std::move(s.content);
}

bool display_configured() { return platform::x11::display_env().has_value(); }

bool server_answers() {
    return QueryConnection::get().with([](const Connection&) { return true; }).value_or(false);
}

std::optional<uint32_t> main_display(const Snapshot& s) {
    for (const auto& d : s.content.displays) {
        if (d.primary) return d.id;
    }
    if (s.content.displays.empty()) return std::nullopt;
    return s.content.displays.front().id;
}

std::optional<Rect> display_bounds(const Snapshot& s, uint32_t display_id) {
    for (const auto& d : s.content.displays) {
        if (d.id == display_id) return d.bounds;
    }
    return std::nullopt;
}

std::optional<std::string> display_name(const Snapshot& s, uint32_t display_id) {
    for (const auto& d : s.content.displays) {
        if (d.id == display_id) return d.name;
    }
    return std::nullopt;
}

std::optional<Rect> window_geometry(const Snapshot& s, uint32_t window) {
    if (!s.window_list) return std::nullopt;
    for (const auto& e : *s.window_list) {
        if (!e.number || *e.number != double(window)) continue;
        if (!e.bounds) return std::nullopt;
        return Rect{*e.bounds->x, *e.bounds->y, *e.bounds->width, *e.bounds->height};
    }
    // Not a top-level window: asked for on its own, as before.
    return std::nullopt;
}

std::optional<uint32_t> main_display() {
    return flatten(QueryConnection::get().with([](const Connection& c) -> std::optional<uint32_t> {
        auto mons = platform::x11::monitors(c, false);
        for (const auto& m : mons) {
            if (m.primary) return m.id;
        }
        if (mons.empty()) return std::nullopt;
        return mons.front().id;
    }));
}

std::optional<Rect> display_bounds(uint32_t display_id) {
    return flatten(QueryConnection::get().with([&](const Connection& c) -> std::optional<Rect> {
        for (const auto& m : platform::x11::monitors(c, false)) {
            if (m.id == display_id) return m.bounds;
        }
        return std::nullopt;
    }));
}

std::optional<std::string> display_name(uint32_t display_id) {
    return flatten(QueryConnection::get().with([&](const Connection& c) -> std::optional<std::string> {
        for (auto& m : platform::x11::monitors(c, true)) {
            if (m.id == display_id) return std::move(m.name);
        }
        return std::nullopt;
    }));
}

std::optional<Rect> window_geometry(uint32_t window) {
    return flatten(QueryConnection::get().with(
        [&](const Connection& c) { return platform::x11::window_rect(c, window); }));
}

std::optional<std::vector<WindowListEntry>> window_list() {
    return flatten(QueryConnection::get().with([](const Connection& c) { return window_list_of(c); }));
}

Result<Session> Session::open() {
    auto c = VQ_TRY(Connection::open());
    auto s = VQ_TRY(read_snapshot(c));
    return Session(std::make_unique<Link>(Link{std::move(c)}), std::move(s));
}

Session::Session(std::unique_ptr<Link> link, Snapshot snapshot)
    : link_(std::move(link)), snapshot_(std::move(snapshot)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

std::unique_ptr<Link> Session::take_link() { return std::move(link_); }

}  // namespace velquin::vornax::ws
