// Coverage of a filled outline by accumulated signed area: every edge adds,
// to the cells it passes, the signed area it sweeps to their right; the
// running sum along a row, taken as an absolute value, is the coverage of each
// pixel. Overlapping contours add up, so a coverage can exceed 1 (the caller
// decides how to cap it). 32-bit floats, as the text layout.
//
// The grid can be a window of a larger plane: edges left of column 0 still
// count (their area lands in column 0), edges right of the last column and
// rows outside are dropped, so the cost is bounded by the grid, not by the
// outline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velquin::render::draw {

struct PointF {
    float x = 0.0f;
    float y = 0.0f;
};

class CoverageGrid {
public:
    CoverageGrid(size_t width, size_t height);

    size_t width() const { return width_; }
    size_t height() const { return height_; }

    // Edges in grid coordinates (pixel (i, j) spans [i, i+1) x [j, j+1), y down).
    void line(PointF p0, PointF p1);
    void quad(PointF p0, PointF p1, PointF p2);
    void cubic(PointF p0, PointF p1, PointF p2, PointF p3);

    // Calls fn(column, row, coverage) for every cell, row by row.
    template <class Fn>
    void for_each(Fn&& fn) const {
        for (size_t j = 0; j < height_; ++j) {
            const float* row = &area_[j * stride_];
            float acc = 0.0f;
            for (size_t i = 0; i < width_; ++i) {
                acc += row[i];
                fn(i, j, acc < 0.0f ? -acc : acc);
            }
        }
    }

private:
    void add(size_t row, int64_t col, float v);
    void cubic_part(PointF p0, PointF p1, PointF p2, PointF p3, int depth);

    size_t width_;
    size_t height_;
    size_t stride_;  // width + 2: the cells just past the row's end
    std::vector<float> area_;
};

}  // namespace velquin::render::draw
