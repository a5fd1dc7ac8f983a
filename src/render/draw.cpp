#include "render/draw.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "render/numeric.hpp"
#include "render/pool.hpp"

namespace velquin::render::draw {
namespace {

// Shapes whose box is large enough for the pool are cut into chunks of
// about kChunkPixels.
constexpr int64_t kChunkPixels = 2048;

struct Target {
    uint8_t* data;
    size_t len;
    size_t width;
    size_t height;
};

// Half-open pixel range [begin, end) of one axis of a shape's box.
struct Range {
    int64_t begin;
    int64_t end;
    bool empty() const { return end <= begin; }
};

Range axis_range(double lo, double hi, size_t limit) {
    return {sat_i64(max_f(std::floor(lo), 0.0)),
            sat_i64(min_f(std::ceil(hi), static_cast<double>(limit)))};
}

// One row of the frame as far as the byte sequence holds it: `pixels` is
// the first column whose alpha byte lies beyond the end (all of them when the
// row starts past the end or its offset overflows).
struct Row {
    uint8_t* data = nullptr;
    int64_t pixels = 0;
};

Row frame_row(const Target& t, int64_t y) {
    size_t px = 0, off = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(y), t.width, &px) ||
        __builtin_mul_overflow(px, size_t{4}, &off) || off >= t.len) {
        return {};
    }
    size_t avail = (t.len - off) / 4;
    if (avail > t.width) avail = t.width;
    return {t.data + off, static_cast<int64_t>(avail)};
}

// Blends one pixel (x below row.pixels) with coverage c; a weight that is not
// above 0, NaN included, leaves the pixel untouched.
inline void blend(const Row& row, int64_t x, double c, const Paint& p) {
    double k = clamp_f(c * p.alpha, 0.0, 1.0);
    if (!(k > 0.0)) return;
    uint8_t* px = row.data + static_cast<size_t>(x) * 4;
    if (k == 1.0) {
        // dst + (src - dst) * 1 is exactly src.
        px[0] = p.rgb[0];
        px[1] = p.rgb[1];
        px[2] = p.rgb[2];
        px[3] = 255;
        return;
    }
    for (int ch = 0; ch < 3; ++ch) {
        double dst = px[ch];
        double src = p.rgb[ch];
        px[ch] = to_channel(dst + (src - dst) * k);
    }
    px[3] = 255;
}

template <class RowFn>
void run_rows(Range cols, Range rows, RowFn&& row_fn) {
    parallel_box(rows.begin, rows.end, cols.end - cols.begin, kChunkPixels,
                 [&](int64_t first, int64_t last) {
                     for (int64_t y = first; y < last; ++y) row_fn(y);
                 });
}

// Draws every pixel of the box with the coverage cov(px, py) of its centre.
template <class Cov>
void raster(const Target& t, Range cols, Range rows, const Paint& p, Cov&& cov) {
    if (cols.empty() || rows.empty()) return;
    run_rows(cols, rows, [&](int64_t y) {
        const Row row = frame_row(t, y);
        const int64_t end = std::min(cols.end, row.pixels);
        double py = static_cast<double>(y) + 0.5;
        for (int64_t x = cols.begin; x < end; ++x) {
            double c = cov(static_cast<double>(x) + 0.5, py);
            blend(row, x, c, p);
        }
    });
}

Target target(std::span<uint8_t> frame, size_t width, size_t height) {
    return {frame.data(), frame.size(), width, height};
}

}  // namespace

