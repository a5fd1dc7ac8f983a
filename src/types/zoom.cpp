/*
 * Compiles ZoomKeyframe, CinematicZoom and ZoomSegment JSON code once for the header's extern
 * declarations.
 */
#include "zoom.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::ZoomKeyframe);
VELQUIN_JSON_INSTANTIATE(velquin::CinematicZoom);
VELQUIN_JSON_INSTANTIATE(velquin::ZoomSegment);

}  // namespace velquin::json
