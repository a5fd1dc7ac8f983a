// The page's side of the desktop: `invoke` messages (commands and shell
// operations) and the requests of the velquin://app/ origin (page files,
// raw command bodies, local files). The wire format is
// ui/src/shell/PROTOCOL.md.
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "desktop.hpp"
#include "asset_table.hpp"
#include "body_guard.hpp"
#include "base/fs_path.hpp"
#include "commands/raw_limits.hpp"
#include "commands/shell_ops.hpp"
#include "base/log.hpp"
#include "main_loop.hpp"
#include "messages.hpp"
#include "services/media_server.hpp"
#include "shell/body_limit.hpp"
#include "shell/ipc.hpp"
#include "shell/page_assets.hpp"
#include "shell/paths.hpp"
#include "window_manager.hpp"

namespace velquin::shell::gtk {

namespace {

// Where a message's answer goes: the page that sent it, through the same
// path the events take (a script run in the view), addressed by the id the
// page gave the message. No JavaScriptCore value is made on this side: a
// reply that carried one (WebKit's reply object) brought the program down
// in JavaScriptCore when its page had gone away meanwhile (reloaded with
// answers pending, within about two minutes of it), and a value made in WebKit's
// shared context kept that context alive past WebKit's own release of it.
// A page that is gone gets nothing: its window closed (the view is gone or
// out of its window), or another page is shown (the new page knows none of
// the old page's ids, which hold a random part made at each load).
class PageReply {
public:
    PageReply(WebKitWebView* view, std::string id) : id_(std::move(id)) { g_weak_ref_init(&view_, view); }
    ~PageReply() { g_weak_ref_clear(&view_); }
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    void answer(const commands::Answer& a) {
        if (answered_) return;
        answered_ = true;
        auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
        if (!view) return;
        if (gtk_widget_get_parent(GTK_WIDGET(view)) != nullptr && own_page_view(view)) {
            std::string script = "window.__velquinAnswer && window.__velquinAnswer(";
            script += quoted(id_);
            script += a.ok ? ", true, " : ", false, ";
            script += quoted(a.text);
            script += ')';
            webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
        g_object_unref(view);
    }

private:
    GWeakRef view_;
    std::string id_;
    bool answered_ = false;
};

// The script put first into every page's top frame: it keeps the calls the
// page waits for and gives each message an id, so `postMessage` answers as
// a promise as before (resolved with the answer's JSON text, rejected with
// the error's text). The builtins are taken before any page script runs.
constexpr std::string_view kAnswerScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.invoke;
  if (!handler) return;
  const proto = Object.getPrototypeOf(handler);
  const post = proto.postMessage;
  const apply = Reflect.apply;
  const NativePromise = Promise;
  const NativeString = String;
  const pending = new Map();
  const get = Map.prototype.get;
  const set = Map.prototype.set;
  const remove = Map.prototype.delete;
  const words = new Uint32Array(4);
  crypto.getRandomValues(words);
  let page = "";
  for (const w of words) page += w.toString(36);
  let next = 0;
  Object.defineProperty(window, "__velquinAnswer", {
    value: (id, ok, text) => {
      const call = apply(get, pending, [id]);
      if (!call) return;
      apply(remove, pending, [id]);
      (ok ? call.resolve : call.reject)(text);
    },
  });
  Object.defineProperty(proto, "postMessage", {
    value: function postMessage(text) {
      return new NativePromise((resolve, reject) => {
        const id = page + ":" + ++next;
        apply(set, pending, [id, { resolve, reject }]);
        try {
          apply(post, this, [id + "\n" + NativeString(text)]);
        } catch (err) {
          apply(remove, pending, [id]);
          reject(err);
        }
      });
    },
    writable: true,
    configurable: true,
  });
})();)JS";

// The id a message begins with (a line of letters, digits and colons), and
// the message after it.
std::optional<std::pair<std::string, std::string_view>> split_id(std::string_view raw) {
    const size_t nl = raw.find('\n');
    if (nl == std::string_view::npos || nl == 0 || nl > 64) return std::nullopt;
    const std::string_view id = raw.substr(0, nl);
    for (char c : id) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':';
        if (!ok) return std::nullopt;
    }
    return std::pair{std::string(id), raw.substr(nl + 1)};
}

