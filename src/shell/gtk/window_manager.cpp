/*
 * Queries the X server's window tree for a GTK widget: whether a window manager named itself,
 * which top-level X window holds the widget, and whether it is viewable. X calls run inside GDK's
 * error trap, so a vanished window reads as absent; non-X11 builds and displays return fixed
 * defaults.
 */
#include "window_manager.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <cstring>

namespace velquin::shell::gtk {

bool window_manager_present(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gtk_widget_get_screen(widget);
    // Any name other than "unknown" counts as a window manager.
    if (GDK_IS_X11_SCREEN(screen)) return std::strcmp(gdk_x11_screen_get_window_manager_name(screen), "unknown") != 0;
#else
    (void)widget;
#endif
    return true;
}

unsigned long top_level_on_screen(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!GDK_IS_X11_DISPLAY(display) || !gdk || !GDK_IS_X11_WINDOW(gdk)) return 0;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // The window manager may destroy its frame at any time: errors are
    // expected and mean "no such window any more".
    gdk_x11_display_error_trap_push(display);
    ::Window current = GDK_WINDOW_XID(gdk);
    ::Window found = 0;
    // At most 64 levels are climbed; if root is not met by then, found stays 0.
    for (int depth = 0; depth < 64; ++depth) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(x, current, &root, &parent, &children, &count) == 0) break;
        if (children) XFree(children);
        if (parent == 0) break;
        // For window, then frame, then root, the frame is returned.
        if (parent == root) {
            found = current;
            break;
        }
        current = parent;
    }
    // A window gone mid-walk makes XQueryTree fail, so found stays 0.
    gdk_x11_display_error_trap_pop_ignored(display);
    return found;
#else
    (void)widget;
    return 0;
#endif
}

bool still_on_screen(GtkWidget* widget, unsigned long top) {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (top == 0 || !GDK_IS_X11_DISPLAY(display)) return false;
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes{};
    const bool known = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), top, &attributes) != 0;
    gdk_x11_display_error_trap_pop_ignored(display);
    // A window that could not be read counts as off screen.
    return known && attributes.map_state == IsViewable;
#else
    (void)widget;
    (void)top;
    return false;
#endif
}

}  // namespace velquin::shell::gtk
