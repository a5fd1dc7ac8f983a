/*
 * Pixelates the regions marked in source fractions wherever they land in the output frame.
 * draw_blur_regions carries each active region through the zoom window into the content rectangle,
 * clips it there, widens it to the bounding box of the cinematic warp and then of the camera
 * operator's transform, and rounds that outward to whole pixels. pixelate then replaces each cell
 * of that box with its mean colour, using one cell size per frame from block_size. Bands of cell
 * rows are shared out over the pool, and each band writes only its own rows.
 */
#include "render/effects/region_blur.hpp"

#include <algorithm>
#include <cmath>

#include "render/numeric.hpp"
#include "render/pool.hpp"

namespace velquin::render::effects::region_blur {
namespace {

struct Box {
    double left, top, right, bottom;
};

// Replaces every cell of b x b pixels (narrower or shorter at the right and
// bottom ends) of the box [x0, x1) x [y0, y1) by its mean colour.
void pixelate(uint8_t* data, size_t width, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
              int64_t b) {
    // Ceiling division: a 50-row box with 16 px cells gives 4 bands, the last only 2 rows tall.
    const int64_t bands = (y1 - y0 + b - 1) / b;
    // Bands cover disjoint rows, so parallel tasks never write the same pixels and the result does
    // not depend on the split.
    parallel_rows(0, bands, 1, [&](int64_t first, int64_t last) {
        for (int64_t band = first; band < last; ++band) {
            const int64_t ya = y0 + band * b;
            const int64_t yb = std::min(ya + b, y1);
            for (int64_t xa = x0; xa < x1; xa += b) {
                const int64_t xb = std::min(xa + b, x1);
                uint64_t sum[3] = {0, 0, 0};
                for (int64_t y = ya; y < yb; ++y) {
                    const uint8_t* p = data + (static_cast<size_t>(y) * width + static_cast<size_t>(xa)) * 4;
                    for (int64_t x = xa; x < xb; ++x, p += 4) {
                        sum[0] += p[0];
                        sum[1] += p[1];
                        sum[2] += p[2];
                    }
                }
                // A cell is never empty, since ya < yb and xa < xb, so n is at least 1.
                const uint64_t n = static_cast<uint64_t>((yb - ya) * (xb - xa));
                uint8_t mean[3];
                // Adding n / 2 rounds the mean to nearest: a sum of 10 over 4 pixels gives (10 +
                // 2) / 4 = 3.
                for (int k = 0; k < 3; ++k) mean[k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
                for (int64_t y = ya; y < yb; ++y) {
                    uint8_t* p = data + (static_cast<size_t>(y) * width + static_cast<size_t>(xa)) * 4;
                    for (int64_t x = xa; x < xb; ++x, p += 4) {
                        p[0] = mean[0];
                        p[1] = mean[1];
                        p[2] = mean[2];
                    }
                }
            }
        }
    });
}

}  // namespace

int64_t block_size(size_t width, size_t height) {
    const double m = static_cast<double>(std::min(width, height));
    // On 1920x1080 the cell is round(21.6) = 22 px; on 640x360, 7.2 rounds to 7 and is raised to
    // 8.
    return std::max<int64_t>(8, sat_i64(round_half_away(0.02 * m)));
}

void draw_blur_regions(std::span<uint8_t> frame, size_t width, size_t height, const Rect& rect,
                       const zoom::ZoomWindow& window, double t,
                       const std::optional<cinematic::CineWarp>& warp,
                       const camera_operator::CardTransform& transform,
                       std::span<const BlurRegion> regions) {
    // A zero, negative or NaN window size cannot be divided by, so nothing is drawn.
    if (!(window.w > 0.0) || !(window.h > 0.0)) return;
    // The buffer must hold width x height RGBA pixels, otherwise the frame is left as it is.
    if (width == 0 || height == 0 || frame.size() / 4 / width < height) return;
    const int64_t b = block_size(width, height);
    const double W = static_cast<double>(width);
    const double H = static_cast<double>(height);
    for (const BlurRegion& r : regions) {
        // Half-open interval in source milliseconds, as for the other timed layers.
        if (!(static_cast<double>(r.start_ms) <= t && t < static_cast<double>(r.end_ms))) continue;
        // Source fractions to output pixels, limited to the content rectangle.
        Box box{rect.x + (r.x - window.x) / window.w * rect.w,
                rect.y + (r.y - window.y) / window.h * rect.h,
                rect.x + (r.x + r.w - window.x) / window.w * rect.w,
                rect.y + (r.y + r.h - window.y) / window.h * rect.h};
        // Parts of a region outside the visible content are cut off before any further mapping.
        box.left = max_f(box.left, rect.x);
        box.top = max_f(box.top, rect.y);
        box.right = min_f(box.right, rect.x + rect.w);
        box.bottom = min_f(box.bottom, rect.y + rect.h);
        // A region clipped away entirely, or with NaN edges, is skipped.
        if (!(box.right > box.left) || !(box.bottom > box.top)) continue;
        if (warp) {
            // Bounding box of the tilted rectangle: columns stay straight, each
            // edge column is scaled vertically by its own factor.
            const double cx = warp->centre.x, cy = warp->centre.y;
            // Each edge column's scale is shrink x depth / (depth + offset x sin), so columns
            // further into the tilt shrink more.
            const double kl = warp->shrink * warp->depth / ((box.left - cx) * warp->sin + warp->depth);
            const double kr = warp->shrink * warp->depth / ((box.right - cx) * warp->sin + warp->depth);
            const double xl = cx + (box.left - cx) * warp->cos * kl;
            const double xr = cx + (box.right - cx) * warp->cos * kr;
            const double kmin = min_f(kl, kr), kmax = max_f(kl, kr);
            box.left = min_f(xl, xr);
            box.right = max_f(xl, xr);
            // Above the centre the larger factor moves the top edge further up, below it the
            // smaller one keeps it highest, so the box bounds both edge columns.
            box.top = cy + (box.top - cy) * (box.top >= cy ? kmin : kmax);
            box.bottom = cy + (box.bottom - cy) * (box.bottom >= cy ? kmax : kmin);
        }
        const Point corners[4] = {{box.left, box.top}, {box.right, box.top},
                                  {box.left, box.bottom}, {box.right, box.bottom}};
        double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
        for (const Point& c : corners) {
            // The transform can rotate or scale the card, so all four mapped corners set the
            // bounding box.
            const Point q = transform.map(c);
            min_x = min_f(min_x, q.x);
            min_y = min_f(min_y, q.y);
            max_x = max_f(max_x, q.x);
            max_y = max_f(max_y, q.y);
        }
        // Floor and ceil round the box outwards, then it is clamped to the frame.
        const int64_t x0 = sat_i64(std::floor(max_f(min_x, 0.0)));
        const int64_t y0 = sat_i64(std::floor(max_f(min_y, 0.0)));
        const int64_t x1 = sat_i64(clamp_f(std::ceil(max_x), 0.0, W));
        const int64_t y1 = sat_i64(clamp_f(std::ceil(max_y), 0.0, H));
        if (x0 >= x1 || y0 >= y1) continue;
        // Cells are anchored at the box's top-left pixel, not at a fixed frame grid.
        pixelate(frame.data(), width, x0, y0, x1, y1, b);
    }
}

}  // namespace velquin::render::effects::region_blur