// A command's copy of the reply is dropped on the commands worker, often after
// the main loop has answered; the reply must still be released on the main
// loop (WebKit is not thread-safe).
using Pending = std::shared_ptr<PageReply>;

std::string compact(const json::Value& v) {
    json::Writer w(json::Form::Compact);
    w.value(v);
    return w.take();
}

std::optional<std::string> text(const json::Object& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->second.as_string()) return std::nullopt;
    return *it->second.as_string();
}

// A command call, answered through `deliver` on the main loop.
void run_command(Desktop& desktop, std::string name, commands::Request request,
                 std::function<void(const commands::Answer&)> deliver) {
    auto call = std::make_shared<commands::Call>();
    call->name = std::move(name);
    call->request = std::move(request);
    call->reply = commands::Reply([deliver = std::move(deliver)](commands::Answer a) {
        on_main([deliver, a = std::move(a)] { deliver(a); });
    });
    commands::App* app = &desktop.app();
    desktop.worker().post([app, call] { shell::invoke(*app, std::move(*call)); });
}

// ------------------------------------------------------------ monitors

Monitor monitor_record(GdkMonitor* m) {
    GdkRectangle g, work;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &work);
    const int s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    auto area = [s](const GdkRectangle& r) {
        return MonitorArea{{int64_t{r.x} * s, int64_t{r.y} * s}, {int64_t{r.width} * s, int64_t{r.height} * s}};
    };
    const MonitorArea whole = area(g);
    Monitor out;
    if (model) out.name = model;
    out.scale_factor = s;
    out.position = whole.position;
    out.size = whole.size;
    out.work_area = area(work);
    return out;
}

// ------------------------------------------------------------- dialogs

// The paths the user chose, none when cancelled.
using Chosen = std::optional<std::vector<std::string>>;

struct DialogRequest {
    GtkFileChooserNative* chooser;
    std::function<void(Chosen)> done;
    // A file the user chose to open is one the page may show.
    std::shared_ptr<media_server::Grants> grants;
};

void dialog_done(GtkNativeDialog* native, gint response, gpointer data) {
    auto* req = static_cast<DialogRequest*>(data);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    Chosen chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        chosen.emplace();
        for (GSList* f = files; f; f = f->next) {
            if (req->grants) req->grants->allow(static_cast<const char*>(f->data));
            chosen->emplace_back(static_cast<const char*>(f->data));
        }
        g_slist_free_full(files, g_free);
    }
    req->done(std::move(chosen));
    g_object_unref(req->chooser);
    delete req;
}

void file_dialog(Desktop& desktop, bool save, bool directory, bool multiple, const std::optional<std::string>& title,
                 const std::optional<std::string>& default_path, const std::vector<DialogFilter>& filters,
                 std::function<void(Chosen)> done) {
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    Window* main = desktop.find("main");
    const std::string heading = title.value_or(save ? "Save" : "Open");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        heading.c_str(), main ? main->window : nullptr, action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, multiple && !save);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (default_path && !default_path->empty()) {
        const std::string& path = *default_path;
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(fc, path.c_str());
        } else {
            std::string parent = fs_path::parent(path);
            if (!parent.empty() && g_file_test(parent.c_str(), G_FILE_TEST_IS_DIR)) {
                gtk_file_chooser_set_current_folder(fc, parent.c_str());
            }
            if (save) {
                gtk_file_chooser_set_current_name(fc, std::string(fs_path::file_name(path)).c_str());
            } else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
                gtk_file_chooser_set_filename(fc, path.c_str());
            }
        }
    }
    for (const auto& filter : filters) {
        GtkFileFilter* gf = gtk_file_filter_new();
        gtk_file_filter_set_name(gf, filter.name.c_str());
        for (const auto& e : filter.extensions) {
            // File names on Linux are case-sensitive; take both cases.
            std::string lower = e, upper = e;
            for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
            for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
            gtk_file_filter_add_pattern(gf, ("*." + lower).c_str());
            if (upper != lower) gtk_file_filter_add_pattern(gf, ("*." + upper).c_str());
        }
        gtk_file_chooser_add_filter(fc, gf);
    }
    auto* req = new DialogRequest{chooser, std::move(done), save ? nullptr : desktop.app().media_grants};
    g_signal_connect(chooser, "response", G_CALLBACK(dialog_done), req);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// -------------------------------------------------------- shell operations

