/*
 * Compiles the JSON reading and writing code for CameraOverlay once.
 */
#include "camera_overlay.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::CameraOverlay);

}  // namespace velquin::json
