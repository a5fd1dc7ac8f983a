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
    const CardLayout r = zoomed_card(layout, outer_window(layout));
    const CardTransform t = card_transform(motion);

    const detail::BackgroundRows bg =
        detail::background_rows(*this, src, layout, cine ? &*cine : nullptr, out);
    // The transformed shadow. Inside the card's box it is applied pixel by
    // pixel below, and only where the card lets the background show: a
    // pixel that the card paints with full weight would lose it anyway.
    const auto sh = detail::transformed_shadow(out_w_, out_h_, r, t, card_.content_w, shadow_);

    // The card-space box of the (tilted) card.
    std::optional<detail::Warp> v;
    double bx0 = r.x, bx1 = r.x + r.w, by0 = r.y, by1 = r.y + r.h;
    if (cine) {
        v = detail::Warp::make(*cine, r, card_.w);
        const double f_left = v->f_at(r.x);
        const double f_right = v->f_at(r.x + r.w);
        const double xl = (r.x - v->cx) * v->cos * f_left + v->cx;
        const double xr = (r.x + r.w - v->cx) * v->cos * f_right + v->cx;
        bx0 = min_f(xl, xr);
        bx1 = max_f(xl, xr);
        const double f_max = max_f(f_left, f_right), f_min = min_f(f_left, f_right);
        const double ft = r.y < v->cy ? f_max : f_min;
        const double fb = r.y + r.h > v->cy ? f_max : f_min;
        by0 = (r.y - v->cy) * ft + v->cy;
        by1 = (r.y + r.h - v->cy) * fb + v->cy;
    }

    // Its output box through the transform, plus 2 pixels.
    double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
    for (const Point c : {Point{bx0, by0}, Point{bx1, by0}, Point{bx0, by1}, Point{bx1, by1}}) {
        const Point q = t.map(c);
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
    const Range cols = axis(min_x, max_x, out_w_);
    const Range rows = axis(min_y, max_y, out_h_);
    const bool empty = cols.empty() || rows.empty();

    const double sigma = max_f(t.scale, kEps);
    const double hw = r.w / 2.0, hh = r.h / 2.0;
    const double ccx = r.x + hw, ccy = r.y + hh;
    const double radius = min_f(min_f(r.radius, hw), hh);
    const double ch = r.chrome_h;
    const bool chrome = frame_style_ != FrameStyle::None && ch > 0.0;
    const double light_r = 0.16 * ch;
    const double light_y = r.y + 0.5 * ch;
    const Point lights[3] = {
        {r.x + 0.55 * ch, light_y}, {r.x + 1.1 * ch, light_y}, {r.x + 1.65 * ch, light_y}};
    const Rgb light_rgb[3] = {{255, 95, 87}, {254, 188, 46}, {40, 200, 64}};
    const double pill_h = 0.5 * ch;
    const double pill_w = (r.x + r.w - 0.6 * ch) - (r.x + 2.4 * ch);
    const bool pill = chrome && frame_style_ == FrameStyle::Browser && pill_w > pill_h;
    const double pill_cx = r.x + 2.4 * ch + pill_w / 2.0;
    const double pill_cy = r.y + 0.5 * ch;
    const double pill_r = min_f(pill_h / 2.0, pill_w / 2.0);
    const double kd = v ? v->k * v->d : 0.0;

    // Beyond these distances from the bar's row the lights and the pill
    // have no weight (checked against the pixel's scale below).
    const double light_reach = light_r;
    const double pill_reach = pill_h / 2.0;

    // Per column: the pivot's offset terms of the inverse transform (dx is
    // the same for every row).
    std::vector<double>& colx = detail::scratch().warp_cols;
    colx.resize(2 * static_cast<size_t>(std::max<int64_t>(cols.size(), 0)));
    double* const coly = colx.data() + (colx.size() / 2);
    for (int64_t x = cols.begin; x < cols.end; ++x) {
        const double px = static_cast<double>(x) + 0.5;
        const double dx = (px - t.centre.x) / sigma;
        const size_t i = static_cast<size_t>(x - cols.begin);
        colx[i] = t.pivot.x + dx * t.cos;
        coly[i] = t.pivot.y - dx * t.sin;
    }

    FlatJob flat;
    flat.colx = colx.data();
    flat.coly = coly;
    flat.ccx = ccx;
    flat.ccy = ccy;
    flat.hw = hw;
    flat.hh = hh;
    flat.radius = radius;
    flat.sp = max_f(t.scale, kEps);
    flat.cx0 = r.content_x;
    flat.cx1 = r.content_x + r.content_w;
    flat.cy0 = r.content_y;
    flat.cy1 = r.content_y + r.content_h;
    flat.ucx = card_.content_x;
    flat.ucw = card_.content_w;
    flat.ucy = card_.content_y;
    flat.uch = card_.content_h;
    flat.windows = windows.data();
    flat.n = windows.size();
    flat.src_w = src_w_;
    flat.src_h = src_h_;
    flat.src = src.data();
    const FlatFn flat_row = pick_flat();

    // One pass: each row's background and shadow, then the card over it.
    const size_t row_bytes = out_w_ * 4;
    parallel_rows(
        0, static_cast<int64_t>(out_h_), detail::grain(static_cast<int64_t>(out_w_)),
        [&](int64_t first, int64_t last) {
            FlatRow plan;
            for (int64_t y = first; y < last; ++y) {
                uint8_t* row = out.data() + static_cast<size_t>(y) * row_bytes;
                bg.row(out.data(), y);
                const bool in_box = !empty && y >= rows.begin && y < rows.end;
                if (sh) sh->row(row, y, in_box ? cols : Range{});
                if (!in_box) continue;
                const double py = static_cast<double>(y) + 0.5;
                const double dy = (py - t.centre.y) / sigma;
                const double dys = dy * t.sin, dyc = dy * t.cos;
                FlatJob j = flat;
                j.dys = dys;
                j.dyc = dyc;
                for (int64_t b0 = cols.begin; b0 < cols.end; b0 += static_cast<int64_t>(kFlatBlock)) {
                    const int64_t b1 = std::min(cols.end, b0 + static_cast<int64_t>(kFlatBlock));
                    if (!v) {
                        j.colx = colx.data() + (b0 - cols.begin);
                        j.coly = coly + (b0 - cols.begin);
                        flat_row(j, static_cast<size_t>(b1 - b0), plan);
                    }
                    for (int64_t x = b0; x < b1; ++x) {
                        uint8_t* p = row + static_cast<size_t>(x) * 4;
                        const size_t i = static_cast<size_t>(x - cols.begin);
                        const size_t bi = static_cast<size_t>(x - b0);
                        const double cxs = colx[i] + dys;
                        const double cys = coly[i] + dyc;
                        // The background's shadow, for a pixel the card does not
                        // paint over completely.
                        const auto shadowed = [&] {
                            if (sh && sh->covers(x, y)) sh->model.apply(p, cxs, cys, sh->inside);
                        };
                        double xc = cxs, yc = cys, s = t.scale;
                        double cc, w_content;
                        if (v) {
                            const double xo = cxs - v->cx;
                            const double den = kd * v->cos - xo * v->sin;
                            // At or beyond the vanishing line no point of the card
                            // shows.
                            if (!(den > 0.0)) {
                                shadowed();
                                continue;
                            }
                            xc = v->cx + v->d * xo / den;
                            const double f = kd / ((xc - v->cx) * v->sin + v->d);
                            yc = (cys - v->cy) / f + v->cy;
                            s = t.scale * std::fabs(f);
                            const double sp = max_f(s, kEps);
                            const double delta = rounded_distance(std::fabs(xc - ccx),
                                                                  std::fabs(yc - ccy), hw, hh, radius);
                            cc = clamp_f(0.5 - delta * sp, 0.0, 1.0);
                            if (!(cc > 0.0)) {
                                shadowed();
                                continue;
                            }
                            w_content = clamp_f((xc - r.content_x) * sp + 0.5, 0.0, 1.0);
                            w_content = min_f(w_content,
                                              clamp_f((r.content_x + r.content_w - xc) * sp + 0.5, 0.0, 1.0));
                            w_content =
                                min_f(w_content, clamp_f((yc - r.content_y) * sp + 0.5, 0.0, 1.0));
                            w_content = min_f(w_content,
                                              clamp_f((r.content_y + r.content_h - yc) * sp + 0.5, 0.0, 1.0));
                            w_content = min_f(w_content, cc);
                        } else {
                            cc = plan.cc[bi];
                            if (!(cc > 0.0)) {
                                shadowed();
                                continue;
                            }
                            w_content = plan.wc[bi];
                        }
                        // Content at full weight paints over whatever the
                        // shadow and the chrome would have left here.
                        if (w_content >= 1.0) {
                            const Rgb c = v ? detail::sample_at(src.data(), src_w_, src_h_, windows,
                                                                (xc - card_.content_x) / card_.content_w,
                                                                (yc - card_.content_y) / card_.content_h)
                                            : plan.content[bi];
                            p[0] = c[0];
                            p[1] = c[1];
                            p[2] = c[2];
                            p[3] = 255;
                            continue;
                        }
                        const double sp = max_f(s, kEps);

                        // The weights of the chrome's parts.
                        double w_bar = 0.0, w_light[3] = {0.0, 0.0, 0.0}, w_pill = 0.0;
                        if (chrome) {
                            w_bar = min_f(cc, clamp_f((r.y + ch - yc) * s + 0.5, 0.0, 1.0));
                            // A disc or pill more than a pixel (at the pixel's
                            // scale) above or below its extent has no weight here.
                            if (!((std::fabs(yc - light_y) - light_reach) * s >= 1.0)) {
                                for (int k = 0; k < 3; ++k) {
                                    const double ddx = xc - lights[k].x, ddy = yc - lights[k].y;
                                    const double dist = std::sqrt(ddx * ddx + ddy * ddy);
                                    w_light[k] =
                                        min_f(clamp_f((light_r - dist) * s + 0.5, 0.0, 1.0), cc);
                                }
                            }
                            if (pill && !((std::fabs(yc - pill_cy) - pill_reach) * sp >= 1.0)) {
                                const double dp =
                                    rounded_distance(std::fabs(xc - pill_cx), std::fabs(yc - pill_cy),
                                                     pill_w / 2.0, pill_h / 2.0, pill_r);
                                w_pill = min_f(clamp_f(0.5 - dp * sp, 0.0, 1.0), cc);
                            }
                        }

                        if (!(w_bar >= 1.0 || w_light[0] >= 1.0 || w_light[1] >= 1.0 ||
                              w_light[2] >= 1.0 || w_pill >= 1.0)) {
                            shadowed();
                        }
                        if (chrome) {
                            detail::blend(p, {38, 38, 46}, w_bar);
                            for (int k = 0; k < 3; ++k) detail::blend(p, light_rgb[k], w_light[k]);
                            detail::blend(p, {58, 58, 68}, w_pill);
                        }
                        if (!(w_content > 0.0)) continue;
                        if (!v) {
                            detail::blend(p, plan.content[bi], w_content);
                            continue;
                        }
                        const double ux = (xc - card_.content_x) / card_.content_w;
                        const double uy = (yc - card_.content_y) / card_.content_h;
                        detail::blend(p, detail::sample_at(src.data(), src_w_, src_h_, windows, ux, uy),
                                      w_content);
                    }
                }
            }
        });
}

}  // namespace velquin::render::compositor