void center(Window* w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window));
    GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return;
    GdkRectangle work;
    gdk_monitor_get_workarea(m, &work);
    int width = 0, height = 0;
    w->coming_size(&width, &height);
    gtk_window_move(w->window, work.x + (work.width - width) / 2, work.y + (work.height - height) / 2);
}

// ------------------------------------------------ taking a window off screen

// How long a window manager may take to iconify a window before it is hidden
// instead: one that does not iconify (a bare tiling one), or one that is busy.
constexpr guint kIconifyWaitMs = 1500;

// Hides the window and waits until the display server has taken it away.
void hide_from_screen(GtkWindow* window) {
    gtk_widget_hide(GTK_WIDGET(window));
    gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(window)));
}

// How long the window manager's frame around a minimised window may stay on
// the screen after the window itself left it: openbox, say, unmaps the window
// at once but shrinks its frame in an animation first, and a loaded machine
// slows the animation down.
constexpr guint kFrameWaitMs = 3000;
constexpr guint kFramePollMs = 10;

// A minimise waiting for the window to leave the screen.
struct GoingOffScreen {
    GtkWindow* window;  // a reference of its own
    commands::OpReply<void> reply;
    // What stands for the window on the screen: the frame a window manager
    // put around it, or the window itself. Found before the minimise: the
    // window manager may take the window out of its frame meanwhile.
    unsigned long top = 0;
    gulong unmapped = 0;
    guint timer = 0;
    guint frame_poll = 0;
    gint64 frame_wait_began = 0;
};

void finish_off_screen(GoingOffScreen* g) {
    if (g->timer != 0) g_source_remove(g->timer);
    if (g->frame_poll != 0) g_source_remove(g->frame_poll);
    if (g->unmapped != 0 && g_signal_handler_is_connected(g->window, g->unmapped)) {
        g_signal_handler_disconnect(g->window, g->unmapped);
    }
    gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(g->window)));
    g->reply.done();
    g_object_unref(g->window);
    delete g;
}

