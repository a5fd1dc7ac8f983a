// Privacy blur: the rectangles of the recorded content that the user marked
// as sensitive are pixelated wherever the zoom, the cinematic tilt and the
// camera operator's motion put them in the frame. Drawn after the film grade
// and before the cursor; bands of rows are split over the renderer's pool.
// Only R, G and B change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "render/camera_operator.hpp"
#include "render/cinematic.hpp"
#include "render/geometry.hpp"
#include "render/zoom.hpp"
#include "types/blur.hpp"

namespace velquin::render::effects::region_blur {

// Side of the pixelation cells on a W x H frame: 2 % of the shorter side,
// at least 8 pixels.
int64_t block_size(size_t width, size_t height);

// Pixelates every region active at source time t (ms): its rectangle in
// source fractions is carried through window -> rect (clipped to rect), the
// warp (its bounding box) and the transform (the bounding box of the four
// corners), and the pixel box is cut into cells anchored at its top-left
// pixel, each taking its mean colour.
void draw_blur_regions(std::span<uint8_t> frame, size_t width, size_t height, const Rect& rect,
                       const zoom::ZoomWindow& window, double t,
                       const std::optional<cinematic::CineWarp>& warp,
                       const camera_operator::CardTransform& transform,
                       std::span<const BlurRegion> regions);

}  // namespace velquin::render::effects::region_blur
