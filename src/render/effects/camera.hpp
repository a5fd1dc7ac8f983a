// The webcam bubble: the camera clip, cropped to fill a circle or a rounded
// rectangle in a corner of the output frame, mirrored on request, with a
// white border. `camera_box` also tells the export at what size to decode
// the clip. Drawn after the cursor and before the text overlays; image rows
// are split over the renderer's pool.
#pragma once

#include <cstdint>
#include <span>

#include "types/camera_overlay.hpp"

namespace velquin::render::effects::camera {

struct CameraBox {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    double radius = 0.0;
    bool operator==(const CameraBox&) const = default;
};

// The bubble on a W x H frame: its width is sizePct (limited to 5..50) percent
// of the shorter side, 2.5 % of it away from the corner's two edges.
CameraBox camera_box(const CameraOverlay& overlay, double width, double height);

// Draws the camera image (RGBA, cam_w x cam_h, rows tightly packed) into the
// bubble. An empty image, or one whose buffer is shorter than
// cam_w * cam_h * 4 bytes, draws nothing.
void draw_overlay(std::span<uint8_t> frame, size_t width, size_t height,
                  const CameraOverlay& overlay, std::span<const uint8_t> image, size_t cam_w,
                  size_t cam_h);

}  // namespace velquin::render::effects::camera