// Answers once nothing of the window is drawn any more: its frame may outlive
// it on the screen for a moment (an iconify animation), and a capture started
// meanwhile would show it. A frame still there after kFrameWaitMs is the
// window manager's to take away; the answer comes then anyway.
gboolean poll_frame(gpointer data) {
    auto* g = static_cast<GoingOffScreen*>(data);
    GtkWidget* widget = GTK_WIDGET(g->window);
    if (!still_on_screen(widget, g->top)) {
        g->frame_poll = 0;
        finish_off_screen(g);
        return G_SOURCE_REMOVE;
    }
    if (g_get_monotonic_time() - g->frame_wait_began >= gint64{kFrameWaitMs} * 1000) {
        g->frame_poll = 0;
        log::info("velquin::shell", "the window manager still drew the minimized window's frame " +
                                        std::to_string(kFrameWaitMs) + " ms after the window left the screen");
        finish_off_screen(g);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void went_off_screen(GoingOffScreen* g, bool hide) {
    if (g->timer != 0) {
        g_source_remove(g->timer);
        g->timer = 0;
    }
    if (g->unmapped != 0 && g_signal_handler_is_connected(g->window, g->unmapped)) {
        g_signal_handler_disconnect(g->window, g->unmapped);
    }
    g->unmapped = 0;
    if (hide) hide_from_screen(g->window);
    g->frame_wait_began = g_get_monotonic_time();
    if (!still_on_screen(GTK_WIDGET(g->window), g->top)) {
        finish_off_screen(g);
        return;
    }
    g->frame_poll = g_timeout_add(kFramePollMs, poll_frame, g);
}

// Minimises the window and answers once it is no longer on the screen, so
// that a capture of the display started next does not show it. Where nothing
// iconifies it (no window manager, or one that declines) the window is hidden
// instead; unminimize shows it again either way. An iconify is over when the
// window manager has unmapped the window and its frame: its state may say
// "iconified" earlier, while an animation still draws it.
void take_off_screen(GtkWindow* window, commands::OpReply<void> reply) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk || !gtk_widget_get_mapped(widget) || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) {
        reply.done();
        return;
    }
    if (!window_manager_present(widget)) {
        hide_from_screen(window);
        reply.done();
        return;
    }
    auto* g = new GoingOffScreen{GTK_WINDOW(g_object_ref(window)), std::move(reply)};
    g->top = top_level_on_screen(widget);
    gtk_window_iconify(window);
    g->unmapped = g_signal_connect(window, "unmap-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                                       went_off_screen(static_cast<GoingOffScreen*>(data), false);
                                       return FALSE;
                                   }),
                                   g);
    g->timer = g_timeout_add(kIconifyWaitMs, [](gpointer data) -> gboolean {
        auto* g = static_cast<GoingOffScreen*>(data);
        g->timer = 0;
        log::info("velquin::shell", "the window manager did not minimize the window within " +
                                        std::to_string(kIconifyWaitMs) + " ms; it is hidden instead");
        went_off_screen(g, true);
        return G_SOURCE_REMOVE;
    }, g);
}

// The operations of commands/shell_ops.hpp on the GTK desktop. Every one runs
// on the window thread.
class GtkShellOperations final : public commands::ShellOperations {
public:
    explicit GtkShellOperations(Desktop& desktop) : desktop_(desktop) {}

    bool has_window(const std::string& label) override { return desktop_.find(label) != nullptr; }

    void emit(const std::string&, const EmitRequest& r, commands::OpReply<void> reply) override {
        desktop_.emit_all(r.event, compact(r.payload));
        reply.done();
    }

    // A line from the page (an uncaught error, a failed screen) into the
    // program's log, one line per message: "page of window LABEL: ...".
    void log(const std::string& label, const LogRequest& r, commands::OpReply<void> reply) override {
        std::string line = r.message;
        constexpr size_t kMaxChars = 4000;
        if (line.size() > kMaxChars) line = line.substr(0, kMaxChars) + "...";
        for (char& c : line) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        line = "page of window " + (label.empty() ? std::string("?") : label) + ": " + line;
        constexpr std::string_view kPageTarget = "velquin::page";
        switch (r.level) {
            case PageLogLevel::Info: log::info(kPageTarget, line); break;
            case PageLogLevel::Warn: log::warn(kPageTarget, line); break;
            case PageLogLevel::Error: log::error(kPageTarget, line); break;
        }
        reply.done();
    }

    void list_windows(const std::string&, const NoRequest&,
                      commands::OpReply<std::vector<std::string>> reply) override {
        reply.answer(desktop_.labels());
    }

