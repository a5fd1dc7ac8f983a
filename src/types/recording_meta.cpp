/*
 * Holds the one compiled copy of the recording metadata's JSON code.
 */
#include "recording_meta.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::RecordingMeta);

}  // namespace velquin::json
