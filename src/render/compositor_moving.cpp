// The frame while the camera operator moves the card: the zoomed card is
// (optionally) tilted, then rotated, scaled and shifted, and every output
// pixel is traced back into card space, where the outline, the chrome and
// the content are evaluated with signed distances at the pixel's scale, so
// they stay sharp at any angle.
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include "render/compositor.hpp"
#include "render/compositor_detail.hpp"
#include "render/wide.hpp"

namespace velquin::render::compositor {

using detail::kEps;
using detail::Range;

namespace {

// Signed distance from a point at offsets (ax, ay) from a rounded
// rectangle's centre (absolute values) with half sizes (hw, hh) and radius r.
inline double rounded_distance(double ax, double ay, double hw, double hh, double r) {
    const double qx = ax - (hw - r);
    const double qy = ay - (hh - r);
    const double ox = max_f(qx, 0.0), oy = max_f(qy, 0.0);
    const double outside = (ox == 0.0 && oy == 0.0) ? 0.0 : std::sqrt(ox * ox + oy * oy);
    return min_f(max_f(qx, qy), 0.0) + outside - r;
}

// The card's numbers for a row of pixels while it is not tilted: per column,
// the card's and the content's coverage, and the taps
// of every window's bilinear sample. Worked out four columns at a time in
// the operations and order of the per-pixel formulas (see wide.hpp), so the
// values are the same bits.
struct FlatJob {
    const double* colx = nullptr;  // per column: pivot.x + dx * cos
    const double* coly = nullptr;  // per column: pivot.y - dx * sin
    double dys = 0.0, dyc = 0.0;   // the row's dy * sin, dy * cos
    double ccx = 0.0, ccy = 0.0, hw = 0.0, hh = 0.0, radius = 0.0, sp = 0.0;
    double cx0 = 0.0, cx1 = 0.0, cy0 = 0.0, cy1 = 0.0;  // content edges of the zoomed card
    double ucx = 0.0, ucw = 1.0, ucy = 0.0, uch = 1.0;  // content box at rest
    const ZoomWindow* windows = nullptr;
    size_t n = 1;
    size_t src_w = 1, src_h = 1;
    const uint8_t* src = nullptr;  // the source frame the taps read
};

// A block of up to kFlatBlock columns of one row, kept on the stack.
inline constexpr size_t kFlatBlock = 64;

struct FlatRow {
    double cc[kFlatBlock], wc[kFlatBlock];
    detail::ColumnTap ct[kFlatBlock * detail::kMaxWindows];  // n per column
    detail::RowTap rt[kFlatBlock * detail::kMaxWindows];     // n per column
    Rgb content[kFlatBlock];  // the averaged sample, where wc > 0
};

// One column, the formulas as written.
[[gnu::always_inline]] inline void flat_column(const FlatJob& j, size_t i, FlatRow& o) {
    const double xc = j.colx[i] + j.dys;
    const double yc = j.coly[i] + j.dyc;
    const double delta =
        rounded_distance(std::fabs(xc - j.ccx), std::fabs(yc - j.ccy), j.hw, j.hh, j.radius);
    const double cc = clamp_f(0.5 - delta * j.sp, 0.0, 1.0);
    double wc = clamp_f((xc - j.cx0) * j.sp + 0.5, 0.0, 1.0);
    wc = min_f(wc, clamp_f((j.cx1 - xc) * j.sp + 0.5, 0.0, 1.0));
    wc = min_f(wc, clamp_f((yc - j.cy0) * j.sp + 0.5, 0.0, 1.0));
    wc = min_f(wc, clamp_f((j.cy1 - yc) * j.sp + 0.5, 0.0, 1.0));
    wc = min_f(wc, cc);
    o.cc[i] = cc;
    o.wc[i] = wc;
    const double ux = (xc - j.ucx) / j.ucw;
    const double uy = (yc - j.ucy) / j.uch;
    for (size_t k = 0; k < j.n; ++k) {
        o.ct[i * j.n + k] = detail::column_tap(j.windows[k], j.src_w, ux);
        o.rt[i * j.n + k] = detail::row_tap(j.windows[k], j.src_w, j.src_h, uy);
    }
}

using wide::D4;
using wide::I4;
using wide::M4;
using wide::splat;

// split_coord lane by lane.
[[gnu::always_inline]] inline void split4(D4 v, size_t n, I4& i0, I4& i1, D4& f) {
    D4 c = wide::clamp4(v, 0.0, static_cast<double>(n - 1));
    c = c != c ? splat(0.0) : c;
    i0 = __builtin_convertvector(c, I4);
    const int32_t last = static_cast<int32_t>(n - 1);
    const I4 up = i0 + 1;
    i1 = up > I4{last, last, last, last} ? I4{last, last, last, last} : up;
    f = c - __builtin_convertvector(i0, D4);
}

[[gnu::always_inline]] inline D4 abs4(D4 v) {
    return reinterpret_cast<D4>(reinterpret_cast<M4>(v) & INT64_MAX);
}

[[gnu::always_inline]] inline void flat_row_body(const FlatJob& j, size_t count, FlatRow& o) {
    const D4 half = splat(0.5), sp = splat(j.sp), zero = splat(0.0);
    const D4 dys = splat(j.dys), dyc = splat(j.dyc);
    // Sources of at most 2^31 - 1 columns and rows (the compositor's limit
    // is far below) keep the tap indices within 32-bit lanes.
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        D4 cx, cy;
        std::memcpy(&cx, j.colx + i, sizeof cx);
        std::memcpy(&cy, j.coly + i, sizeof cy);
        const D4 xc = cx + dys;
        const D4 yc = cy + dyc;
        // rounded_distance
        const D4 qx = abs4(xc - splat(j.ccx)) - splat(j.hw - j.radius);
        const D4 qy = abs4(yc - splat(j.ccy)) - splat(j.hh - j.radius);
        const D4 ox = wide::max4(qx, zero), oy = wide::max4(qy, zero);
        D4 outside = zero;
        const M4 corner = (ox != zero) | (oy != zero);
        for (int l = 0; l < 4; ++l) {
            if (corner[l]) outside[l] = std::sqrt(ox[l] * ox[l] + oy[l] * oy[l]);
        }
        const D4 delta = wide::min4(wide::max4(qx, qy), zero) + outside - splat(j.radius);
        const D4 cc = wide::clamp4(half - delta * sp, 0.0, 1.0);
        D4 wc = wide::clamp4((xc - splat(j.cx0)) * sp + half, 0.0, 1.0);
        wc = wide::min4(wc, wide::clamp4((splat(j.cx1) - xc) * sp + half, 0.0, 1.0));
        wc = wide::min4(wc, wide::clamp4((yc - splat(j.cy0)) * sp + half, 0.0, 1.0));
        wc = wide::min4(wc, wide::clamp4((splat(j.cy1) - yc) * sp + half, 0.0, 1.0));
        wc = wide::min4(wc, cc);
        std::memcpy(&o.cc[i], &cc, sizeof cc);
        std::memcpy(&o.wc[i], &wc, sizeof wc);
        const D4 ux = (xc - splat(j.ucx)) / splat(j.ucw);
        const D4 uy = (yc - splat(j.ucy)) / splat(j.uch);
        const size_t row_bytes = j.src_w * 4;
        for (size_t k = 0; k < j.n; ++k) {
            const ZoomWindow& w = j.windows[k];
            I4 x0, x1, y0, y1;
            D4 fx, fy;
            split4(splat(static_cast<double>(j.src_w)) * (splat(w.w) * ux + splat(w.x)) - half,
                   j.src_w, x0, x1, fx);
            split4(splat(static_cast<double>(j.src_h)) * (splat(w.h) * uy + splat(w.y)) - half,
                   j.src_h, y0, y1, fy);
            for (int l = 0; l < 4; ++l) {
                const size_t at = (i + static_cast<size_t>(l)) * j.n + k;
                o.ct[at] = {static_cast<uint32_t>(x0[l]), static_cast<uint32_t>(x1[l]), fx[l]};
                o.rt[at] = {static_cast<size_t>(y0[l]) * row_bytes,
                            static_cast<size_t>(y1[l]) * row_bytes, fy[l]};
            }
        }
    }
    for (; i < count; ++i) flat_column(j, i, o);
}

// The averaged samples of the columns that the content shows in, once their
// taps are worked out.
void flat_content_portable(const FlatJob& j, size_t count, FlatRow& o) {
    for (size_t i = 0; i < count; ++i) {
        if (o.wc[i] > 0.0) o.content[i] = detail::average(j.src, &o.ct[i * j.n], &o.rt[i * j.n], j.n);
    }
}

[[gnu::target("avx2")]] void flat_content_avx2(const FlatJob& j, size_t count, FlatRow& o) {
    for (size_t i = 0; i < count; ++i) {
        if (o.wc[i] > 0.0) o.content[i] = detail::average_avx2(j.src, &o.ct[i * j.n], &o.rt[i * j.n], j.n);
    }
}

void flat_row_portable(const FlatJob& j, size_t count, FlatRow& o) {
    flat_row_body(j, count, o);
    flat_content_portable(j, count, o);
}

[[gnu::target("avx2")]] void flat_row_avx2(const FlatJob& j, size_t count, FlatRow& o) {
    flat_row_body(j, count, o);
    flat_content_avx2(j, count, o);
}

void flat_row_scalar(const FlatJob& j, size_t count, FlatRow& o) {
    for (size_t i = 0; i < count; ++i) flat_column(j, i, o);
    flat_content_portable(j, count, o);
}

std::atomic<RowKernel> g_kernel{RowKernel::Auto};

using FlatFn = void (*)(const FlatJob&, size_t, FlatRow&);

FlatFn pick_flat() {
    switch (g_kernel.load(std::memory_order_relaxed)) {
        case RowKernel::Scalar:
            return flat_row_scalar;
        case RowKernel::Portable:
            return flat_row_portable;
        case RowKernel::Auto:
            break;
    }
    return wide::has_avx2() ? flat_row_avx2 : flat_row_portable;
}

// The weights of the chrome's parts at one card-space point.
struct ChromeWeights {
    double bar = 0.0;
    double light[3] = {0.0, 0.0, 0.0};
    double pill = 0.0;

