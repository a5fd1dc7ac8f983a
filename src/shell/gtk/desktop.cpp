#include "desktop.hpp"

#include <cmath>
#include <functional>
#include <future>
#include <memory>

#include "body_guard.hpp"
#include "lib.hpp"
#include "base/log.hpp"
#include "main_loop.hpp"
#include "messages.hpp"
#include "page_shown.hpp"
#include "shell/desktop.hpp"
#include "shell/monitors.hpp"
#include "shell/page_rendering.hpp"
#include "shell/paths.hpp"
#include "commands/shutdown.hpp"

namespace velquin::shell::gtk {

namespace {

// Sets one of WebKit's features, by its name, in `settings`; false when this
// WebKit does not have it.
bool set_feature(WebKitSettings* settings, std::string_view name, bool on) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool found = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(features) && !found; ++i) {
        WebKitFeature* f = webkit_feature_list_get(features, i);
        if (name == webkit_feature_get_identifier(f)) {
            webkit_settings_set_feature_enabled(settings, f, on ? TRUE : FALSE);
            found = true;
        }
    }
    webkit_feature_list_unref(features);
    return found;
}

// Drawing the page on the CPU leaves WebKit's 2D canvas on the GPU path, which
// without a GPU is GL on the software rasteriser: slow, and its texture cache,
// reached from the compositor thread as well, broke a release assertion and
// took the web process down while the preview played. So the canvas is drawn
// on the CPU too.
//
// Its compositor still puts the page's layers together with GL, on the
// software rasteriser there, and by default it does so for the whole window
// at every frame, however little changed: an 8-pixel bar (the microphone
// meter) cost about 50 ms of CPU at each of its changes, spread over the
// rasteriser's threads. Told to use what changed ("damage"), it composes
// only that area.
void draw_on_cpu(WebKitSettings* settings) {
    log::info("velquin::shell", set_feature(settings, "CanvasUsesAcceleratedDrawing", false)
                                    ? "the page's canvas is drawn on the CPU too"
                                    : "this WebKit has no canvas drawing setting; the canvas keeps its own choice");
    log::info("velquin::shell", set_feature(settings, "UseDamagingInformationForCompositing", true)
                                    ? "the page's layers are composed where they changed only"
                                    : "this WebKit cannot compose only what changed; the whole window is composed at every frame");
}

constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Velquin/0.5.0";

std::optional<bool> flag(const json::Object& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->second.as_bool()) return std::nullopt;
    return *it->second.as_bool();
}

std::optional<std::string> text(const json::Object& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->second.as_string()) return std::nullopt;
    return *it->second.as_string();
}

// The monitor holding a point in logical pixels, GDK's own coordinates.
int monitor_at_logical_point(GdkDisplay* display, double x, double y) {
    std::vector<MonitorRect> rects;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle g;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
        rects.push_back(MonitorRect{g.x, g.y, g.width, g.height});
    }
    return monitor_at(rects, x, y);
}

// The theme's window background (--bg-app in the page's sheet). GTK paints
// it behind the view and the view paints it until the page has drawn, so an
// opaque window shows the theme's colour from its first frame on, not white
// and not blank, however long the page takes to load.
void show_theme_background(GtkWindow* window, WebKitWebView* view) {
    const GdkRGBA background{0x13 / 255.0, 0x17 / 255.0, 0x20 / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);
    static GtkCssProvider* css = [] {
        GtkCssProvider* p = gtk_css_provider_new();
        gtk_css_provider_load_from_data(p, "window.velquin-page { background-color: #131720; }", -1, nullptr);
        return p;
    }();
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window));
    gtk_style_context_add_class(style, "velquin-page");
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// A new window's size and place as its options ask, kept to the monitors; a
// number that is not finite counts as left out.
void place_new_window(Window* w, const json::Object& options) {
    const Area box = monitors_area(gtk_widget_get_display(GTK_WIDGET(w->window)));
    auto pick = [&](const char* key, double fallback) {
        auto v = number(options, key);
        return v && std::isfinite(*v) ? *v : fallback;
    };
    auto size = bounded_size("createWindow", pick("width", 800), pick("height", 600), box, 1);
    auto least = bounded_size("createWindow", pick("minWidth", 0), pick("minHeight", 0), box, 0);
    w->width = size ? size->first : 800;
    w->height = size ? size->second : 600;
    w->min_width = least ? least->first : 0;
    w->min_height = least ? least->second : 0;
    gtk_window_set_default_size(w->window, w->width, w->height);
    w->apply_size_rules();
    auto at = bounded_position("createWindow", number(options, "x"), number(options, "y"), box);
    if (at) {
        gtk_window_move(w->window, at->first, at->second);
    } else {
        gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    }
}

}  // namespace

