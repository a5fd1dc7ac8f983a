/*
 * Implements the pointer effects declared in the header. Cursor positions come from bisection over
 * the time-ordered sample track, and raw_cursor_at is also the base that smoothing samples 17
 * times. Ripple, press pulse and idle fade all follow from click times and sample times alone.
 * Ripple and cursor sizes are scaled by magnification, so they grow with the frame's zoom. The
 * only shared state is the weight table, built once on first use.
 */
#include "render/effects/cursor_render.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/draw.hpp"
#include "render/numeric.hpp"

namespace velquin::render::compositor {

// u and v place p within the window. For example, with window.x 0.25 and w 0.5, p.x 0.5 gives u
// 0.5, which lands at rect.x + 0.5 * rect.w.
std::optional<Point> ContentMapping::map(Point p) const {
    const double u = (p.x - window.x) / window.w;
    const double v = (p.y - window.y) / window.h;
    // Without a tilt a little beyond the window is still drawn (the zoomed
    // card shows more than the window); the tilted card shows exactly it.
    const double margin = warp ? 0.0 : 0.2;
    // Written as a negated range test so that a NaN u or v is rejected as well.
    if (!(u >= -margin && u <= 1.0 + margin && v >= -margin && v <= 1.0 + margin)) {
        return std::nullopt;
    }
    Point q{rect.x + u * rect.w, rect.y + v * rect.h};
    // The warp applies before the card transform, and this order matters when both are present.
    if (warp) q = warp->map(q);
    if (transform) q = transform->map(q);
    return q;
}

}  // namespace velquin::render::compositor