    // Whether one part paints over the point with full weight.
    bool covers() const {
        return bar >= 1.0 || light[0] >= 1.0 || light[1] >= 1.0 || light[2] >= 1.0 || pill >= 1.0;
    }
};

// What composite_moving works out once per frame: the zoomed card, the
// operator's transform and the tilt, the background and shadow under them,
// the output box the card can reach, the chrome, and per column of that box
// the terms of the inverse transform. `row` then paints one output row.
struct MovingPlan {
    // The frame's source and the card at rest (the content fractions of
    // the samples are relative to its content box).
    const uint8_t* src = nullptr;
    std::span<const ZoomWindow> windows;
    size_t src_w = 1, src_h = 1;
    CardLayout rest;
    // The zoomed card in card space, and how it reaches the output.
    CardLayout r;
    CardTransform t;
    std::optional<detail::Warp> v;
    double kd = 0.0;  // the warp's shrink times its depth
    double sigma = 1.0;
    double hw = 0.0, hh = 0.0, ccx = 0.0, ccy = 0.0, radius = 0.0;
    std::optional<ChromeGeometry> chrome;
    double pill_cx = 0.0;
    // Under the card.
    detail::BackgroundRows bg;
    std::optional<detail::TransformedShadow> sh;
    // The output box of the card, plus 2 pixels.
    Range cols, rows;
    bool empty = true;
    // Per column of the box: the pivot's offset terms of the inverse
    // transform (dx is the same for every row).
    const double* colx = nullptr;
    const double* coly = nullptr;
    // The untilted card's per-row numbers, block by block.
    FlatJob flat;
    FlatFn flat_row = nullptr;
    size_t row_bytes = 0;