    void monitors(const std::string&, const NoRequest&, commands::OpReply<std::vector<Monitor>> reply) override {
        GdkDisplay* display = gdk_display_get_default();
        std::vector<Monitor> out;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            out.push_back(monitor_record(gdk_display_get_monitor(display, i)));
        }
        reply.answer(out);
    }

    void primary_monitor(const std::string&, const NoRequest&,
                         commands::OpReply<std::optional<Monitor>> reply) override {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* m = gdk_display_get_primary_monitor(display);
        // A display without a primary one (a bare X server): its first monitor.
        if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
        reply.answer(m ? std::optional<Monitor>(monitor_record(m)) : std::nullopt);
    }

    void open_dialog(const std::string&, const OpenDialogRequest& r,
                     commands::OpReply<OpenDialogChoice> reply) override {
        const auto& o = r.options;
        file_dialog(desktop_, false, o.directory, o.multiple, o.title, o.default_path, o.filters,
                    [reply, multiple = o.multiple](Chosen chosen) {
                        reply.answer(OpenDialogChoice{multiple, std::move(chosen)});
                    });
    }

    void save_dialog(const std::string&, const SaveDialogRequest& r,
                     commands::OpReply<std::optional<std::string>> reply) override {
        const auto& o = r.options;
        file_dialog(desktop_, true, false, false, o.title, o.default_path, o.filters, [reply](Chosen chosen) {
            std::optional<std::string> path;
            if (chosen && !chosen->empty()) path = chosen->front();
            reply.answer(path);
        });
    }

    void create_window(const std::string& label, const CreateWindowRequest& r,
                       commands::OpReply<void> reply) override {
        // The window is made from the options as the engine wrote them back,
        // every key there (null where the page left it out).
        auto options = json::parse(json::to_compact(r.options));
        static const json::Object kNone;
        const json::Object* o = options && options->as_object() ? options->as_object() : &kNone;
        auto made = desktop_.create_window(label, *o);
        if (made) {
            reply.done();
        } else {
            reply.reject(err_str(made.error()));
        }
    }

    void inner_size(const std::string& label, const WindowRequest&, commands::OpReply<PhysicalSize> reply) override {
        Window* w = desktop_.find(label);
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
        GtkWidget* v = GTK_WIDGET(w->view);
        reply.answer(PhysicalSize{int64_t{gtk_widget_get_allocated_width(v)} * scale,
                                  int64_t{gtk_widget_get_allocated_height(v)} * scale});
    }

    void scale_factor(const std::string& label, const WindowRequest&, commands::OpReply<int64_t> reply) override {
        reply.answer(gtk_widget_get_scale_factor(GTK_WIDGET(desktop_.find(label)->window)));
    }

    // setSize, setMinSize and setPosition are kept to the monitors (GDK
    // refuses sides over 32767, and a window far larger than the screen only
    // costs the page its memory).
    void set_size(const std::string& label, const WindowSizeRequest& r, commands::OpReply<void> reply) override {
        Window* w = desktop_.find(label);
        auto size = bounded_size("setSize", r.width, r.height, area_of(w), 1);
        if (!size) return reply.reject(err_str(size.error()));
        w->ask_size(size->first, size->second);
        reply.done();
    }

    void set_min_size(const std::string& label, const WindowSizeRequest& r, commands::OpReply<void> reply) override {
        Window* w = desktop_.find(label);
        auto size = bounded_size("setMinSize", r.width, r.height, area_of(w), 0);
        if (!size) return reply.reject(err_str(size.error()));
        w->min_width = size->first;
        w->min_height = size->second;
        w->apply_size_rules();
        w->ask_pending_size_again();
        reply.done();
    }

    void set_position(const std::string& label, const WindowPositionRequest& r,
                      commands::OpReply<void> reply) override {
        Window* w = desktop_.find(label);
        auto at = bounded_position("setPosition", r.x, r.y, area_of(w));
        if (!at) return reply.reject(err_str(at.error()));
        gtk_window_move(w->window, at->first, at->second);
        reply.done();
    }

    void set_resizable(const std::string& label, const WindowResizableRequest& r,
                       commands::OpReply<void> reply) override {
        Window* w = desktop_.find(label);
        w->resizable = r.resizable;
        if (!w->resizable) w->coming_size(&w->width, &w->height);
        w->apply_size_rules();
        w->ask_pending_size_again();
        reply.done();
    }

    void center(const std::string& label, const WindowRequest&, commands::OpReply<void> reply) override {
        gtk::center(desktop_.find(label));
        reply.done();
    }

    void minimize(const std::string& label, const WindowRequest&, commands::OpReply<void> reply) override {
        take_off_screen(desktop_.find(label)->window, std::move(reply));
    }

    void unminimize(const std::string& label, const WindowRequest&, commands::OpReply<void> reply) override {
        Window* w = desktop_.find(label);
        gtk_window_deiconify(w->window);
        // Also shows a window that minimize had to hide.
        gtk_window_present(w->window);
        reply.done();
    }

    void set_focus(const std::string& label, const WindowRequest&, commands::OpReply<void> reply) override {
        gtk_window_present(desktop_.find(label)->window);
        reply.done();
    }

    void close(const std::string& label, const WindowRequest&, commands::OpReply<void> reply) override {
        Window* w = desktop_.find(label);
        // Answered first: a window that closes itself still gets its answer.
        reply.done();
        GtkWindow* window = GTK_WINDOW(g_object_ref(w->window));
        const bool main = w->label == "main";
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
                // The main window ends the program, after the shut-down.
                auto* win = static_cast<GtkWindow*>(data);
                if (g_object_get_data(G_OBJECT(win), "velquin-main")) {
                    gtk_window_close(win);
                } else {
                    gtk_widget_destroy(GTK_WIDGET(win));
                }
                return G_SOURCE_REMOVE;
            },
            window, g_object_unref);
        if (main) g_object_set_data(G_OBJECT(window), "velquin-main", GINT_TO_POINTER(1));
    }

    void start_dragging(const std::string& label, const WindowRequest&, commands::OpReply<void> reply) override {
        Window* w = desktop_.find(label);
        if (w->button != 0) {
            gtk_window_begin_move_drag(w->window, static_cast<gint>(w->button), static_cast<gint>(w->x_root),
                                       static_cast<gint>(w->y_root), w->time);
        }
        reply.done();
    }

