// What a window lets its page do. The window shows only the program's own
// page, served from velquin://app/: every other address is refused in the
// view (a link to the web opens in the desktop's browser instead), and the
// bridge, the raw command bodies and the local files answer only requests
// of that page. Any page that reached the view could otherwise read, delete
// and overwrite the user's files through the commands.
//
// Also the bounds of the window sizes and positions the page asks for: GDK
// refuses sides over 32767, and a window far larger than every monitor only
// costs the page its memory.
//
// Pure functions over addresses and numbers, so that they are tested without
// a window; the GTK shell applies them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velquin::shell {

// The page's origin; every address of the page begins with it.
inline constexpr std::string_view kPageOrigin = "velquin://app/";

// What the page's request of a reserved path, or a bridge message from
// another page, is answered with.
inline constexpr std::string_view kForeignPageRefusal =
    "refused: only the program's own page (velquin://app/) may use the program's commands and files";

// An address of the program's own page: velquin://app/ and anything below it.
bool is_own_page(std::string_view uri);

// The bridge's reserved paths (/__invoke/, /__file/): answers to the page's
// requests, never pages of their own.
bool is_reserved_path(std::string_view uri);

enum class Navigation {
    Allow,        // the page itself (another path, a reload, ?win=...)
    OpenOutside,  // a link to the web or to mail: the desktop's handler opens it
    Refuse,       // anything else: the view stays where it is
};

// What the view does with a navigation to `uri`, in any frame or as a new
// window. `link_click` is true when the user clicked a link (a new window
// from a click counts too); only those open outside, so that neither a script
// nor a dropped file can start programs.
Navigation decide_navigation(std::string_view uri, bool link_click);

// Whether a request to a reserved path may be answered: the view that sent it
// shows the program's own page, and an "Origin" header, when the request
// carries one, names that page.
bool reserved_request_allowed(std::optional<std::string_view> view_uri, std::optional<std::string_view> origin);

// ---------------------------------------------------------- window bounds

// The largest side GDK takes.
inline constexpr int kMaxWindowSide = 32767;

// A rectangle in whole pixels.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The smallest rectangle holding every monitor, cut to kMaxWindowSide a side;
// without monitors, a square of kMaxWindowSide at the origin.
Area monitors_box(const std::vector<Area>& monitors);

// A window size the page asked for (`what` names the operation in the
// error): each side rounded, at least `least` and at most the monitors' box.
// A side that is missing or not a finite number is refused with a clear text.
Result<std::pair<int, int>> bounded_size(std::string_view what, std::optional<double> width,
                                         std::optional<double> height, const Area& box, int least);

// A window position the page asked for: rounded and kept inside the
// monitors' box. A coordinate that is missing or not finite is refused.
Result<std::pair<int, int>> bounded_position(std::string_view what, std::optional<double> x, std::optional<double> y,
                                             const Area& box);

}  // namespace velquin::shell
