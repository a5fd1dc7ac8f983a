/*
 * Places a camera picture in one corner of the frame and composites it there. camera_box turns the
 * overlay settings into a box whose size and margin scale with the frame's smaller side.
 * draw_overlay checks the buffer sizes, cover-fits the image into that box with bilinear sampling
 * and an anti-aliased rounded-rect mask over the pool, then strokes a semi-opaque white border on
 * the calling thread.
 */
#include "render/effects/camera.hpp"

#include <algorithm>
#include <cmath>

#include "render/numeric.hpp"
#include "render/pool.hpp"

namespace velquin::render::effects::camera {
namespace {

// First pixel index touched by coordinate v, floored and never below 0; hi_index gives the
// exclusive end, ceiled and capped at limit.
int64_t lo_index(double v) { return std::max<int64_t>(sat_i64(std::floor(v)), 0); }
int64_t hi_index(double v, size_t limit) {
    return std::min<int64_t>(sat_i64(std::ceil(v)), static_cast<int64_t>(limit));
}

}  // namespace

CameraBox camera_box(const CameraOverlay& overlay, double width, double height) {
    const double m = min_f(width, height);
    const double s = clamp_f(overlay.size_pct, 5.0, 50.0) / 100.0 * m;
    const double g = 0.025 * m;
    CameraBox b;
    b.w = s;
    if (overlay.shape == CameraShape::Circle) {
        b.h = s;
        b.radius = 0.5 * s;
    } else {
        b.h = 0.75 * s;
        b.radius = 0.16 * s;
    }
    const bool left = overlay.corner == CameraCorner::TopLeft || overlay.corner == CameraCorner::BottomLeft;
    const bool top = overlay.corner == CameraCorner::TopLeft || overlay.corner == CameraCorner::TopRight;
    b.x = left ? g : width - g - b.w;
    b.y = top ? g : height - g - b.h;
    return b;
}

void draw_overlay(std::span<uint8_t> frame, size_t width, size_t height,
                  const CameraOverlay& overlay, std::span<const uint8_t> image, size_t cam_w,
                  size_t cam_h) {
    // The image must hold cam_w*cam_h*4 bytes, computed with overflow checks; an empty,
    // overflowing or short image draws nothing.
    size_t need = 0;
    if (cam_w == 0 || cam_h == 0 || __builtin_mul_overflow(cam_w, cam_h, &need) ||
        __builtin_mul_overflow(need, size_t{4}, &need) || image.size() < need) {
        return;
    }
    // Dividing rather than multiplying checks that the frame holds width*height pixels without
    // risking overflow.
    if (width == 0 || height == 0 || frame.size() / 4 / width < height) return;
    const CameraBox box = camera_box(overlay, static_cast<double>(width), static_cast<double>(height));
    const double x = box.x, y = box.y, w = box.w, h = box.h;
    // The corner radius is limited to half of each side and kept non-negative.
    const double r = max_f(min_f(min_f(box.radius, w / 2.0), h / 2.0), 0.0);
    const double cw = static_cast<double>(cam_w), ch = static_cast<double>(cam_h);
    // Cover fit: the image fills the box, its overflow cut evenly.
    const double f = max_f(w / cw, h / ch);
    // With cover fit one scaled dimension exceeds the box and is centred on it. Example box 270 x
    // 202.5, camera 1280 x 720: f = 0.28125, scaled width 360, so ox = x - 45.
    const double ox = x - (cw * f - w) / 2.0;
    const double oy = y - (ch * f - h) / 2.0;
    const double cx = x + w / 2.0, cy = y + h / 2.0;
    uint8_t* out = frame.data();
    const uint8_t* cam = image.data();

    const int64_t r0 = lo_index(y), r1 = hi_index(y + h, height);
    const int64_t c0 = lo_index(x), c1 = hi_index(x + w, width);
    if (c0 < c1) {
        // Grain 1: each task takes whole rows and writes only pixels of those rows.
        parallel_rows(r0, r1, 1, [&](int64_t first, int64_t last) {
            for (int64_t row = first; row < last; ++row) {
                const double py = static_cast<double>(row) + 0.5;
                for (int64_t col = c0; col < c1; ++col) {
                    const double px = static_cast<double>(col) + 0.5;
                    const double dx = std::fabs(px - cx), dy = std::fabs(py - cy);
                    // Coverage against the straight edges of the box, ramping over one pixel
                    // centred on the edge.
                    const double e = clamp_f(min_f(w / 2.0 - dx, h / 2.0 - dy) + 0.5, 0.0, 1.0);
                    const double qx = max_f(dx - (w / 2.0 - r), 0.0);
                    const double qy = max_f(dy - (h / 2.0 - r), 0.0);
                    // Coverage against the corner arc: distance from the inner corner centre
                    // compared with r; away from corners qx or qy is 0 and q is at least e.
                    const double q = clamp_f(r - std::sqrt(qx * qx + qy * qy) + 0.5, 0.0, 1.0);
                    const double c = min_f(e, q);
                    // Skips pixels with zero or NaN coverage.
                    if (!(c > 0.0)) continue;
                    double sx = (px - ox) / f;
                    // Mirroring flips the source horizontally across the image width.
                    if (overlay.mirror) sx = cw - sx;
                    double sy = (py - oy) / f;
                    // Shifts to sample centres and clamps into the image, so edge pixels repeat
                    // instead of reading outside.
                    sx = clamp_f(sx - 0.5, 0.0, cw - 1.0);
                    sy = clamp_f(sy - 0.5, 0.0, ch - 1.0);
                    // NaN is turned into 0 before the conversion to an index.
                    if (std::isnan(sx)) sx = 0.0;
                    if (std::isnan(sy)) sy = 0.0;
                    const size_t x0 = static_cast<size_t>(sx), y0 = static_cast<size_t>(sy);
                    // Neighbour indices are capped at the last column and row.
                    const size_t x1 = std::min(x0 + 1, cam_w - 1), y1 = std::min(y0 + 1, cam_h - 1);
                    const double fx = sx - static_cast<double>(x0);
                    const double fy = sy - static_cast<double>(y0);
                    const uint8_t* p00 = cam + (y0 * cam_w + x0) * 4;
                    const uint8_t* p10 = cam + (y0 * cam_w + x1) * 4;
                    const uint8_t* p01 = cam + (y1 * cam_w + x0) * 4;
                    const uint8_t* p11 = cam + (y1 * cam_w + x1) * 4;
                    const double k = min_f(c, 1.0);
                    uint8_t* d = out + (static_cast<size_t>(row) * width + static_cast<size_t>(col)) * 4;
                    for (int ch_i = 0; ch_i < 3; ++ch_i) {
                        const double top = p00[ch_i] + (p10[ch_i] - p00[ch_i]) * fx;
                        const double bottom = p01[ch_i] + (p11[ch_i] - p01[ch_i]) * fx;
                        const double sample = to_channel(top + (bottom - top) * fy);
                        const double dst = d[ch_i];
                        // Blends the bilinear sample over the frame by the mask coverage.
                        d[ch_i] = to_channel(dst + (sample - dst) * k);
                    }
                    d[3] = 255;
                }
            }
        });
    }

    // Border centred on the box edge, drawn once every image row is done.
    const double bw = max_f(0.012 * max_f(w, h), 1.5);
    // The border band is bw wide, at least 1.5 pixels, centred on the box outline.
    const double hb = bw / 2.0;
    // The scan region is the box grown by half the border plus one pixel for the anti-aliased
    // fringe.
    const int64_t br0 = lo_index(y - hb - 1.0), br1 = hi_index(y + h + hb + 1.0, height);
    const int64_t bc0 = lo_index(x - hb - 1.0), bc1 = hi_index(x + w + hb + 1.0, width);
    for (int64_t row = br0; row < br1; ++row) {
        const double py = static_cast<double>(row) + 0.5;
        for (int64_t col = bc0; col < bc1; ++col) {
            const double px = static_cast<double>(col) + 0.5;
            const double dx = std::fabs(px - cx), dy = std::fabs(py - cy);
            const double qx = dx - (w / 2.0 - r), qy = dy - (h / 2.0 - r);
            const double mx = max_f(qx, 0.0), my = max_f(qy, 0.0);
            // Signed distance to the rounded rectangle: negative inside, zero on the outline.
            const double d = min_f(max_f(qx, qy), 0.0) + std::sqrt(mx * mx + my * my) - r;
            // Coverage of the band |d| <= hb with a one-pixel ramp, capped at 0.85 opacity; pixels
            // are blended towards white.
            const double k = clamp_f(hb - std::fabs(d) + 0.5, 0.0, 1.0) * 0.85;
            if (!(k > 0.0)) continue;
            uint8_t* p = out + (static_cast<size_t>(row) * width + static_cast<size_t>(col)) * 4;
            for (int ch_i = 0; ch_i < 3; ++ch_i) {
                const double dst = p[ch_i];
                p[ch_i] = to_channel(dst + (255.0 - dst) * k);
            }
            p[3] = 255;
        }
    }
}

}  // namespace velquin::render::effects::camera
