/*
 * Holds the one compiled copy of the permission, bounds and recording-state JSON code.
 */
#include "status_records.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::PermissionStatus);
VELQUIN_JSON_INSTANTIATE(velquin::DisplayBounds);
VELQUIN_JSON_INSTANTIATE(velquin::RecordingState);

}  // namespace velquin::json