    // Output row y: its background and shadow, then the card over them.
    void row(uint8_t* out, int64_t y, FlatRow& block) const;

private:
    // One pixel of the card's box at output (x, y), whose untilted card
    // point is (cxs, cys); `bi` is its column in `block`.
    [[gnu::always_inline]] void pixel(uint8_t* p, int64_t x, int64_t y, double cxs, double cys,
                                      const FlatRow& block, size_t bi) const;
    // Through the tilt: the card point (xc, yc) under (cxs, cys), the
    // pixel's scale s there, the card's coverage cc and the content's
    // weight; false where no point of the card shows.
    [[gnu::always_inline]] bool tilted_point(double cxs, double cys, double& xc, double& yc,
                                             double& s, double& cc, double& w_content) const;
    [[gnu::always_inline]] ChromeWeights chrome_weights(double xc, double yc, double s, double sp,
                                                        double cc) const;
    [[gnu::always_inline]] Rgb sample(double xc, double yc) const {
        return detail::sample_at(src, src_w, src_h, windows, (xc - rest.content_x) / rest.content_w,
                                 (yc - rest.content_y) / rest.content_h);
    }
};

MovingPlan plan_moving(const Compositor& c, std::span<const uint8_t> src,
                       std::span<const ZoomWindow> windows, const ZoomWindow& layout,
                       const OperatorMotion& motion, const std::optional<CinematicState>& cine,
                       std::span<uint8_t> out) {
    MovingPlan m;
    m.src = src.data();
    m.windows = windows;
    m.src_w = c.src_w();
    m.src_h = c.src_h();
    m.rest = c.card();
    const CardLayout r = c.zoomed_card(layout, c.outer_window(layout));
    const CardTransform t = c.card_transform(motion);
    m.r = r;
    m.t = t;
    m.bg = detail::background_rows(c, src, layout, cine ? &*cine : nullptr, out);
    // The transformed shadow. Inside the card's box it is applied pixel by
    // pixel, and only where the card lets the background show: a pixel that
    // the card paints with full weight would lose it anyway.
    m.sh = detail::transformed_shadow(c.out_w(), c.out_h(), r, t, m.rest.content_w, c.shadow());

    // The card-space box of the (tilted) card.
    double bx0 = r.x, bx1 = r.x + r.w, by0 = r.y, by1 = r.y + r.h;
    if (cine) {
        m.v = detail::Warp::make(*cine, r, m.rest.w);
        const detail::Warp& v = *m.v;
        const double f_left = v.f_at(r.x);
        const double f_right = v.f_at(r.x + r.w);
        const double xl = (r.x - v.cx) * v.cos * f_left + v.cx;
        const double xr = (r.x + r.w - v.cx) * v.cos * f_right + v.cx;
        bx0 = min_f(xl, xr);
        bx1 = max_f(xl, xr);
        const double f_max = max_f(f_left, f_right), f_min = min_f(f_left, f_right);
        const double ft = r.y < v.cy ? f_max : f_min;
        const double fb = r.y + r.h > v.cy ? f_max : f_min;
        by0 = (r.y - v.cy) * ft + v.cy;
        by1 = (r.y + r.h - v.cy) * fb + v.cy;
    }

    // Its output box through the transform, plus 2 pixels.
    double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
    for (const Point p : {Point{bx0, by0}, Point{bx1, by0}, Point{bx0, by1}, Point{bx1, by1}}) {
        const Point q = t.map(p);
        min_x = min_f(min_x, q.x);
        max_x = max_f(max_x, q.x);
        min_y = min_f(min_y, q.y);
        max_y = max_f(max_y, q.y);
    }
    const auto axis = [](double lo, double hi, size_t limit) {
        const int64_t l = static_cast<int64_t>(limit);
        return Range{std::clamp<int64_t>(sat_i64(std::floor(lo - 2.0)), 0, l),
                     std::clamp<int64_t>(sat_i64(std::ceil(lo + max_f(hi - lo, 0.0) + 2.0)), 0, l)};
    };
    m.cols = axis(min_x, max_x, c.out_w());
    m.rows = axis(min_y, max_y, c.out_h());
    m.empty = m.cols.empty() || m.rows.empty();

    m.sigma = max_f(t.scale, kEps);
    m.hw = r.w / 2.0;
    m.hh = r.h / 2.0;
    m.ccx = r.x + m.hw;
    m.ccy = r.y + m.hh;
    m.radius = min_f(min_f(r.radius, m.hw), m.hh);
    m.chrome = chrome_geometry(r, c.frame_style());
    if (m.chrome && m.chrome->pill) m.pill_cx = m.chrome->pill->x + m.chrome->pill->w / 2.0;
    m.kd = m.v ? m.v->k * m.v->d : 0.0;

    std::vector<double>& colx = detail::scratch().warp_cols;
    colx.resize(2 * static_cast<size_t>(std::max<int64_t>(m.cols.size(), 0)));
    double* const coly = colx.data() + (colx.size() / 2);
    for (int64_t x = m.cols.begin; x < m.cols.end; ++x) {
        const double px = static_cast<double>(x) + 0.5;
        const double dx = (px - t.centre.x) / m.sigma;
        const size_t i = static_cast<size_t>(x - m.cols.begin);
        colx[i] = t.pivot.x + dx * t.cos;
        coly[i] = t.pivot.y - dx * t.sin;
    }
    m.colx = colx.data();
    m.coly = coly;

    FlatJob& flat = m.flat;
    flat.colx = colx.data();
    flat.coly = coly;
    flat.ccx = m.ccx;
    flat.ccy = m.ccy;
    flat.hw = m.hw;
    flat.hh = m.hh;
    flat.radius = m.radius;
    flat.sp = max_f(t.scale, kEps);
    flat.cx0 = r.content_x;
    flat.cx1 = r.content_x + r.content_w;
    flat.cy0 = r.content_y;
    flat.cy1 = r.content_y + r.content_h;
    flat.ucx = m.rest.content_x;
    flat.ucw = m.rest.content_w;
    flat.ucy = m.rest.content_y;
    flat.uch = m.rest.content_h;
    flat.windows = windows.data();
    flat.n = windows.size();
    flat.src_w = m.src_w;
    flat.src_h = m.src_h;
    flat.src = src.data();
    m.flat_row = pick_flat();
    m.row_bytes = c.out_w() * 4;
    return m;
}

inline bool MovingPlan::tilted_point(double cxs, double cys, double& xc, double& yc, double& s,
                              double& cc, double& w_content) const {
    const double xo = cxs - v->cx;
    const double den = kd * v->cos - xo * v->sin;
    // At or beyond the vanishing line no point of the card shows.
    if (!(den > 0.0)) return false;
    xc = v->cx + v->d * xo / den;
    const double f = kd / ((xc - v->cx) * v->sin + v->d);
    yc = (cys - v->cy) / f + v->cy;
    s = t.scale * std::fabs(f);
    const double sp = max_f(s, kEps);
    const double delta = rounded_distance(std::fabs(xc - ccx), std::fabs(yc - ccy), hw, hh, radius);
    cc = clamp_f(0.5 - delta * sp, 0.0, 1.0);
    if (!(cc > 0.0)) return false;
    w_content = clamp_f((xc - r.content_x) * sp + 0.5, 0.0, 1.0);
    w_content = min_f(w_content, clamp_f((r.content_x + r.content_w - xc) * sp + 0.5, 0.0, 1.0));
    w_content = min_f(w_content, clamp_f((yc - r.content_y) * sp + 0.5, 0.0, 1.0));
    w_content = min_f(w_content, clamp_f((r.content_y + r.content_h - yc) * sp + 0.5, 0.0, 1.0));
    w_content = min_f(w_content, cc);
    return true;
}

inline ChromeWeights MovingPlan::chrome_weights(double xc, double yc, double s, double sp,
                                         double cc) const {
    const ChromeGeometry& g = *chrome;
    ChromeWeights w;
    w.bar = min_f(cc, clamp_f((g.bar.y + g.bar.h - yc) * s + 0.5, 0.0, 1.0));
    // A disc or pill more than a pixel (at the pixel's scale) above or below
    // its extent has no weight here.
    const double light_r = g.lights[0].r;
    if (!((std::fabs(yc - g.mid_y) - light_r) * s >= 1.0)) {
        for (int k = 0; k < 3; ++k) {
            const Disc& d = g.lights[static_cast<size_t>(k)];
            const double ddx = xc - d.centre.x, ddy = yc - d.centre.y;
            const double dist = std::sqrt(ddx * ddx + ddy * ddy);
            w.light[k] = min_f(clamp_f((d.r - dist) * s + 0.5, 0.0, 1.0), cc);
        }
    }
    if (g.pill && !((std::fabs(yc - g.mid_y) - g.pill->h / 2.0) * sp >= 1.0)) {
        const double dp = rounded_distance(std::fabs(xc - pill_cx), std::fabs(yc - g.mid_y),
                                           g.pill->w / 2.0, g.pill->h / 2.0, g.pill_radius);
        w.pill = min_f(clamp_f(0.5 - dp * sp, 0.0, 1.0), cc);
    }
    return w;
}

inline void MovingPlan::pixel(uint8_t* p, int64_t x, int64_t y, double cxs, double cys,
                       const FlatRow& block, size_t bi) const {
    // The background's shadow, for a pixel the card does not paint over
    // completely.
    const auto shadowed = [&] {
        if (sh && sh->covers(x, y)) sh->model.apply(p, cxs, cys, sh->inside);
    };
    double xc = cxs, yc = cys, s = t.scale;
    double cc, w_content;
    if (v) {
        if (!tilted_point(cxs, cys, xc, yc, s, cc, w_content)) {
            shadowed();
            return;
        }
    } else {
        cc = block.cc[bi];
        if (!(cc > 0.0)) {
            shadowed();
            return;
        }
        w_content = block.wc[bi];
    }
    // Content at full weight paints over whatever the shadow and the chrome
    // would have left here.
    if (w_content >= 1.0) {
        const Rgb c = v ? sample(xc, yc) : block.content[bi];
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
        p[3] = 255;
        return;
    }
    const double sp = max_f(s, kEps);
    const ChromeWeights w = chrome ? chrome_weights(xc, yc, s, sp, cc) : ChromeWeights{};
    if (!w.covers()) shadowed();
    if (chrome) {
        detail::blend(p, kChromeBar, w.bar);
        for (size_t k = 0; k < 3; ++k) detail::blend(p, kChromeLights[k], w.light[k]);
        detail::blend(p, kChromePill, w.pill);
    }
    if (!(w_content > 0.0)) return;
    detail::blend(p, v ? sample(xc, yc) : block.content[bi], w_content);
}

void MovingPlan::row(uint8_t* out, int64_t y, FlatRow& block) const {
    uint8_t* row = out + static_cast<size_t>(y) * row_bytes;
    bg.row(out, y);
    const bool in_box = !empty && y >= rows.begin && y < rows.end;
    if (sh) sh->row(row, y, in_box ? cols : Range{});
    if (!in_box) return;
    const double py = static_cast<double>(y) + 0.5;
    const double dy = (py - t.centre.y) / sigma;
    const double dys = dy * t.sin, dyc = dy * t.cos;
    FlatJob j = flat;
    j.dys = dys;
    j.dyc = dyc;
    for (int64_t b0 = cols.begin; b0 < cols.end; b0 += static_cast<int64_t>(kFlatBlock)) {
        const int64_t b1 = std::min(cols.end, b0 + static_cast<int64_t>(kFlatBlock));
        if (!v) {
            j.colx = colx + (b0 - cols.begin);
            j.coly = coly + (b0 - cols.begin);
            flat_row(j, static_cast<size_t>(b1 - b0), block);
        }
        for (int64_t x = b0; x < b1; ++x) {
            const size_t i = static_cast<size_t>(x - cols.begin);
            pixel(row + static_cast<size_t>(x) * 4, x, y, colx[i] + dys, coly[i] + dyc, block,
                  static_cast<size_t>(x - b0));
        }
    }
}

}  // namespace

void set_moving_kernel(RowKernel k) { g_kernel.store(k, std::memory_order_relaxed); }

void Compositor::composite_moving(std::span<const uint8_t> src, std::span<const ZoomWindow> windows,
                                  const ZoomWindow& layout, const OperatorMotion& motion,
                                  const std::optional<CinematicState>& cine,
                                  std::span<uint8_t> out) const {
    if (src.size() != src_w_ * src_h_ * 4 || out.size() != out_w_ * out_h_ * 4 || windows.empty() ||
        windows.size() > detail::kMaxWindows) {
        std::fprintf(stderr, "compositor: moving frame with buffers of the wrong size\n");
        std::abort();
    }
    const MovingPlan plan = plan_moving(*this, src, windows, layout, motion, cine, out);
    // One pass: each row's background and shadow, then the card over it.
    parallel_rows(0, static_cast<int64_t>(out_h_), detail::grain(static_cast<int64_t>(out_w_)),
                  [&](int64_t first, int64_t last) {
                      FlatRow block;
                      for (int64_t y = first; y < last; ++y) plan.row(out.data(), y, block);
                  });
}

}  // namespace velquin::render::compositor
