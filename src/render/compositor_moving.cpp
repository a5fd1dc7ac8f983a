// The frame while the camera operator moves the card: the zoomed card is
// (optionally) tilted, then rotated, scaled and shifted, and every output
// pixel is traced back into card space, where the outline, the chrome and
// the content are evaluated with signed distances at the pixel's scale, so
// they stay sharp at any angle.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "render/compositor.hpp"
#include "render/compositor_detail.hpp"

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

}  // namespace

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

    // One pass: each row's background and shadow, then the card over it.
    const size_t row_bytes = out_w_ * 4;
    parallel_rows(
        0, static_cast<int64_t>(out_h_), detail::grain(static_cast<int64_t>(out_w_)),
        [&](int64_t first, int64_t last) {
            for (int64_t y = first; y < last; ++y) {
                uint8_t* row = out.data() + static_cast<size_t>(y) * row_bytes;
                bg.row(out.data(), y);
                const bool in_box = !empty && y >= rows.begin && y < rows.end;
                if (sh) sh->row(row, y, in_box ? cols : Range{});
                if (!in_box) continue;
                const double py = static_cast<double>(y) + 0.5;
                const double dy = (py - t.centre.y) / sigma;
                for (int64_t x = cols.begin; x < cols.end; ++x) {
                    uint8_t* p = row + static_cast<size_t>(x) * 4;
                    const double px = static_cast<double>(x) + 0.5;
                    const double dx = (px - t.centre.x) / sigma;
                    const double cxs = t.pivot.x + dx * t.cos + dy * t.sin;
                    const double cys = t.pivot.y - dx * t.sin + dy * t.cos;
                    // The background's shadow, for a pixel the card does not
                    // paint over completely.
                    const auto shadowed = [&] {
                        if (sh && sh->covers(x, y)) sh->model.apply(p, cxs, cys, sh->inside);
                    };
                    double xc = cxs, yc = cys, s = t.scale;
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
                    }
                    const double sp = max_f(s, kEps);
                    const double delta =
                        rounded_distance(std::fabs(xc - ccx), std::fabs(yc - ccy), hw, hh, radius);
                    const double cc = clamp_f(0.5 - delta * sp, 0.0, 1.0);
                    if (!(cc > 0.0)) {
                        shadowed();
                        continue;
                    }

                    // The weights of the chrome's parts and of the content.
                    double w_bar = 0.0, w_light[3] = {0.0, 0.0, 0.0}, w_pill = 0.0;
                    if (chrome) {
                        w_bar = min_f(cc, clamp_f((r.y + ch - yc) * s + 0.5, 0.0, 1.0));
                        // A disc or pill more than a pixel (at the pixel's
                        // scale) above or below its extent has no weight here.
                        if (!((std::fabs(yc - light_y) - light_reach) * s >= 1.0)) {
                            for (int i = 0; i < 3; ++i) {
                                const double ddx = xc - lights[i].x, ddy = yc - lights[i].y;
                                const double dist = std::sqrt(ddx * ddx + ddy * ddy);
                                w_light[i] =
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
                    double w_content = clamp_f((xc - r.content_x) * sp + 0.5, 0.0, 1.0);
                    w_content = min_f(
                        w_content, clamp_f((r.content_x + r.content_w - xc) * sp + 0.5, 0.0, 1.0));
                    w_content = min_f(w_content, clamp_f((yc - r.content_y) * sp + 0.5, 0.0, 1.0));
                    w_content = min_f(
                        w_content, clamp_f((r.content_y + r.content_h - yc) * sp + 0.5, 0.0, 1.0));
                    w_content = min_f(w_content, cc);

                    if (!(w_bar >= 1.0 || w_light[0] >= 1.0 || w_light[1] >= 1.0 ||
                          w_light[2] >= 1.0 || w_pill >= 1.0 || w_content >= 1.0)) {
                        shadowed();
                    }
                    if (chrome) {
                        detail::blend(p, {38, 38, 46}, w_bar);
                        for (int i = 0; i < 3; ++i) detail::blend(p, light_rgb[i], w_light[i]);
                        detail::blend(p, {58, 58, 68}, w_pill);
                    }
                    if (!(w_content > 0.0)) continue;
                    const double ux = (xc - card_.content_x) / card_.content_w;
                    const double uy = (yc - card_.content_y) / card_.content_h;
                    detail::blend(p, detail::sample_at(src.data(), src_w_, src_h_, windows, ux, uy),
                                  w_content);
                }
            }
        });
}

}  // namespace velquin::render::compositor
