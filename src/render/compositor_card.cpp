// The card's drop shadow (baked as a mask, or drawn for a magnified or
// moved card), its window chrome and its coverage mask.
#include <algorithm>
#include <cmath>

#include "render/compositor.hpp"
#include "render/compositor_detail.hpp"
#include "render/draw.hpp"

namespace velquin::render::compositor {

using detail::Range;
using detail::ShadowModel;

double card_coverage(double dx, double dy, double hw, double hh, double r) {
    return detail::coverage(dx, dy, hw, hh, r);
}

std::optional<ShadowMask> bake_shadow_mask(size_t out_w, size_t out_h, const CardLayout& card,
                                           double shadow) {
    const double min_side = static_cast<double>(std::min(out_w, out_h));
    const auto model = ShadowModel::make(card, shadow, min_side, 1.0);
    if (!model) return std::nullopt;
    const Range cols = model->cols(out_w);
    const Range rows = model->rows(out_h);
    if (cols.empty() || rows.empty()) return std::nullopt;
    ShadowMask sm;
    sm.x0 = static_cast<size_t>(cols.begin);
    sm.y0 = static_cast<size_t>(rows.begin);
    sm.cols = static_cast<size_t>(cols.size());
    sm.rows = static_cast<size_t>(rows.size());
    sm.mask.assign(sm.cols * sm.rows, 0.0);
    const ShadowModel& m = *model;
    parallel_rows(0, rows.size(), detail::grain(cols.size()), [&](int64_t first, int64_t last) {
        for (int64_t r = first; r < last; ++r) {
            const double py = static_cast<double>(rows.begin + r) + 0.5;
            double* out = sm.mask.data() + static_cast<size_t>(r) * sm.cols;
            for (size_t c = 0; c < sm.cols; ++c) {
                out[c] = m.alpha(static_cast<double>(sm.x0 + c) + 0.5, py);
            }
        }
    });
    return sm;
}

void ShadowMask::apply(std::span<uint8_t> frame, size_t stride) const {
    if (cols == 0 || rows == 0) return;
    // The largest value is the darkening under the card, shared by most
    // entries.
    const double inside_value = *std::max_element(mask.begin(), mask.end());
    const detail::DarkenTable inside(inside_value);
    parallel_rows(0, static_cast<int64_t>(rows), detail::grain(static_cast<int64_t>(cols)),
                  [&](int64_t first, int64_t last) {
                      for (int64_t r = first; r < last; ++r) {
                          const double* m = mask.data() + static_cast<size_t>(r) * cols;
                          uint8_t* row =
                              frame.data() + ((y0 + static_cast<size_t>(r)) * stride + x0) * 4;
                          for (size_t c = 0; c < cols; ++c) {
                              if (m[c] == 0.0) continue;
                              if (m[c] == inside_value) {
                                  // Values equal to the maximum go through the 256-entry table,
                                  // and the rest are scaled pixel by pixel. Both paths round
                                  // `channel * (1 - a)` through to_channel, so they give the same
                                  // bytes. The split therefore only saves work and does not depend
                                  // on full() actually occurring.
                                  inside.apply(row + c * 4);
                              } else {
                                  detail::darken_pixel(row + c * 4, m[c]);
                              }
                          }
                      }
                  });
}

// Draws the shadow of a magnified card directly into an RGBA frame `out_w` pixels wide. The
// magnification `card.content_w / base_content_w` scales the blur width: content 1600 wide over a
// base of 800 doubles it. With `SkipInterior::Yes`, pixels that the opaque card will paint over
// are left undrawn.
void apply_shadow_zoomed(std::span<uint8_t> frame, size_t out_w, size_t out_h,
                         const CardLayout& card, SkipInterior skip, double base_content_w,
                         double shadow) {
    const auto sh = detail::zoomed_shadow(out_w, out_h, card, skip, base_content_w, shadow);
    if (!sh) return;
    parallel_rows(sh->rows.begin, sh->rows.end, detail::grain(sh->cols.size()),
                  [&](int64_t first, int64_t last) {
                      for (int64_t y = first; y < last; ++y) {
                          sh->row(frame.data() + static_cast<size_t>(y) * out_w * 4, y);
                      }
                  });
}

namespace detail {

std::optional<ZoomedShadow> zoomed_shadow(size_t out_w, size_t out_h, const CardLayout& card,
                                          SkipInterior skip, double base_content_w, double shadow) {
    const double min_side = static_cast<double>(std::min(out_w, out_h));
    const auto model = ShadowModel::make(card, shadow, min_side, card.content_w / base_content_w);
    if (!model) return std::nullopt;
    ZoomedShadow sh{*model, model->cols(out_w),        model->rows(out_h), {},
                    {},     DarkenTable(model->full()), {}};
    if (sh.cols.empty() || sh.rows.empty()) return std::nullopt;
    // beyond_x falls and then rises across the columns: its columns at or
    // below 0 are one run.
    if (sh.model.r >= 0.0) {
        // beyond_x is `|px - cx|` minus a constant, so it falls and then rises across the columns.
        // Trimming columns that fail the test from each end therefore leaves exactly the run at or
        // below 0. The run is empty when no column centre lies inside the inner box.
        int64_t a = sh.cols.begin, b = sh.cols.end;
        const auto in = [&](int64_t x) { return sh.model.beyond_x(static_cast<double>(x) + 0.5) <= 0.0; };
        while (a < b && !in(a)) ++a;
        while (b > a && !in(b - 1)) --b;
        sh.inner_cols = {a, b};
    }
    // A radius between 0 and 0.5 leaves the card's interior partly
    // transparent, so the shadow under it must stay.
    if (skip == SkipInterior::Yes && !(card.radius > 0.0 && card.radius < 0.5)) {
        // The card is inset by its radius plus one pixel on every side, which keeps the skipped
        // block clear of the rounded corners and the antialiased edge. Example: x = 100.3, w =
        // 200, radius 8 gives k = 9 and columns [ceil(109.3), floor(291.3)) = [110, 291).
        const double k = max_f(card.radius, 0.0) + 1.0;
        const Range sc{std::max<int64_t>(sat_i64(std::ceil(card.x + k)), 0),
                       std::min<int64_t>(sat_i64(std::floor(card.x + card.w - k)),
                                         static_cast<int64_t>(out_w))};
        const Range sr{std::max<int64_t>(sat_i64(std::ceil(card.y + k)), 0),
                       std::min<int64_t>(sat_i64(std::floor(card.y + card.h - k)),
                                         static_cast<int64_t>(out_h))};
        // Both ranges stay empty unless both axes have room. An empty range makes span skip
        // nothing.
        if (!sc.empty() && !sr.empty()) {
            sh.skip_cols = sc;
            sh.skip_rows = sr;
        }
    }
    return sh;
}

void ZoomedShadow::row(uint8_t* frame_row, int64_t y) const { span(frame_row, y, cols.begin, cols.end); }

void ZoomedShadow::span(uint8_t* frame_row, int64_t y, int64_t from, int64_t to) const {
    // Rows outside the shadow's box are left untouched, so callers may pass any row.
    if (y < rows.begin || y >= rows.end) return;
    const double py = static_cast<double>(y) + 0.5;
    const bool in_skip = skip_rows.begin <= y && y < skip_rows.end;
    const int64_t end = std::min(to, cols.end);
    // When the row's centre lies within the inner box vertically, every column of inner_cols gets
    // full(). Those columns are darkened through the table without computing alpha.
    const bool inner_row = !inner_cols.empty() && model.beyond_y(py) <= 0.0;
    for (int64_t x = std::max(from, cols.begin); x < end; ++x) {
        if (inner_row && x >= inner_cols.begin && x < inner_cols.end &&
            !(in_skip && x >= skip_cols.begin && x < skip_cols.end)) {
            // The run stops at the first of three points: the end of the requested span, the end
            // of the inner run, or the start of the skipped block on this row. Example: inner
            // [100, 300) and skip [120, 280) darken 100..119 here. The skip branch then jumps x to
            // 279, and the next pass runs from 280 to 300.
            const int64_t stop = std::min({end, inner_cols.end, in_skip && x < skip_cols.begin ? skip_cols.begin : end});
            for (; x < stop; ++x) inside.apply(frame_row + static_cast<size_t>(x) * 4);
            // Steps back one so the loop's `++x` lands on `stop`.
            --x;
            continue;
        }
        if (in_skip && x >= skip_cols.begin && x < skip_cols.end) {
            // Set one short of skip_cols.end so the loop's increment resumes at the first column
            // after the block.
            x = skip_cols.end - 1;
            continue;
        }
        // Outside the inner run, alpha is worked out per pixel, at the pixel centre.
        model.apply(frame_row + static_cast<size_t>(x) * 4, static_cast<double>(x) + 0.5, py,
                    inside);
    }
}

// Each box column except those in `skip` maps back through unmap into the card's untransformed
// geometry. The shadow model is evaluated there.
void TransformedShadow::row(uint8_t* frame_row, int64_t y, Range skip) const {
    if (y < rows.begin || y >= rows.end) return;
    const double py = static_cast<double>(y) + 0.5;
    for (int64_t x = cols.begin; x < cols.end; ++x) {
        if (x >= skip.begin && x < skip.end) {
            x = skip.end - 1;
            continue;
        }
        const Point q = unmap(static_cast<double>(x) + 0.5, py);
        model.apply(frame_row + static_cast<size_t>(x) * 4, q.x, q.y, inside);
    }
}

std::optional<TransformedShadow> transformed_shadow(size_t out_w, size_t out_h,
                                                    const CardLayout& card, const CardTransform& t,
                                                    double base_content_w, double shadow) {
    const double min_side = static_cast<double>(std::min(out_w, out_h));
    const auto model = ShadowModel::make(card, shadow, min_side, card.content_w / base_content_w);
    if (!model) return std::nullopt;
    const ShadowModel& m = *model;
    // The shadow reaches b beyond the rectangle shifted down by o, and its rounded corners stay
    // within that area. The box of these four corners after t.map is the area to scan.
    const Point corners[4] = {{card.x - m.b, card.y + m.o - m.b},
                              {card.x + card.w + m.b, card.y + m.o - m.b},
                              {card.x - m.b, card.y + m.o + card.h + m.b},
                              {card.x + card.w + m.b, card.y + m.o + card.h + m.b}};
    double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
    for (const Point& c : corners) {
        const Point q = t.map(c);
        min_x = min_f(min_x, q.x);
        max_x = max_f(max_x, q.x);
        min_y = min_f(min_y, q.y);
        max_y = max_f(max_y, q.y);
    }
    // One pixel of margin on each side, clamped to [0, limit]. Example: lo = -3.2 gives
    // floor(-4.2) = -5, which clamps to 0.
    const auto clamp_axis = [](double lo, double hi, size_t limit) {
        const int64_t l = static_cast<int64_t>(limit);
        return Range{std::clamp<int64_t>(sat_i64(std::floor(lo - 1.0)), 0, l),
                     std::clamp<int64_t>(sat_i64(std::ceil(hi + 1.0)), 0, l)};
    };
    // k = max(scale, kEps), so unmap never divides by zero even for a card scaled to nothing.
    TransformedShadow sh{m,
                         clamp_axis(min_x, max_x, out_w),
                         clamp_axis(min_y, max_y, out_h),
                         t,
                         max_f(t.scale, kEps),
                         DarkenTable(m.full())};
    if (sh.cols.empty() || sh.rows.empty()) return std::nullopt;
    return sh;
}

}  // namespace detail

// Draws the transformed card's shadow into an RGBA frame `out_w` pixels wide. The empty skip range
// makes every column of the box take part.
void apply_shadow_transformed(std::span<uint8_t> frame, size_t out_w, size_t out_h,
                              const CardLayout& card, const CardTransform& t, double base_content_w,
                              double shadow) {
    const auto sh = detail::transformed_shadow(out_w, out_h, card, t, base_content_w, shadow);
    if (!sh) return;
    parallel_rows(sh->rows.begin, sh->rows.end, detail::grain(sh->cols.size()),
                  [&](int64_t first, int64_t last) {
                      for (int64_t y = first; y < last; ++y) {
                          // Each worker writes only its own rows, so no two threads touch the same
                          // pixel.
                          sh->row(frame.data() + static_cast<size_t>(y) * out_w * 4, y, {});
                      }
                  });
}

std::optional<ChromeGeometry> chrome_geometry(const CardLayout& card, FrameStyle style) {
    // `!(chrome_h > 0)` also rejects NaN.
    if (style == FrameStyle::None || !(card.chrome_h > 0.0)) return std::nullopt;
    const double ch = card.chrome_h;
    ChromeGeometry g;
    g.bar = {card.x, card.y, card.w, ch};
    g.mid_y = card.y + 0.5 * ch;
    // The geometry scales with the bar height. With chrome_h = 40, the lights have radius 6.4, are
    // centred at x + 22, x + 44 and x + 66, and sit at y + 20.
    const double light_r = 0.16 * ch;
    g.lights = {Disc{{card.x + 0.55 * ch, g.mid_y}, light_r},
                Disc{{card.x + 1.1 * ch, g.mid_y}, light_r},
                Disc{{card.x + 1.65 * ch, g.mid_y}, light_r}};
    g.pill_radius = 0.25 * ch;
    if (style == FrameStyle::Browser) {
        const double left = card.x + 2.4 * ch;
        const double width = (card.x + card.w - 0.6 * ch) - left;
        const double height = 0.5 * ch;
        // The pill spans from x + 2.4 ch to x + w - 0.6 ch and is kept only if wider than tall.
        // With ch = 40 and w = 200, it is 80 by 20. With w = 110 its width is -10, so there is no
        // pill.
        if (width > height) g.pill = Rect{left, g.mid_y - 0.25 * ch, width, height};
    }
    return g;
}

// Blends the bar colour over the card's top strip and then sets alpha to 255. The blend is
// weighted by the card's coverage, which rounds the top corners, and by the bar's fractional
// bottom row. The lights and the optional pill are then drawn over the bar.
void bake_chrome(std::span<uint8_t> frame, size_t out_w, size_t out_h, const CardLayout& card,
                 FrameStyle style) {
    const auto g = chrome_geometry(card, style);
    if (!g) return;
    const Range rows = detail::pixel_range(g->bar.y, g->bar.y + g->bar.h, out_h);
    const Range cols = detail::pixel_range(g->bar.x, g->bar.x + g->bar.w, out_w);
    const double hw = card.w / 2.0, hh = card.h / 2.0;
    const double ccx = card.x + hw, ccy = card.y + hh;
    if (!rows.empty() && !cols.empty()) {
        parallel_box(
            rows.begin, rows.end, cols.size(), detail::kChunkPixels, [&](int64_t first, int64_t last) {
                for (int64_t y = first; y < last; ++y) {
                    const double row_f = static_cast<double>(y);
                    const double dy = std::fabs(row_f + 0.5 - ccy);
                    // This is the share of the pixel row above the bar's bottom edge. With the
                    // bottom at 40.3, row 40 gets 0.3 and row 39 gets 1.
                    const double bottom = clamp_f(g->bar.y + g->bar.h - row_f, 0.0, 1.0);
                    for (int64_t x = cols.begin; x < cols.end; ++x) {
                        const size_t off =
                            (static_cast<size_t>(y) * out_w + static_cast<size_t>(x)) * 4;
                        // Stops the row once a pixel would run past the end of `frame`.
                        if (off + 3 >= frame.size()) break;
                        const double dx = std::fabs(static_cast<double>(x) + 0.5 - ccx);
                        const double c = detail::coverage(dx, dy, hw, hh, card.radius);
                        const double wgt = clamp_f(min_f(c, bottom), 0.0, 1.0);
                        if (!(wgt > 0.0)) continue;
                        uint8_t* p = frame.data() + off;
                        for (int i = 0; i < 3; ++i) {
                            const double v = p[i];
                            p[i] = to_channel(
                                v + (static_cast<double>(kChromeBar[static_cast<size_t>(i)]) - v) * wgt);
                        }
                        p[3] = 255;
                    }
                }
            });
    }
    for (size_t k = 0; k < 3; ++k) {
        const Disc& d = g->lights[k];
        draw::fill_circle(frame, out_w, out_h, d.centre.x, d.centre.y, d.r, {kChromeLights[k], 1.0});
    }
    if (g->pill) {
        draw::fill_round_rect(frame, out_w, out_h, g->pill->x, g->pill->y, g->pill->w, g->pill->h,
                              g->pill_radius, {kChromePill, 1.0});
    }
}

// For each row of content rows, builds the run [start, end) of fully covered columns, plus the
// partially covered columns and their coverage in left-to-right order. The columns come from
// card.x over content_w, while coverage uses the card's full rectangle and radius.
CardMask build_card_mask(const CardLayout& card, size_t out_w, size_t out_h) {
    CardMask mask;
    const Range rows = detail::pixel_range(card.content_y, card.content_y + card.content_h, out_h);
    if (rows.empty()) return mask;
    mask.y0 = static_cast<size_t>(rows.begin);
    const Range cols = detail::pixel_range(card.x, card.x + card.content_w, out_w);
    // This is where an empty row's run sits: start == end == floor(card.x), clamped at 0.
    const size_t x_start = static_cast<size_t>(std::max<int64_t>(sat_i64(std::floor(card.x)), 0));
    const double hw = card.w / 2.0, hh = card.h / 2.0;
    const double ccx = card.x + hw, ccy = card.y + hh;
    mask.rows.resize(static_cast<size_t>(rows.size()));
    for (int64_t y = rows.begin; y < rows.end; ++y) {
        CardRow& row = mask.rows[static_cast<size_t>(y - rows.begin)];
        row.start = row.end = x_start;
        if (cols.empty()) continue;
        const double dy = std::fabs(static_cast<double>(y) + 0.5 - ccy);
        // A row whose pixel centre lies outside the card vertically has zero coverage everywhere,
        // so it keeps its empty run and has no edges.
        if (hh - dy < 0.0) continue;
        bool any_full = false;
        for (int64_t x = cols.begin; x < cols.end; ++x) {
            const double dx = std::fabs(static_cast<double>(x) + 0.5 - ccx);
            const double c = detail::coverage(dx, dy, hw, hh, card.radius);
            if (c >= 1.0) {
                // start is set only at the first full column, and end moves to one past each later
                // full column.
                if (!any_full) row.start = static_cast<size_t>(x);
                row.end = static_cast<size_t>(x) + 1;
                any_full = true;
            } else if (c > 0.0) {
                row.edges.emplace_back(static_cast<size_t>(x), c);
            }
        }
    }
    return mask;
}

}  // namespace velquin::render::compositor
