// Waiting until the screen shows what the pages show now.
//
// A page's frames reach its window from the web process's compositor on
// their own course: under load the window can go on drawing frames that the
// page made before its last change (an animation's frames queue up) for a
// while after the page painted that change. The wait compares what each web
// process draws now (a snapshot of the view) with what the display server
// shows in the view's place, until the two agree.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <vector>

namespace velquin::shell::gtk {

// Main loop only. Calls `done` on the main loop once every view in `views`
// is shown on the screen as its page draws it at the call, with the display
// server caught up; after `limit` at the latest (`done` is then called too,
// with false). A view whose snapshot or screen cannot be read counts as
// shown.
void after_pages_shown(const std::vector<WebKitWebView*>& views, std::chrono::milliseconds limit,
                       std::function<void(bool shown)> done);

}  // namespace velquin::shell::gtk
