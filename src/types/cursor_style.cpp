/*
 * Compiles, once, the JSON code that the cursor style header declares extern.
 */
#include "cursor_style.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::CursorStyle);

}  // namespace velquin::json