// GObject signal handlers, with access to the desktop's insides.
struct Callbacks {
    static gboolean button_press(GtkWidget*, GdkEventButton* e, gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->button = e->button;
        w->x_root = e->x_root;
        w->y_root = e->y_root;
        w->time = e->time;
        return FALSE;
    }

    static void destroyed(GtkWidget*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        auto& list = w->desktop->windows_;
        std::erase_if(list, [w](const std::unique_ptr<Window>& p) { return p.get() == w; });
    }

    // The page's window.close(), or the driver ending its session.
    static void view_close(WebKitWebView*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        if (w->label == "main") {
            w->desktop->close_main();
        } else {
            gtk_widget_destroy(GTK_WIDGET(w->window));
        }
    }

    // A page whose web process crashed (or was ended for its memory) leaves
    // a blank window with no way out: it is loaded again, and the editor
    // then offers its recovery copy. A page that is lost again within ten
    // seconds of its reload stays blank rather than crash in a loop.
    static void page_lost(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* w = static_cast<Window*>(data);
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        const auto now = std::chrono::steady_clock::now();
        const bool again = w->page_lost && now - *w->page_lost < std::chrono::seconds(10);
        log::warn("velquin::shell", "the page of window " + w->label +
                                        (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? " ran out of memory"
                                                                                            : " crashed") +
                                        (again ? "; it is not loaded again" : "; loading it again"));
        w->page_lost = now;
        if (!again) webkit_web_view_reload(view);
    }

    static gboolean configured(GtkWidget*, GdkEventConfigure* e, gpointer data) {
        static_cast<Window*>(data)->size_shown(e->width, e->height);
        return FALSE;
    }

    static gboolean main_delete(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<Desktop*>(data)->close_main();
        return TRUE;
    }

    // Camera and microphone for the page's own origin; nothing else.
    static gboolean permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
        const bool media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
                           WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
        if (media && own_page_view(view)) {
            webkit_permission_request_allow(request);
        } else {
            webkit_permission_request_deny(request);
        }
        return TRUE;
    }

    struct PendingDialog {
        WebKitScriptDialog* dialog;
    };

    static void dialog_response(GtkDialog* d, gint response, gpointer data) {
        auto* pending = static_cast<PendingDialog*>(data);
        if (webkit_script_dialog_get_dialog_type(pending->dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
            webkit_script_dialog_confirm_set_confirmed(pending->dialog, response == GTK_RESPONSE_OK);
        }
        webkit_script_dialog_close(pending->dialog);
        webkit_script_dialog_unref(pending->dialog);
        delete pending;
        gtk_widget_destroy(GTK_WIDGET(d));
    }

    // alert and confirm as native modal dialogs over the window; the page
    // gets its answer when the user closes the dialog.
    static gboolean script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
        const auto type = webkit_script_dialog_get_dialog_type(dialog);
        if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        GtkWidget* d = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                              type == WEBKIT_SCRIPT_DIALOG_CONFIRM ? GTK_MESSAGE_QUESTION
                                                                                   : GTK_MESSAGE_INFO,
                                              type == WEBKIT_SCRIPT_DIALOG_CONFIRM ? GTK_BUTTONS_OK_CANCEL
                                                                                   : GTK_BUTTONS_OK,
                                              "%s", webkit_script_dialog_get_message(dialog));
        gtk_window_set_title(GTK_WINDOW(d), "Velquin");
        auto* pending = new PendingDialog{webkit_script_dialog_ref(dialog)};
        g_signal_connect(d, "response", G_CALLBACK(dialog_response), pending);
        gtk_widget_show(d);
        return TRUE;
    }

    static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
        auto* desktop = static_cast<Desktop*>(data);
        if (desktop->automation_windows_++ == 0) {
            if (Window* main = desktop->find("main")) return main->view;
        }
        json::Object options;
        options["url"] = json::Value(std::string("index.html"));
        std::string label = "automation-" + std::to_string(desktop->automation_windows_);
        auto w = desktop->create_window(label, options);
        return w ? (*w)->view : nullptr;
    }

    static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "velquin");
        webkit_application_info_set_version(info, 0, 5, 0);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
    }

    static void activate(GtkApplication*, gpointer data) { static_cast<Desktop*>(data)->activate(); }
};

