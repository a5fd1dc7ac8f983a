/*
 * Compiles CutRange and SpeedSegment JSON code once, matching the header's extern declarations.
 */
#include "timeline.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::CutRange);
VELQUIN_JSON_INSTANTIATE(velquin::SpeedSegment);

}  // namespace velquin::json
