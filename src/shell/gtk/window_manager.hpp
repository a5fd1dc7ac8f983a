// Whether something on the display manages the windows, and where it put
// them. Kept apart from the rest of the shell: the X11 headers it needs
// define names (Status, None) that the program's own headers use.
#pragma once

#include <gtk/gtk.h>

namespace velquin::shell::gtk {

// True when a window manager runs on the display of `widget` (and so may
// iconify it). On X11 an EWMH window manager names itself on the root
// window; without one nothing ever answers an iconify request. Other
// displays are taken to have one.
bool window_manager_present(GtkWidget* widget);

// The X window that stands for `widget`'s window on the screen: the ancestor
// right under the root window, which is the frame a reparenting window
// manager put around it, or its own window where nothing reparented it.
// 0 on other displays, for a widget with no window yet, or when the window
// went away meanwhile.
unsigned long top_level_on_screen(GtkWidget* widget);

// Whether the X window `top` (as given by top_level_on_screen for `widget`)
// is still drawn on the screen: viewable, that is mapped with all its
// ancestors. A window that is gone is not on the screen.
bool still_on_screen(GtkWidget* widget, unsigned long top);

}  // namespace velquin::shell::gtk