void fill_round_rect(std::span<uint8_t> frame, size_t width, size_t height, double x, double y,
                     double w, double h, double radius, const Paint& paint) {
    // A NaN edge would otherwise be passed over by the NaN-ignoring min and
    // max below and paint a band across the frame.
    if (std::isnan(x) || std::isnan(y) || std::isnan(w) || std::isnan(h)) return;
    const Target t = target(frame, width, height);
    const double hw = w / 2.0;
    const double hh = h / 2.0;
    const double r = max_f(min_f(min_f(radius, hw), hh), 0.0);
    const double cx = x + hw;
    const double cy = y + hh;
    const double ix = hw - r;
    const double iy = hh - r;
    raster(t, axis_range(x, x + w, width), axis_range(y, y + h, height), paint,
           [&](double px, double py) {
               double dx = std::fabs(px - cx);
               double dy = std::fabs(py - cy);
               double e = clamp_f(min_f(hw - dx, hh - dy) + 0.5, 0.0, 1.0);
               double ax = max_f(dx - ix, 0.0);
               double ay = max_f(dy - iy, 0.0);
               // sqrt(0) is exactly 0: the corner term of a pixel outside the
               // corner squares needs no root.
               double d = (ax == 0.0 && ay == 0.0) ? 0.0 : std::sqrt(ax * ax + ay * ay);
               double q = clamp_f(r - d + 0.5, 0.0, 1.0);
               return min_f(e, q);
           });
}

void stroke_line(std::span<uint8_t> frame, size_t width, size_t height, double x0, double y0,
                 double x1, double y1, double line_width, const Paint& paint) {
    const Target t = target(frame, width, height);
    const double hw = line_width / 2.0;
    const Range cols = axis_range(min_f(x0, x1) - hw - 1.0, max_f(x0, x1) + hw + 1.0, width);
    const Range rows = axis_range(min_f(y0, y1) - hw - 1.0, max_f(y0, y1) + hw + 1.0, height);
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double len2 = dx * dx + dy * dy;
    // Pixels farther than reach from the segment get a negative coverage;
    // they are passed over without a root. The margin of 1 pixel keeps the
    // test clear of rounding at the band's edge.
    const double reach = hw + 0.5 + 1.0;
    const double reach2 = reach * reach;
    raster(t, cols, rows, paint, [&](double px, double py) {
        double s = 0.0;
        if (!(len2 <= 0.0)) s = clamp_f(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0);
        double ex = px - (x0 + s * dx);
        double ey = py - (y0 + s * dy);
        double d2 = ex * ex + ey * ey;
        if (reach > 0.0 && d2 > reach2) return 0.0;
        double dist = std::sqrt(d2);
        return clamp_f(hw - dist + 0.5, 0.0, 1.0);
    });
}

void fill_circle(std::span<uint8_t> frame, size_t width, size_t height, double cx, double cy,
                 double r, const Paint& paint) {
    if (!(r > 0.0)) return;
    const Target t = target(frame, width, height);
    const double inner = r - 0.5;
    const double outer = r + 0.5;
    const double inner2 = inner * inner;
    const double outer2 = outer * outer;
    const bool has_core = r > 0.5;
    raster(t, axis_range(cx - r - 1.0, cx + r + 1.0, width),
           axis_range(cy - r - 1.0, cy + r + 1.0, height), paint, [&](double px, double py) {
               double ddx = px - cx;
               double ddy = py - cy;
               double s = ddx * ddx + ddy * ddy;
               if (has_core && s <= inner2) return 1.0;
               if (s >= outer2) return 0.0;
               return clamp_f(r - std::sqrt(s) + 0.5, 0.0, 1.0);
           });
}

void stroke_circle(std::span<uint8_t> frame, size_t width, size_t height, double cx, double cy,
                   double r, double ring_width, const Paint& paint) {
    if (!(r > 0.0) || !(ring_width > 0.0)) return;
    const Target t = target(frame, width, height);
    const double hw = ring_width / 2.0;
    const double ext = r + hw + 1.0;
    const double hole = r - hw - 0.5;
    const double outer = r + hw + 0.5;
    const double full_out = r + hw - 0.5;
    const double full_in = r - hw + 0.5;
    const double hole2 = hole * hole;
    const double outer2 = outer * outer;
    const double full_out2 = full_out * full_out;
    const double full_in2 = full_in * full_in;
    raster(t, axis_range(cx - ext, cx + ext, width), axis_range(cy - ext, cy + ext, height), paint,
           [&](double px, double py) {
               double ddx = px - cx;
               double ddy = py - cy;
               double s = ddx * ddx + ddy * ddy;
               if ((hole > 0.0 && s <= hole2) || s >= outer2) return 0.0;
               if (full_out > 0.0 && s <= full_out2 && (full_in <= 0.0 || s >= full_in2)) {
                   return 1.0;
               }
               return clamp_f(hw - std::fabs(std::sqrt(s) - r) + 0.5, 0.0, 1.0);
           });
}