namespace velquin::render::cursor_render {
namespace {

using draw::Paint;

constexpr std::array<uint8_t, 3> kDark{16, 16, 20};
constexpr std::array<uint8_t, 3> kWhite{255, 255, 255};

double ms(uint64_t v) { return static_cast<double>(v); }

// The neighbouring samples lo < hi with t in [lo, hi) found by bisection,
// for t at or after the first sample (hi is the last one when t is past it).
std::pair<size_t, size_t> bracket(std::span<const CursorSample> s, double t) {
    // Callers rule out an empty span. With one sample the loop is skipped and both ends are 0.
    size_t lo = 0, hi = s.size() - 1;
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        // This keeps t >= s[lo] while the interval halves, so lo ends at the last sample not after
        // t.
        if (t >= ms(s[mid].t_ms)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return {lo, hi};
}

// Index of the last sample at or before t, for t after the first sample.
size_t sample_index(std::span<const CursorSample> s, double t) {
    const auto [lo, hi] = bracket(s, t);
    // t can reach s[hi] only when hi is the last sample, since otherwise the bisection would have
    // moved lo there.
    return t >= ms(s[hi].t_ms) ? hi : lo;
}

}  // namespace

const SmoothWeights& smooth_weights() {
    // A function-local static, so the table is built once even with concurrent first calls.
    static const SmoothWeights table = [] {
        SmoothWeights t{};
        t.sum = 0.0;
        for (int k = 0; k < 17; ++k) {
            // z steps by a quarter, so sigma is four steps. The centre weight is 1 and the end
            // weights are exp(-2), about 0.135.
            const double z = (static_cast<double>(k) - 8.0) / 4.0;
            t.w[k] = std::exp(-0.5 * (z * z));
            t.sum += t.w[k];
        }
        return t;
    }();
    return table;
}

std::optional<Point> raw_cursor_at(std::span<const CursorSample> s, double t) {
    if (s.empty()) return std::nullopt;
    if (t <= ms(s.front().t_ms)) return Point{s.front().x, s.front().y};
    if (t >= ms(s.back().t_ms)) return Point{s.back().x, s.back().y};
    const auto [lo, hi] = bracket(s, t);
    // Equal times (or a track out of order) never divide by zero.
    int64_t d = static_cast<int64_t>(s[hi].t_ms - s[lo].t_ms);
    if (d == 0) d = 1;
    // For example, lo at 100 ms with x 0.2 and hi at 200 ms with x 0.4, at t 150, give f 0.5 and x
    // 0.3.
    const double f = (t - ms(s[lo].t_ms)) / static_cast<double>(d);
    return Point{s[lo].x + f * (s[hi].x - s[lo].x), s[lo].y + f * (s[hi].y - s[lo].y)};
}

std::optional<Point> smooth_cursor_at(std::span<const CursorSample> samples, double t,
                                      double smoothing) {
    if (samples.empty()) return std::nullopt;
    // A smoothing that is not a number counts as none.
    const double amount = std::isnan(smoothing) ? 0.0 : clamp_f(smoothing, 0.0, 1.0);
    // For example, smoothing 0.5 gives a 160 ms half-window, with samples every 20 ms from t-160
    // to t+160.
    const double w = amount * 320.0;
    if (w < 1.0) return raw_cursor_at(samples, t);
    const SmoothWeights& W = smooth_weights();
    const double step = w / 8.0;
    double sx = 0.0, sy = 0.0;
    for (int i = -8; i <= 8; ++i) {
        // Dereferencing is fine because samples is non-empty. Times past either end take the held
        // end position, so near the ends the average leans toward it.
        const Point p = *raw_cursor_at(samples, t + static_cast<double>(i) * step);
        sx += W.w[i + 8] * p.x;
        sy += W.w[i + 8] * p.y;
    }
    // Dividing by the sum makes the weights total 1, so a still cursor stays exactly in place.
    return Point{sx / W.sum, sy / W.sum};
}

double magnification(const ContentMapping& m, double src_h) {
    // src_h * window.h source pixels fill rect.h output pixels. For example, rect.h 1080, src_h
    // 1080 and window.h 0.5 give 2.
    double mag = m.rect.h / (src_h * m.window.h);
    if (m.transform) mag *= m.transform->scale;
    return mag;
}

namespace {
constexpr double kRippleMs = 500.0;

bool ripple_of(const ClickEvent& c, double t) {
    const double start = ms(c.t_ms);
    return start <= t && t < start + kRippleMs;
}
}  // namespace

bool ripple_at(std::span<const ClickEvent> clicks, double t) {
    return std::any_of(clicks.begin(), clicks.end(), [t](const ClickEvent& c) { return ripple_of(c, t); });
}

void draw_ripples(std::span<uint8_t> frame, size_t width, size_t height, const ContentMapping& m,
                  std::span<const ClickEvent> clicks, double src_w, double src_h, double t) {
    if (clicks.empty()) return;
    // For example, a 1920x1080 source at magnification 1 gives R 59.4 and a ring width of 5.94.
    // The ring never falls below 1.5 px.
    const double R = 0.055 * min_f(src_w, src_h) * magnification(m, src_h);
    const double ring = max_f(0.1 * R, 1.5);
    for (const ClickEvent& c : clicks) {
        if (!ripple_of(c, t)) continue;
        const auto p = m.map({c.x, c.y});
        if (!p) continue;
        const double start = ms(c.t_ms);
        // u runs from 1 at the press to 0 at 500 ms, and both alphas fade with it.
        const double u = 1.0 - (t - start) / kRippleMs;
        // The cubic ease-out grows the radius from 0.2R to R. Halfway through, u is 0.5 and r is
        // 0.9R.
        const double r = R * (0.2 + 0.8 * (1.0 - u * u * u));
        draw::fill_circle(frame, width, height, p->x, p->y, r, Paint{kWhite, 0.18 * u});
        draw::stroke_circle(frame, width, height, p->x, p->y, r, ring, Paint{kWhite, 0.5 * u});
    }
}

double press_scale_at(std::span<const ClickEvent> clicks, double t) {
    double scale = 1.0;
    for (const ClickEvent& c : clicks) {
        const double start = ms(c.t_ms);
        if (!(start <= t && t < start + 350.0)) continue;
        const double p = (t - start) / 350.0;
        // At p 0.25 this adds about 0.24, and at p 0.75 it subtracts about 0.07. Overlapping
        // presses add up, and the floor of 0.6 below limits the dip.
        scale += 0.45 * std::exp(-2.5 * p) * std::sin(2.0 * M_PI * p);
    }
    return max_f(scale, 0.6);
}

double idle_alpha_at(std::span<const CursorSample> s, std::span<const ClickEvent> clicks,
                     double t) {
    if (s.empty() || t <= ms(s.front().t_ms)) return 1.0;
    // at is the last sample at or before t, and the loop walks back to the most recent step where
    // the position changed. A track that never moves keeps the first sample's time.
    const size_t at = sample_index(s, t);
    double last = ms(s.front().t_ms);
    for (size_t i = at; i >= 1; --i) {
        if (std::fabs(s[i].x - s[i - 1].x) > 1e-4 || std::fabs(s[i].y - s[i - 1].y) > 1e-4) {
            last = ms(s[i].t_ms);
            break;
        }
    }
    for (const ClickEvent& c : clicks) {
        if (ms(c.t_ms) <= t) last = max_f(last, ms(c.t_ms));
        // Releases reset the timer as well as presses, so a long drag keeps the cursor visible.
        if (c.end_t_ms && ms(*c.end_t_ms) <= t) last = max_f(last, ms(*c.end_t_ms));
    }
    // For example, 2300 ms since the last activity gives 1 - 300/600 = 0.5. At 2000 ms or less the
    // result clamps to 1, and at 2600 ms or more it is 0.
    return clamp_f(1.0 - (t - last - 2000.0) / 600.0, 0.0, 1.0);
}

double cursor_size(const ContentMapping& m, double src_w, double src_h, double f) {
    return 0.042 * min_f(src_w, src_h) * f * magnification(m, src_h);
}

void draw_cursor(std::span<uint8_t> frame, size_t width, size_t height, const ContentMapping& m,
                 CursorTheme theme, double src_w, double src_h, Point pos, double size_factor,
                 double a) {
    // The negated test also skips a NaN opacity.
    if (!(a > 0.0)) return;
    const auto p = m.map(pos);
    if (!p) return;
    const double s = cursor_size(m, src_w, src_h, size_factor);
    // Cursors smaller than 3 output pixels, or of NaN size, are not drawn.
    if (!(s >= 3.0)) return;
    switch (theme) {
        case CursorTheme::Arrow:
        case CursorTheme::ArrowLight: {
            // The outline is in units of s, with the tip at the origin, so the tip sits on the
            // mapped point.
            static constexpr std::array<Point, 7> kShape{{{0.0, 0.0},
                                                          {0.0, 0.836},
                                                          {0.196, 0.655},
                                                          {0.304, 0.924},
                                                          {0.413, 0.88},
                                                          {0.302, 0.612},
                                                          {0.572, 0.612}}};
            const bool light = theme == CursorTheme::ArrowLight;
            const auto body = light ? kWhite : kDark;
            const auto outline = light ? kDark : kWhite;
            const double o = max_f(0.045 * s, 1.0);
            // The eight shifted copies, drawn in the outline colour, form a border about o pixels
            // wide. The unshifted body has to come last so that it covers them.
            const std::array<Point, 9> shifts{{{-o, 0.0},
                                               {o, 0.0},
                                               {0.0, -o},
                                               {0.0, o},
                                               {-o, -o},
                                               {o, -o},
                                               {-o, o},
                                               {o, o},
                                               {0.0, 0.0}}};
            std::array<Point, 7> pts;
            for (size_t pass = 0; pass < shifts.size(); ++pass) {
                for (size_t i = 0; i < kShape.size(); ++i) {
                    pts[i] = {p->x + kShape[i].x * s + shifts[pass].x,
                              p->y + kShape[i].y * s + shifts[pass].y};
                }
                const bool last = pass + 1 == shifts.size();
                draw::fill_polygon(frame, width, height, pts,
                                   last ? Paint{body, a} : Paint{outline, 0.9 * a});
            }
            break;
        }
        case CursorTheme::Dot: {
            // The dot is a filled dark disc with a white stroke on its edge.
            const double r = 0.3 * s;
            draw::fill_circle(frame, width, height, p->x, p->y, r, Paint{kDark, a});
            draw::stroke_circle(frame, width, height, p->x, p->y, r, max_f(0.128 * s, 1.0),
                                Paint{kWhite, 0.9 * a});
            break;
        }
        case CursorTheme::Ring: {
            // The wide dark stroke goes down first, so the narrower white stroke shows inside it
            // as a dark-edged ring.
            const double r = 0.36 * s;
            draw::stroke_circle(frame, width, height, p->x, p->y, r, max_f(0.304 * s, 1.5),
                                Paint{kDark, 0.85 * a});
            draw::stroke_circle(frame, width, height, p->x, p->y, r, max_f(0.16 * s, 1.0),
                                Paint{kWhite, 0.95 * a});
            break;
        }
    }
}

}  // namespace velquin::render::cursor_render
