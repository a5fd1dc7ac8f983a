/*
 * Compiles the JSON code for BlurRegion and CameraRecording once.
 */
#include "blur.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::BlurRegion);
VELQUIN_JSON_INSTANTIATE(velquin::CameraRecording);

}  // namespace velquin::json
