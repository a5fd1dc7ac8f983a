#include "page_shown.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "base/log.hpp"

namespace velquin::shell::gtk {

namespace {

// The page on a coarse grid of samples: enough to tell a screen from one
// with a layer over it, cheap to take many times a second.
constexpr int kGridW = 64;
constexpr int kGridH = 40;
// A sample agrees when no channel differs by more than this (the snapshot
// and the screen come from one renderer, but scaling may round apart);
// the screen shows the page when nearly all samples agree (a playing video
// or an animation may differ in a corner).
constexpr int kChannelSlack = 8;
constexpr double kAgreed = 0.9;
// How often the screen is read while it does not show the page yet.
constexpr guint kPollMs = 15;

using Grid = std::vector<std::array<uint8_t, 3>>;

// Samples at the centres of the grid's cells. `at(x, y)` gives the pixel.
template <typename At>
Grid sample(int width, int height, At at) {
    Grid grid;
    if (width <= 0 || height <= 0) return grid;
    grid.reserve(kGridW * kGridH);
    for (int gy = 0; gy < kGridH; ++gy) {
        const int y = static_cast<int>((gy + 0.5) * height / kGridH);
        for (int gx = 0; gx < kGridW; ++gx) {
            const int x = static_cast<int>((gx + 0.5) * width / kGridW);
            grid.push_back(at(x, y));
        }
    }
    return grid;
}

Grid grid_of_surface(cairo_surface_t* surface) {
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return {};
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return {};
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (!data) return {};
    return sample(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), [&](int x, int y) {
        uint32_t p = 0;
        std::memcpy(&p, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
        return std::array<uint8_t, 3>{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
    });
}

Grid grid_of_pixbuf(GdkPixbuf* pixbuf) {
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3) return {};
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    return sample(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), [&](int x, int y) {
        const guchar* p = data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
        return std::array<uint8_t, 3>{p[0], p[1], p[2]};
    });
}

double agreement(const Grid& a, const Grid& b) {
    if (a.empty() || a.size() != b.size()) return 0;
    size_t same = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        bool close = true;
        for (int c = 0; c < 3; ++c) close = close && std::abs(int(a[i][c]) - int(b[i][c])) <= kChannelSlack;
        same += close ? 1 : 0;
    }
    return static_cast<double>(same) / static_cast<double>(a.size());
}

// The whole wait: its views still to show, and the limit.
struct Wait {
    std::function<void(bool)> done;
    int left = 0;
    bool over = false;
    guint limit_timer = 0;

    void one_shown() {
        if (!over && --left <= 0) finish(true);
    }

    void finish(bool shown) {
        if (over) return;
        over = true;
        if (limit_timer != 0) g_source_remove(limit_timer);
        limit_timer = 0;
        gdk_display_sync(gdk_display_get_default());
        auto call = std::move(done);
        call(shown);
    }
};

// One view's part: the page as its web process drew it at the call.
struct ViewCheck {
    std::shared_ptr<Wait> wait;
    WebKitWebView* view;
    Grid page;

    ViewCheck(std::shared_ptr<Wait> w, WebKitWebView* v) : wait(std::move(w)), view(WEBKIT_WEB_VIEW(g_object_ref(v))) {}
    ~ViewCheck() { g_object_unref(view); }
    ViewCheck(const ViewCheck&) = delete;
    ViewCheck& operator=(const ViewCheck&) = delete;

    // What the display server shows in the view's place, or nothing.
    Grid screen() const {
        GtkWidget* widget = GTK_WIDGET(view);
        GdkWindow* window = gtk_widget_get_window(widget);
        if (!window || !gtk_widget_get_mapped(widget)) return {};
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        const int x = gtk_widget_get_has_window(widget) ? 0 : a.x;
        const int y = gtk_widget_get_has_window(widget) ? 0 : a.y;
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, x, y, a.width, a.height);
        if (!shot) return {};
        Grid grid = grid_of_pixbuf(shot);
        g_object_unref(shot);
        return grid;
    }
};

using Holder = std::shared_ptr<ViewCheck>;

gboolean look_again(gpointer data) {
    const Holder& check = *static_cast<Holder*>(data);
    if (check->wait->over) return G_SOURCE_REMOVE;
    gdk_display_sync(gdk_display_get_default());
    const Grid shown = check->screen();
    if (shown.empty() || agreement(check->page, shown) >= kAgreed) {
        check->wait->one_shown();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void snapshot_taken(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Holder> holder(static_cast<Holder*>(data));
    Holder check = *holder;
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!surface) {
        log::warn("velquin::shell", std::string("could not take a snapshot of the page: ") +
                                        (error ? error->message : "no reason given"));
        g_clear_error(&error);
        check->wait->one_shown();
        return;
    }
    check->page = grid_of_surface(surface);
    cairo_surface_destroy(surface);
    if (check->wait->over) return;
    if (check->page.empty()) {
        check->wait->one_shown();
        return;
    }
    if (look_again(holder.get()) == G_SOURCE_REMOVE) return;
    g_timeout_add_full(G_PRIORITY_DEFAULT, kPollMs, look_again, holder.release(),
                       [](gpointer p) { delete static_cast<Holder*>(p); });
}

}  // namespace

void after_pages_shown(const std::vector<WebKitWebView*>& views, std::chrono::milliseconds limit,
                       std::function<void(bool shown)> done) {
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    wait->left = static_cast<int>(views.size());
    if (views.empty()) {
        wait->finish(true);
        return;
    }
    // The timer's data keeps the wait alive until it fires or is removed.
    wait->limit_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        [](gpointer p) -> gboolean {
            auto& w = *static_cast<std::shared_ptr<Wait>*>(p);
            w->limit_timer = 0;
            w->finish(false);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Wait>(wait), [](gpointer p) { delete static_cast<std::shared_ptr<Wait>*>(p); });
    for (WebKitWebView* view : views) {
        auto* holder = new Holder(std::make_shared<ViewCheck>(wait, view));
        webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                     snapshot_taken, holder);
    }
}

}  // namespace velquin::shell::gtk
