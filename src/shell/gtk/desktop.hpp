// The desktop program: a GTK application whose windows each hold a WebKit
// view showing the page from the carried asset table (scheme velquin://app/).
//
// Threads: GTK and WebKit objects are touched only on the main loop. Command
// calls from the page go to one ordered worker thread ("commands"), which
// runs the synchronous commands and hands the asynchronous ones to the async
// runtime; their answers, and every event, hop back onto the main loop
// before they reach a view. The bridge's wire format is ui/src/shell/PROTOCOL.md.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app.hpp"
#include "json/value.hpp"
#include "shell/hotkeys.hpp"
#include "shell/ordered_worker.hpp"
#include "shell/page_guard.hpp"
#include "commands/shell.hpp"

namespace velquin::shell::gtk {

class Desktop;

// The command layer's view of the desktop.
class GtkShell : public Shell {
public:
    GtkShell(Desktop& desktop, std::unique_ptr<Hotkeys> hotkeys) : desktop_(desktop), hotkeys_(std::move(hotkeys)) {}
    void emit_all(std::string_view event, std::string_view payload_json) override;
    Result<std::string> app_data_dir() const override;
    Result<std::string> home_dir() const override;
    Result<std::string> document_dir() const override;
    Status unregister_all_shortcuts() override;
    Status register_shortcut(std::string_view accelerator, std::function<void()> on_press) override;
    Status copy_file_to_clipboard(const std::string& path) override;
    Status reveal_in_folder(const std::string& path) override;
    Status fullscreen_window_on_display(std::string_view label, double x, double y) override;
    bool wait_until_shown(std::chrono::milliseconds limit) override;

private:
    Desktop& desktop_;
    std::unique_ptr<Hotkeys> hotkeys_;
};

// One window of the program and its view.
struct Window {
    Desktop* desktop = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // The last button press in the view, for a window move the page starts.
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
    // Size rules as the page set them, in logical pixels.
    bool resizable = true;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    // The page asked for `width` × `height` and the window has not shown it
    // yet: until then GTK still reports the old size.
    bool resize_pending = false;
    // When the window last showed the size the page asked for, and whether
    // that size was asked again since (see size_shown).
    std::optional<std::chrono::steady_clock::time_point> asked_size_shown;
    bool asked_again = false;
    // When the page's web process last ended unasked (it is loaded again).
    std::optional<std::chrono::steady_clock::time_point> page_lost;

    // Sets the size limits from the rules above. A window that may not be
    // resized keeps GTK's resizable flag and gets equal minimum and maximum
    // instead: a non-resizable GtkWindow takes its content's natural size,
    // which for a web view is not the size the page asked for.
    void apply_size_rules();
    // A window manager may still hold the old size rules when a resize
    // reaches it and cut the size to them (the bar's maximum, then the new
    // minimum): once the rules changed, a size not shown yet is asked again.
    void ask_pending_size_again();
    // The size the window is taking: the page's pending request, else what
    // GTK reports. Freezing the window or centring it right after a resize
    // must use the new size, not the one still on screen.
    void coming_size(int* w, int* h) const;
    // The window reports a size it now has (its configure event). A window
    // manager that applies size rules it got before a resize can take the
    // size back just after granting it (openbox, expanding the compact bar:
    // 1280×820 shown, then 980×640); a size changed within a second of the
    // asked one showing is asked once more. Later changes are the user's.
    void size_shown(int w, int h);
    // The page asks for a new size.
    void ask_size(int w, int h);
};

class Desktop {
public:
    // `hotkeys`: the system-wide shortcuts the command layer registers.
    Desktop(bool automation, std::unique_ptr<Hotkeys> hotkeys);
    // Runs the application until its main window is closed; the exit status
    // (1 when the thread "commands" cannot start).
    int run(const char* argv0);

    // Any thread: delivers the event to every window's page.
    void emit_all(std::string event, std::string payload_json);

    // Main loop only.
    Window* find(std::string_view label);
    Result<Window*> create_window(const std::string& label, const json::Object& options);
    std::vector<std::string> labels() const;
    // The views of the windows shown now (mapped and not minimised) whose
    // pages are opaque.
    std::vector<WebKitWebView*> shown_views() const;

    commands::App& app() { return *app_; }
    OrderedWorker& worker() { return *worker_; }
    bool automation() const { return automation_; }
    // The mark of command bodies the page's fetch made readable (body_guard.hpp).
    const std::string& body_token() const { return body_token_; }

private:
    friend struct Callbacks;

    Window* make_window(const std::string& label, const json::Object& options);
    void activate();
    void close_main();

    bool automation_;
    GtkApplication* gtk_app_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
    GtkShell shell_;
    std::unique_ptr<commands::App> app_;
    // The thread "commands", started by run().
    std::unique_ptr<OrderedWorker> worker_;
    bool closing_ = false;
    int automation_windows_ = 0;
    std::string body_token_;
};

// The bridge (bridge.cpp): the page's messages and its scheme requests.
void on_invoke_message(WebKitUserContentManager* ucm, WebKitJavascriptResult* message, gpointer window);
// The script put first into each page's top frame that keeps the calls it
// waits for (see on_invoke_message).
std::string_view page_answer_script();
void on_scheme_request(WebKitURISchemeRequest* request, gpointer desktop);

// Right-click (context_menu.cpp): a menu only in text fields, and there
// only its editing entries.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit,
                         gpointer unused);
void keep_editing_items(WebKitContextMenu* menu);

// The page's origin; a window's url is relative to it.
inline constexpr std::string_view kOrigin = kPageOrigin;

// The view keeps to the page (page_guard.cpp): other addresses are refused,
// clicked web and mail links open in the desktop's handler.
void guard_view(WebKitWebView* view);
// A request to a reserved path from the program's own page.
bool own_page_request(WebKitURISchemeRequest* request);
// The view shows the program's own page.
bool own_page_view(WebKitWebView* view);
// The box around every monitor, in logical pixels (GDK's own).
Area monitors_area(GdkDisplay* display);

}  // namespace velquin::shell::gtk
