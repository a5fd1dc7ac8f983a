/*
 * Answers the capture-availability checks by asking the X window system directly.
 */
#include "utils.hpp"

#include "window_system.hpp"

namespace velquin::vornax::utils {

bool is_supported() { return ws::display_configured(); }

bool has_capture_access() { return ws::server_answers(); }

}  // namespace velquin::vornax::utils
