#include "render/glyph_raster.hpp"

#include <cfloat>
#include <cmath>

namespace velquin::render::draw {
namespace {

// A float as a cell index: saturating, NaN gives 0.
int64_t cell(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18f) return INT64_MAX;
    if (v <= -9.2e18f) return INT64_MIN;
    return static_cast<int64_t>(v);
}

PointF lerp(float t, PointF a, PointF b) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

float distance(PointF a, PointF b) {
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

CoverageGrid::CoverageGrid(size_t width, size_t height)
    : width_(width), height_(height), stride_(width + 2), area_(stride_ * height, 0.0f) {}

void CoverageGrid::add(size_t row, int64_t col, float v) {
    // Everything left of the grid accumulates into its first column, which
    // keeps every running sum inside the grid; cells past the row's end are
    // never read.
    if (col < 0) col = 0;
    if (static_cast<uint64_t>(col) >= stride_) return;
    area_[row * stride_ + static_cast<size_t>(col)] += v;
}

void CoverageGrid::line(PointF p0, PointF p1) {
    if (!(std::fabs(p0.y - p1.y) > FLT_EPSILON)) return;  // flat (or NaN): no area
    float dir = 1.0f;
    if (p0.y > p1.y) {
        std::swap(p0, p1);
        dir = -1.0f;
    }
    if (!std::isfinite(p0.x) || !std::isfinite(p1.x) || !std::isfinite(p0.y) ||
        !std::isfinite(p1.y)) {
        return;
    }
    const float dxdy = (p1.x - p0.x) / (p1.y - p0.y);
    float x = p0.x;
    int64_t y_first = 0;
    if (p0.y < 0.0f) {
        x -= p0.y * dxdy;  // where the edge enters row 0
    } else {
        y_first = cell(p0.y);
    }
    int64_t y_end = cell(std::ceil(p1.y));
    if (y_end > static_cast<int64_t>(height_)) y_end = static_cast<int64_t>(height_);
    for (int64_t y = y_first; y < y_end; ++y) {
        const size_t row = static_cast<size_t>(y);
        const float fy = static_cast<float>(y);
        const float dy = std::fmin(fy + 1.0f, p1.y) - std::fmax(fy, p0.y);
        const float x_next = x + dxdy * dy;
        const float d = dy * dir;
        const float xa = x < x_next ? x : x_next;
        const float xb = x < x_next ? x_next : x;
        const float xa_floor = std::floor(xa);
        const int64_t ia = cell(xa_floor);
        const float xb_ceil = std::ceil(xb);
        const int64_t ib = cell(xb_ceil);
        if (ib <= ia + 1) {
            // Within one cell: split by the mean column of the edge.
            const float xm = 0.5f * (x + x_next) - xa_floor;
            add(row, ia, d - d * xm);
            add(row, ia + 1, d * xm);
        } else {
            // Across several cells: the swept area grows linearly between the
            // partial first and last cells.
            const float s = 1.0f / (xb - xa);
            const float fa = xa - xa_floor;
            const float a0 = 0.5f * s * (1.0f - fa) * (1.0f - fa);
            const float fb = xb - xb_ceil + 1.0f;
            const float am = 0.5f * s * fb * fb;
            add(row, ia, d * a0);
            if (ib == ia + 2) {
                add(row, ia + 1, d * (1.0f - a0 - am));
            } else {
                const float a1 = s * (1.5f - fa);
                add(row, ia + 1, d * (a1 - a0));
                int64_t lo = ia + 2;
                int64_t hi = ib - 2;  // inclusive
                if (lo < 0 && lo <= hi) {
                    // The full cells left of the grid, summed at once.
                    const int64_t last = hi < -1 ? hi : -1;
                    add(row, 0, d * s * static_cast<float>(last - lo + 1));
                    lo = 0;
                }
                const int64_t cap = static_cast<int64_t>(stride_) - 1;
                if (hi > cap) hi = cap;
                for (int64_t i = lo; i <= hi; ++i) add(row, i, d * s);
                const float a2 = a1 + static_cast<float>(ib - ia - 3) * s;
                add(row, ib - 1, d * (1.0f - a2 - am));
            }
            add(row, ib, d * am);
        }
        x = x_next;
    }
}

void CoverageGrid::quad(PointF p0, PointF p1, PointF p2) {
    // Split into lines; the count grows with the fourth root of the curve's
    // deviation from its chord.
    const float dev_x = p0.x - 2.0f * p1.x + p2.x;
    const float dev_y = p0.y - 2.0f * p1.y + p2.y;
    const float dev_sq = dev_x * dev_x + dev_y * dev_y;
    if (!(dev_sq >= 0.333f)) {
        line(p0, p2);
        return;
    }
    const float root = std::floor(std::sqrt(std::sqrt(3.0f * dev_sq)));
    // The caller bounds the curve's size; this only guards the conversion.
    const int n = 1 + static_cast<int>(root < 4096.0f ? root : 4096.0f);
    const float step = 1.0f / static_cast<float>(n);
    PointF p = p0;
    float t = 0.0f;
    for (int i = 0; i < n - 1; ++i) {
        t += step;
        PointF next = lerp(t, lerp(t, p0, p1), lerp(t, p1, p2));
        line(p, next);
        p = next;
    }
    line(p, p2);
}

void CoverageGrid::cubic(PointF p0, PointF p1, PointF p2, PointF p3) {
    cubic_part(p0, p1, p2, p3, 0);
}

void CoverageGrid::cubic_part(PointF p0, PointF p1, PointF p2, PointF p3, int depth) {
    // Halve until the control polygon is within a third of a pixel of the
    // chord (at most 16 levels deep).
    constexpr float kFlatnessSq = 0.35f * 0.35f;
    const float long_len = distance(p0, p1) + distance(p1, p2) + distance(p2, p3);
    const float short_len = distance(p0, p3);
    const float flatness_sq = long_len * long_len - short_len * short_len;
    if (depth < 16 && flatness_sq > kFlatnessSq) {
        const PointF p01 = lerp(0.5f, p0, p1);
        const PointF p12 = lerp(0.5f, p1, p2);
        const PointF p23 = lerp(0.5f, p2, p3);
        const PointF pa = lerp(0.5f, p01, p12);
        const PointF pb = lerp(0.5f, p12, p23);
        const PointF mid = lerp(0.5f, pa, pb);
        cubic_part(p0, p01, pa, mid, depth + 1);
        cubic_part(mid, pb, p23, p3, depth + 1);
    } else {
        line(p0, p3);
    }
}

}  // namespace velquin::render::draw