// ------------------------------------------------------------------ Window

void Window::apply_size_rules() {
    GdkGeometry hints{};
    int mask = GDK_HINT_MIN_SIZE;
    if (resizable) {
        hints.min_width = min_width;
        hints.min_height = min_height;
    } else {
        hints.min_width = hints.max_width = std::max(1, width);
        hints.min_height = hints.max_height = std::max(1, height);
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

void Window::ask_pending_size_again() {
    if (resize_pending && width > 0 && height > 0) gtk_window_resize(window, width, height);
}

void Window::coming_size(int* w, int* h) const {
    if (resize_pending) {
        *w = width;
        *h = height;
    } else {
        gtk_window_get_size(window, w, h);
    }
}

void Window::ask_size(int w, int h) {
    width = w;
    height = h;
    apply_size_rules();
    gtk_window_resize(window, width, height);
    resize_pending = true;
    asked_size_shown.reset();
    asked_again = false;
}

void Window::size_shown(int w, int h) {
    const auto now = std::chrono::steady_clock::now();
    if (w == width && h == height) {
        if (resize_pending) asked_size_shown = now;
        resize_pending = false;
        return;
    }
    if (resize_pending || asked_again || !asked_size_shown || now - *asked_size_shown > std::chrono::seconds(1)) {
        return;
    }
    asked_again = true;
    resize_pending = true;
    log::info("velquin::shell", "the window manager took back the size of window " + label + "; asking again");
    // GTK does not send a request it already sent, so straight to the window.
    if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_resize(gw, width, height);
}

// ------------------------------------------------------------------ Desktop

Desktop::Desktop(bool automation, std::unique_ptr<Hotkeys> hotkeys)
    : automation_(automation), shell_(*this, std::move(hotkeys)), body_token_(new_body_token()) {
    app_ = std::make_unique<commands::App>(shell_);
}

int Desktop::run(const char* argv0) {
    auto worker = OrderedWorker::start("commands");
    if (!worker) {
        log::error("velquin::shell", "could not start the thread commands: " + err_str(worker.error()));
        return 1;
    }
    worker_ = std::move(*worker);
    g_set_prgname("velquin");
    g_set_application_name("Velquin");
    // Automation sessions start a fresh program each time, so no single-instance handover.
    GApplicationFlags flags = automation_ ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
    gtk_app_ = gtk_application_new(kAppIdentifier, flags);
    g_signal_connect(gtk_app_, "activate", G_CALLBACK(Callbacks::activate), this);
    char* args[] = {const_cast<char*>(argv0), nullptr};
    int status = g_application_run(G_APPLICATION(gtk_app_), 1, args);
    return status;
}

void Desktop::activate() {
    if (context_) {
        // A second start of the program shows the running one.
        if (Window* main = find("main")) gtk_window_present(main->window);
        return;
    }
    context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context_, "velquin", on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "velquin");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "velquin");
    if (automation_) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(Callbacks::automation_started), this);
    }

    settings_ = webkit_settings_new();
    webkit_settings_set_user_agent(settings_, kUserAgent);
    webkit_settings_set_enable_media_stream(settings_, TRUE);
    // Driven by tests, the page gets WebKit's stand-in camera and microphone,
    // so a machine without devices can record a camera clip; otherwise the
    // real devices.
    webkit_settings_set_enable_mock_capture_devices(settings_, automation_ ? TRUE : FALSE);
    // The inspector is for tests and their authors, not for the user's menu.
    webkit_settings_set_enable_developer_extras(settings_, automation_ ? TRUE : FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings_, TRUE);
    if (page_drawn_on_cpu()) draw_on_cpu(settings_);

    json::Object main;
    main["url"] = json::Value(std::string("index.html"));
    main["title"] = json::Value(std::string("Velquin"));
    main["width"] = json::Value(json::Number::pos(1280));
    main["height"] = json::Value(json::Number::pos(820));
    main["minWidth"] = json::Value(json::Number::pos(980));
    main["minHeight"] = json::Value(json::Number::pos(640));
    Window* w = make_window("main", main);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(Callbacks::main_delete), this);

    // Settings, wallpapers and the media server touch the disk: the first job
    // of the worker, before any command of the page.
    worker_->post([this] { setup_hook(*app_); });
}