private:
    static Area area_of(Window* w) { return monitors_area(gtk_widget_get_display(GTK_WIDGET(w->window))); }

    Desktop& desktop_;
};

// --------------------------------------------------------- scheme replies

void respond(WebKitURISchemeRequest* request, int status, const char* mime, std::string body) {
    auto* keep = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(keep->data(), keep->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, keep);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime);
    // Also as a header, so that the page's fetch sees the type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", mime);
    soup_message_headers_replace(headers, "Content-Length", std::to_string(g_bytes_get_size(bytes)).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The raw body under the command's limit (see read_limited_body).
std::optional<std::string> read_body(WebKitURISchemeRequest* request, size_t limit) {
    const char* declared = nullptr;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        declared = soup_message_headers_get_one(headers, "Content-Length");
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    auto out = read_limited_body(body, declared, limit);
    if (body) g_object_unref(body);
    return out;
}

// POST /__invoke/<cmd>: the body is the raw payload, the headers its parameters.
void raw_command(Desktop& desktop, WebKitURISchemeRequest* request, std::string_view name) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        return respond(request, 405, "text/plain", "commands with a body are sent with POST");
    }
    // Checked before WebKit is asked for the body at all (see body_guard.hpp).
    if (!body_marked(request, desktop.body_token())) return respond(request, 400, "text/plain", kUnreadableBody);
    const std::string command = fs_path::percent_decode(name);
    const commands::BodyLimit limit = commands::raw_body_limit(command);
    auto body = read_body(request, limit.bytes);
    if (!body) return respond(request, 413, "text/plain", std::string(limit.refusal));
    commands::Request req;
    req.payload = commands::Bytes{std::move(*body)};
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char* key = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&it, &key, &value)) {
            std::string lower = key;
            for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
            if (lower == kBodyMarkHeader) continue;  // the mark is the shell's, not the command's
            req.headers.emplace_back(std::move(lower), value);
        }
    }
    g_object_ref(request);
    run_command(desktop, command, std::move(req), [request](const commands::Answer& a) {
        if (a.ok) {
            respond(request, 200, "application/json", a.text);
        } else {
            respond(request, 400, "text/plain", a.text);
        }
        g_object_unref(request);
    });
}

