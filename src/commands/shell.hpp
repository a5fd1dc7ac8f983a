// What the command layer needs of the application shell, behind one small
// interface that both the desktop shell and the headless harness implement:
// events to every window, the application's folders, global shortcuts, and
// handing files to the desktop (clipboard, file manager) and windows.
//
// `emit_all` and the folder queries may be called from any thread. The other
// operations are called from the synchronous commands and the setup hook, one
// call at a time: in the desktop program on its worker thread "commands"
// (never on the GTK main thread, so an implementation that touches windows
// hops onto the main loop itself), in `velquin-cli session` on the thread
// that reads the session's input.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velquin::shell {

class Shell {
public:
    virtual ~Shell() = default;

    // Sends the named event with its payload (compact JSON text; "null" for
    // none) to every window. A failure to deliver is dropped.
    virtual void emit_all(std::string_view event, std::string_view payload_json) = 0;

    // The application data folder (not created here), or the error "unknown
    // path" when the home folder cannot be found.
    virtual Result<std::string> app_data_dir() const = 0;
    // The user's home folder and documents folder, with the same error.
    virtual Result<std::string> home_dir() const = 0;
    virtual Result<std::string> document_dir() const = 0;

    // Global shortcuts. `unregister_all_shortcuts` drops every registration
    // of the application at once; `register_shortcut` registers an
    // accelerator such as "CmdOrCtrl+Shift+R" whose handler runs on each key
    // press, and fails when the accelerator cannot be parsed or the system
    // refuses it.
    virtual Status unregister_all_shortcuts() = 0;
    virtual Status register_shortcut(std::string_view accelerator, std::function<void()> on_press) = 0;

    // Puts the file on the clipboard as a file that file managers paste.
    virtual Status copy_file_to_clipboard(const std::string& path) = 0;
    // Shows the (canonical) path selected in the system file manager.
    virtual Status reveal_in_folder(const std::string& path) = 0;
    // Makes the window `label` fill the display that holds the point (x, y)
    // in logical pixels, the coordinates the page places its windows in
    // (a monitor's physical position divided by its scale factor).
    virtual Status fullscreen_window_on_display(std::string_view label, double x, double y) = 0;

    // Returns true once the display server shows each shown window as its
    // page draws it now, false when `limit` passed first.
    // A display recording starts after it, so that its first frames do not
    // show an overlay the page has just removed. Never called on the main
    // thread (it waits for the main loop).
    virtual bool wait_until_shown(std::chrono::milliseconds limit) = 0;
};

}  // namespace velquin::shell
