/*
 * Compiles, once, the JSON code that the caption header declares extern.
 */
#include "caption.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::CaptionWord);
VELQUIN_JSON_INSTANTIATE(velquin::Caption);

}  // namespace velquin::json