Window* Desktop::find(std::string_view label) {
    for (auto& w : windows_) {
        if (w->label == label) return w.get();
    }
    return nullptr;
}

std::vector<WebKitWebView*> Desktop::shown_views() const {
    std::vector<WebKitWebView*> views;
    for (const auto& w : windows_) {
        GtkWidget* widget = GTK_WIDGET(w->window);
        GdkWindow* gdk = gtk_widget_get_window(widget);
        if (!w->view || !gdk || !gtk_widget_get_mapped(widget) || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) {
            continue;
        }
        // A see-through page (the region picker) shows what lies beneath it.
        GdkRGBA background;
        webkit_web_view_get_background_color(w->view, &background);
        if (background.alpha < 1.0) continue;
        views.push_back(w->view);
    }
    return views;
}

std::vector<std::string> Desktop::labels() const {
    std::vector<std::string> out;
    for (const auto& w : windows_) out.push_back(w->label);
    return out;
}

Result<Window*> Desktop::create_window(const std::string& label, const json::Object& options) {
    if (find(label)) return std::unexpected(Error("a window with the label " + label + " already exists"));
    if (label.empty()) return std::unexpected(Error("a window needs a label"));
    return make_window(label, options);
}

Window* Desktop::make_window(const std::string& label, const json::Object& options) {
    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->desktop = this;
    w->label = label;
    windows_.push_back(std::move(owned));

    GtkWidget* window = gtk_application_window_new(gtk_app_);
    w->window = GTK_WINDOW(window);
    gtk_window_set_title(w->window, text(options, "title").value_or("Velquin").c_str());

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    // Messages carry an id and are answered through a script run in the
    // view (see on_invoke_message), never through WebKit's reply object.
    webkit_user_content_manager_register_script_message_handler(ucm, "invoke");
    g_signal_connect(ucm, "script-message-received::invoke", G_CALLBACK(on_invoke_message), w);
    WebKitUserScript* answers =
        webkit_user_script_new(std::string(page_answer_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, answers);
    webkit_user_script_unref(answers);
    // Before any script of the page: command bodies go out as their bytes.
    WebKitUserScript* guard =
        webkit_user_script_new(body_guard_script(body_token_).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, guard);
    webkit_user_script_unref(guard);
    if (page_drawn_on_cpu()) {
        // Drawn on the CPU, a backdrop blur redraws everything under it on
        // every frame (about two cores under the countdown's animated
        // overlay); the page's style leaves its blurs out when told.
        WebKitUserScript* mark = webkit_user_script_new(
            "document.documentElement.dataset.rendering = 'cpu';", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, mark);
        webkit_user_script_unref(mark);
    }
    // The page's font lists begin with the Apple and Windows system faces
    // (-apple-system, BlinkMacSystemFont, "Segoe UI"; ui-monospace,
    // SFMono-Regular, Menlo). WebKitGTK knows none of them as a keyword and a
    // Linux desktop does not have them, yet each costs a full fontconfig
    // substitution for every text style before the first paint (a tenth of a
    // second of the start). Here the lists keep the faces Linux can have, in
    // the page's order; the result is the same face.
    WebKitUserStyleSheet* fonts = webkit_user_style_sheet_new(
        ":root { --font-ui: \"Inter\", system-ui, sans-serif !important;"
        " --font-mono: \"Cascadia Code\", \"Roboto Mono\", monospace !important; }",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(ucm, fonts);
    webkit_user_style_sheet_unref(fonts);
    // The preview starts its sound element from its own clock, a frame or
    // more after the click on Play, and WebKit's default refuses sound that
    // starts outside a user's gesture: the view only ever shows our page.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm,
                                           "settings", settings_, "is-controlled-by-automation", automation_,
                                           "website-policies", policies, nullptr));
    g_object_unref(policies);
    g_object_unref(ucm);
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(Callbacks::button_press), w);
    g_signal_connect(w->view, "close", G_CALLBACK(Callbacks::view_close), w);
    g_signal_connect(w->view, "permission-request", G_CALLBACK(Callbacks::permission), this);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(Callbacks::page_lost), w);
    guard_view(w->view);
    g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    // The driver answers dialogs itself in automation sessions.
    if (!automation_) g_signal_connect(w->view, "script-dialog", G_CALLBACK(Callbacks::script_dialog), this);

    if (flag(options, "transparent").value_or(false)) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
        gtk_widget_set_app_paintable(window, TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(w->view, &clear);
    }
    if (!flag(options, "transparent").value_or(false)) show_theme_background(w->window, w->view);
    // Undecorated windows get no frame from GTK, hence no shadow either.
    gtk_window_set_decorated(w->window, flag(options, "decorations").value_or(true));
    gtk_window_set_keep_above(w->window, flag(options, "alwaysOnTop").value_or(false));
    if (flag(options, "skipTaskbar").value_or(false)) {
        gtk_window_set_skip_taskbar_hint(w->window, TRUE);
        gtk_window_set_skip_pager_hint(w->window, TRUE);
    }
    if (!flag(options, "focus").value_or(true)) gtk_window_set_focus_on_map(w->window, FALSE);
    w->resizable = flag(options, "resizable").value_or(true);
    place_new_window(w, options);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
    g_signal_connect(window, "destroy", G_CALLBACK(Callbacks::destroyed), w);
    g_signal_connect(window, "configure-event", G_CALLBACK(Callbacks::configured), w);
    std::string url = text(options, "url").value_or("index.html");
    while (url.starts_with('/')) url.erase(0, 1);
    webkit_web_view_load_uri(w->view, (std::string(kOrigin) + url).c_str());
    gtk_widget_show_all(window);
    return w;
}

