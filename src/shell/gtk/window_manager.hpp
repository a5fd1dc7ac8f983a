// Whether something on the display manages the windows. Kept apart from the
// rest of the shell: the X11 headers it needs define names (Status, None)
// that the program's own headers use.
#pragma once

#include <gtk/gtk.h>

namespace velquin::shell::gtk {

// True when a window manager runs on the display of `widget` (and so may
// iconify it). On X11 an EWMH window manager names itself on the root
// window; without one nothing ever answers an iconify request. Other
// displays are taken to have one.
bool window_manager_present(GtkWidget* widget);

}  // namespace velquin::shell::gtk
