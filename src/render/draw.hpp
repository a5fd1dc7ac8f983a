// Anti-aliased shape drawing onto an 8-bit RGBA frame: filled rounded
// rectangles, filled and stroked circles, stroked line segments and filled
// polygons. Each call draws one shape straight into the frame; shapes are
// clipped to the frame and never fail. Large shapes split their rows over the
// renderer's pool (render/pool.hpp); the result does not depend on the split.
//
// The frame is `width` x `height` pixels, rows top to bottom, 4 bytes per
// pixel (R, G, B, A) and no padding. The byte length is taken from the span
// and never assumed to be width*height*4: a pixel whose alpha byte lies
// beyond the span is skipped. Geometry is in pixels; a pixel's centre is
// (x + 0.5, y + 0.5). A drawn pixel moves R, G, B towards the paint by
// clamp(coverage * alpha, 0, 1) and gets alpha 255; the frame's own alpha is
// never read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "render/geometry.hpp"

namespace velquin::render::draw {

using render::Point;

struct Paint {
    std::array<uint8_t, 3> rgb{0, 0, 0};
    // Opacity, normally 0..1; the per-pixel weight is clamped, so values
    // outside are harmless.
    double alpha = 1.0;
};

// Rectangle with top-left (x, y), size (w, h) and rounded corners; the radius
// is limited to half the smaller side (a NaN radius takes that limit).
void fill_round_rect(std::span<uint8_t> frame, size_t width, size_t height, double x, double y,
                     double w, double h, double radius, const Paint& paint);

// Capsule of the given width around the segment (x0, y0)-(x1, y1), round caps.
void stroke_line(std::span<uint8_t> frame, size_t width, size_t height, double x0, double y0,
                 double x1, double y1, double line_width, const Paint& paint);

void fill_circle(std::span<uint8_t> frame, size_t width, size_t height, double cx, double cy,
                 double r, const Paint& paint);

// Ring of `ring_width` centred on the circle of radius r.
void stroke_circle(std::span<uint8_t> frame, size_t width, size_t height, double cx, double cy,
                   double r, double ring_width, const Paint& paint);

// Even-odd filled polygon (closes itself), 4x4 samples per pixel. Fewer than
// 3 points draw nothing. Uses a per-thread scratch that only grows, so
// repeated calls allocate nothing once warm.
void fill_polygon(std::span<uint8_t> frame, size_t width, size_t height,
                  std::span<const Point> points, const Paint& paint);

}  // namespace velquin::render::draw