void Desktop::emit_all(std::string event, std::string payload_json) {
    if (payload_json.empty()) payload_json = "null";
    on_main([this, event = std::move(event), payload = std::move(payload_json)] {
        const std::string script =
            "window.__velquinEvent && window.__velquinEvent(" + quoted(event) + ", " + payload + ")";
        for (const auto& w : windows_) {
            webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
        }
    });
}

void Desktop::close_main() {
    if (closing_) return;
    closing_ = true;
    // Finishing a recording or waiting for an export takes a while: on the
    // worker, behind the commands already posted; the windows stay until then.
    worker_->post([this] {
        commands::shut_down(*app_, commands::RunningExport::Cancel);
        on_main([this] { g_application_quit(G_APPLICATION(gtk_app_)); });
    });
}

// ----------------------------------------------------------------- GtkShell

void GtkShell::emit_all(std::string_view event, std::string_view payload_json) {
    desktop_.emit_all(std::string(event), std::string(payload_json));
}

Result<std::string> GtkShell::app_data_dir() const { return linux_data_dir(); }
Result<std::string> GtkShell::home_dir() const { return linux_home_dir(); }
Result<std::string> GtkShell::document_dir() const { return linux_document_dir(); }

Status GtkShell::unregister_all_shortcuts() {
    hotkeys_->unregister_all();
    return {};
}

Status GtkShell::register_shortcut(std::string_view accelerator, std::function<void()> on_press) {
    return hotkeys_->register_shortcut(accelerator, std::move(on_press));
}

Status GtkShell::copy_file_to_clipboard(const std::string& path) { return put_file_on_clipboard(path); }

Status GtkShell::reveal_in_folder(const std::string& path) { return show_in_file_manager(path); }

bool GtkShell::wait_until_shown(std::chrono::milliseconds limit) {
    // The promise outlives a wait that gave up.
    auto shown = std::make_shared<std::promise<bool>>();
    std::future<bool> done = shown->get_future();
    on_main([this, shown, limit] {
        after_pages_shown(desktop_.shown_views(), limit, [shown](bool ok) { shown->set_value(ok); });
    });
    // The main loop's own limit decides; this one only guards a loop that
    // does not run at all.
    return done.wait_for(limit + std::chrono::seconds(1)) == std::future_status::ready && done.get();
}

Status GtkShell::fullscreen_window_on_display(std::string_view label, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return std::unexpected(Error("fullscreen_window_on_display needs a finite x and y"));
    }
    return on_main_wait([this, label = std::string(label), x, y]() -> Status {
        Window* w = desktop_.find(label);
        if (!w) return std::unexpected(Error("window " + label + " not found"));
        // The point is in logical pixels, as GDK's monitor geometry is; a
        // point far off every monitor is taken at the nearest edge.
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
        auto point = bounded_position("fullscreen_window_on_display", x, y, monitors_area(display));
        if (!point) return std::unexpected(point.error());
        const int chosen = monitor_at_logical_point(display, point->first, point->second);
        gtk_window_fullscreen_on_monitor(w->window, gtk_widget_get_screen(GTK_WIDGET(w->window)), chosen);
        return {};
    });
}

}  // namespace velquin::shell::gtk