// GET /__file/<encoded absolute path>: a file the program handed to the page
// (as the media server serves them), inside the data, documents or home
// folder. The file is streamed: WebKit reads it in pieces off the window's
// thread, so a file of any size is neither held in memory nor read on the
// window's thread.
void local_file(Desktop& desktop, WebKitURISchemeRequest* request, std::string_view encoded) {
    std::string path = fs_path::percent_decode(encoded);
    auto canonical = fs_path::canonicalize(path);
    bool inside = false;
    if (canonical && desktop.app().media_grants->allows(*canonical)) {
        for (auto root : {linux_data_dir(), linux_document_dir(), linux_home_dir()}) {
            if (!root) continue;
            auto r = fs_path::canonicalize(*root);
            if (r && fs_path::is_within(*canonical, *r)) inside = true;
        }
    }
    if (!inside) return respond(request, 404, "text/plain", "not found");
    // Opened without waiting, so that a FIFO put in the file's place cannot
    // hold the window; only a regular file is served.
    const int fd = ::open(canonical->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        return respond(request, 404, "text/plain", "not found");
    }
    // Reads of a regular file never wait anyway; WebKit's reader runs them
    // off the window's thread.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    const std::string mime(media_server::content_type(*canonical));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(st.st_size));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", mime.c_str());
    soup_message_headers_replace(headers, "Content-Length", std::to_string(st.st_size).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

// ------------------------------------------------------------------ public

std::string_view page_answer_script() { return kAnswerScript; }

void on_invoke_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* sender = static_cast<Window*>(data);
    Desktop& desktop = *sender->desktop;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
        log::warn("velquin::shell", "a message of window " + sender->label + " was dropped: it is not text with an answer id");
        return;
    }
    // Another page gets no answer at all (answers go only to the program's
    // own page), so its message is not read either.
    if (!own_page_view(sender->view)) {
        log::warn("velquin::shell", "a message of window " + sender->label + " was dropped: " +
                                        std::string(kForeignPageRefusal));
        return;
    }
    std::unique_ptr<char, decltype(&g_free)> raw(jsc_value_to_string(value), &g_free);
    auto split = split_id(raw.get());
    if (!split) {
        log::warn("velquin::shell", "a message of window " + sender->label + " was dropped: it has no answer id");
        return;
    }
    Pending pending = make_main_owned<PageReply>(sender->view, std::move(split->first));
    auto message = json::parse(split->second);
    const json::Object* msg = message ? message->as_object() : nullptr;
    if (!msg) {
        pending->answer(commands::Answer::reject("invalid message: expected a JSON object"));
        return;
    }
    if (auto cmd = text(*msg, "cmd")) {
        commands::Request request;
        if (auto args = msg->find("args"); args != msg->end()) request.payload = args->second;
        run_command(desktop, *cmd, std::move(request), [pending](const commands::Answer& a) { pending->answer(a); });
        return;
    }
    if (auto op = text(*msg, "shell")) {
        GtkShellOperations ops(desktop);
        commands::dispatch_shell(commands::shell_op_table(), ops, *op, sender->label, *message,
                                 commands::Reply([pending](commands::Answer a) {
                                     on_main([pending, a = std::move(a)] { pending->answer(a); });
                                 }));
        return;
    }
    pending->answer(commands::Answer::reject("invalid message: neither \"cmd\" nor \"shell\""));
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& desktop = *static_cast<Desktop*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // Only the page's own host; the query and fragment are the page's.
    constexpr std::string_view kPrefix = "velquin://app";
    if (!uri.starts_with(kPrefix)) return respond(request, 404, "text/plain", "not found");
    std::string_view path = uri.substr(kPrefix.size());
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) path = "/";
    if (path.starts_with("/__invoke/") || path.starts_with("/__file/")) {
        // Only the program's own page reaches the commands and the files.
        if (!own_page_request(request)) return respond(request, 403, "text/plain", std::string(kForeignPageRefusal));
        if (path.starts_with("/__invoke/")) return raw_command(desktop, request, path.substr(10));
        return local_file(desktop, request, path.substr(8));
    }

    const PageAsset* asset = find_page_asset(page_asset_table(), path);
    if (!asset) return respond(request, 404, "text/plain", "not found");
    auto bytes = decompress_page_asset(*asset);
    if (!bytes) return respond(request, 500, "text/plain", err_str(bytes.error()));
    respond(request, 200, std::string(asset->mime).c_str(), std::move(*bytes));
}

}  // namespace velquin::shell::gtk
