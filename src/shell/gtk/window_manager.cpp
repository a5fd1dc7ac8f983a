#include "window_manager.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstring>

namespace velquin::shell::gtk {

bool window_manager_present(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GDK_IS_X11_SCREEN(screen)) return std::strcmp(gdk_x11_screen_get_window_manager_name(screen), "unknown") != 0;
#else
    (void)widget;
#endif
    return true;
}

}  // namespace velquin::shell::gtk
