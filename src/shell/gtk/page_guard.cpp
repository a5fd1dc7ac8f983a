// The window keeps to its own page: navigations and new windows to any other
// address are refused in the view, a clicked link to the web or to mail opens
// in the desktop's own handler, and the bridge's reserved paths answer only
// the program's page. A file dropped onto the window is a navigation like any
// other, so it is never shown as a page either.
#include <libsoup/soup.h>

#include "base/log.hpp"
#include "desktop.hpp"
#include "shell/page_guard.hpp"

namespace velquin::shell::gtk {

namespace {

constexpr std::string_view kTarget = "velquin::shell";

void open_outside(WebKitWebView* view, const char* uri) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri, GDK_CURRENT_TIME, &error)) {
        log::warn(kTarget, std::string("could not open ") + uri + ": " + (error ? error->message : "no handler"));
        g_clear_error(&error);
    }
}

gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Nothing of the page is a download: what the view cannot show is dropped.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                      webkit_navigation_action_is_user_gesture(action);
    const Navigation what = decide_navigation(uri ? uri : "", link);
    if (what == Navigation::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // A new window of the page itself is made by the page through the shell,
    // never by the engine.
    webkit_policy_decision_ignore(decision);
    if (what == Navigation::OpenOutside) {
        open_outside(view, uri);
    } else if (what == Navigation::Refuse) {
        log::info(kTarget, std::string("the window refused to load ") + (uri ? uri : "(no address)"));
    }
    return TRUE;
}

}  // namespace

void guard_view(WebKitWebView* view) { g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr); }

bool own_page_request(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
    std::optional<std::string_view> origin;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* o = soup_message_headers_get_one(headers, "Origin")) origin = o;
    }
    return reserved_request_allowed(view_uri ? std::optional<std::string_view>(view_uri) : std::nullopt, origin);
}

bool own_page_view(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && is_own_page(uri);
}

Area monitors_area(GdkDisplay* display) {
    std::vector<Area> monitors;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        GdkRectangle g;
        gdk_monitor_get_geometry(m, &g);
        monitors.push_back(Area{g.x, g.y, g.width, g.height});
    }
    return monitors_box(monitors);
}

}  // namespace velquin::shell::gtk
