// Handing files to the Linux desktop, for both shells.
//
// The clipboard: the file is offered on the X11 CLIPBOARD selection as a
// file list, in the forms file managers paste ("x-special/gnome-copied-files"
// for GNOME Files, Nemo, Caja and Thunar; "text/uri-list" for Dolphin and
// other Qt programs) and as the path in plain text ("UTF8_STRING"). A thread
// "clipboard" answers paste requests until another program takes the
// clipboard; under Wayland the compositor's X server carries the selection
// over. Needs an X display (DISPLAY).
//
// The file manager: the freedesktop file-manager service on the session bus
// (org.freedesktop.FileManager1, ShowItems) shows the item selected; without
// that service the folder that holds it is opened with its default
// application.
//
// Called on the main thread.
#pragma once

#include <string>

#include "base/error.hpp"

namespace velquin::shell {

// `path` is absolute. Fails with "could not write the clipboard" when there
// is no display or the clipboard could not be taken.
Status put_file_on_clipboard(const std::string& path);

// `path` is canonical. Fails when neither the file-manager service nor the
// folder's default application could be reached.
Status show_in_file_manager(const std::string& path);

}  // namespace velquin::shell