namespace {

// The polygon filler's per-thread scratch: sample counts per column of the
// box and the edge crossings of one sub-row. Held by one row at a time; the
// vectors only grow.
struct FillScratch {
    std::vector<uint8_t> counts;
    std::vector<double> crossings;
    bool busy = false;
};

thread_local FillScratch fill_scratch;

}  // namespace

void fill_polygon(std::span<uint8_t> frame, size_t width, size_t height,
                  std::span<const Point> points, const Paint& paint) {
    if (points.size() < 3) return;
    const Target t = target(frame, width, height);
    double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
    for (const Point& p : points) {
        min_x = min_f(min_x, p.x);
        max_x = max_f(max_x, p.x);
        min_y = min_f(min_y, p.y);
        max_y = max_f(max_y, p.y);
    }
    const Range cols = axis_range(min_x, max_x, width);
    const Range rows = axis_range(min_y, max_y, height);
    if (cols.empty() || rows.empty()) return;
    const size_t ncols = static_cast<size_t>(cols.end - cols.begin);
    const size_t n = points.size();

    run_rows(cols, rows, [&](int64_t y) {
        const Row row = frame_row(t, y);
        if (row.pixels <= cols.begin) return;
        FillScratch& sc = fill_scratch;
        assert(!sc.busy && "fill_polygon re-entered on one thread");
        sc.busy = true;
        sc.counts.assign(ncols, 0);
        for (int s = 0; s < 4; ++s) {
            const double sy = static_cast<double>(y) + (static_cast<double>(s) + 0.5) / 4.0;
            sc.crossings.clear();
            for (size_t i = 0; i < n; ++i) {
                const Point& pi = points[i];
                const Point& pj = points[i == 0 ? n - 1 : i - 1];
                if ((sy < pj.y) != (sy < pi.y)) {
                    double xc = (sy - pi.y) * (pj.x - pi.x) / (pj.y - pi.y) + pi.x;
                    // A NaN crossing is never greater than a sample, so it
                    // can never count; leaving it out keeps the sort total.
                    if (!std::isnan(xc)) sc.crossings.push_back(xc);
                }
            }
            if (sc.crossings.empty()) continue;
            // Samples run left to right, so the crossings at or before the
            // current sample only grow: a forward cursor over the sorted
            // crossings counts those strictly to the right.
            std::sort(sc.crossings.begin(), sc.crossings.end());
            const size_t total = sc.crossings.size();
            size_t passed = 0;
            // With an even number of crossings, samples left of the first
            // (all of them to the right: even) and right of the last (none:
            // even) are outside; only the columns between need sampling.
            size_t from = 0, to = ncols;
            if ((total & 1u) == 0) {
                int64_t lo = sat_i64(std::floor(sc.crossings.front())) - 1 - cols.begin;
                int64_t hi = sat_i64(std::ceil(sc.crossings.back())) + 2 - cols.begin;
                from = static_cast<size_t>(std::clamp<int64_t>(lo, 0, cols.end - cols.begin));
                to = static_cast<size_t>(std::clamp<int64_t>(hi, 0, cols.end - cols.begin));
            }
            for (size_t cx = from; cx < to; ++cx) {
                const double x = static_cast<double>(cols.begin + static_cast<int64_t>(cx));
                for (int sub = 0; sub < 4; ++sub) {
                    const double sx = x + (static_cast<double>(sub) + 0.5) / 4.0;
                    while (passed < total && sc.crossings[passed] <= sx) ++passed;
                    if (((total - passed) & 1u) != 0) ++sc.counts[cx];
                }
            }
        }
        for (size_t cx = 0; cx < ncols; ++cx) {
            const int64_t x = cols.begin + static_cast<int64_t>(cx);
            if (x >= row.pixels) break;
            if (sc.counts[cx] == 0) continue;
            blend(row, x, static_cast<double>(sc.counts[cx]) * 0.0625, paint);
        }
        sc.busy = false;
    });
}

}  // namespace velquin::render::draw
