#pragma once

namespace velquin::vornax::utils {

// True when the session can capture at all: it names an X display.
bool is_supported();

// True when the X server accepts this process as a client. X11 has no
// separate screen-recording permission: a client that may connect may read
// the screen.
bool has_capture_access();

}  // namespace velquin::vornax::utils
