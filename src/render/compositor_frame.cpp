// Painting one output frame: at rest, zoomed (the card magnified so that the
// zoom window fills the content area at rest) and tilted in perspective
// (the zoomed card drawn into a transparent card image, then warped). Each
// path paints the background, the shadow and most of the card in as few
// row passes as the order of the layers allows: a pass that waits for all
// its rows costs the most when the machine is busy.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/frame_memory.hpp"
#include "render/compositor.hpp"
#include "render/compositor_detail.hpp"
#include "render/draw.hpp"

namespace velquin::render::compositor {

using detail::ColumnSampler;
using detail::Range;
using detail::RowTap;

namespace {

// floor() for values well inside the 64-bit integer range, without a
// library call on processors lacking a rounding instruction.
inline double floor_fast(double v) {
    const double t = static_cast<double>(static_cast<int64_t>(v));
    return t > v ? t - 1.0 : t;
}

[[noreturn]] void misuse(const char* what) {
    std::fprintf(stderr, "compositor: %s\n", what);
    std::abort();
}

}  // namespace

namespace detail {

void fade_table(double a, std::vector<uint8_t>& table) {
    const DarkenTable dark(0.4 * a);
    table.resize(256 * 256);
    for (int v = 0; v < 256; ++v) {
        const double dv = v;
        for (int b = 0; b < 256; ++b) {
            table[static_cast<size_t>(v) * 256 + static_cast<size_t>(b)] =
                dark.v[to_channel(dv + (b - dv) * a)];
        }
    }
}

void fade_bytes(const uint8_t* table, const uint8_t* clean, const uint8_t* blurred, uint8_t* out,
                size_t n) {
    for (size_t i = 0; i < n; i += 4) {
        out[i] = table[static_cast<size_t>(clean[i]) * 256 + blurred[i]];
        out[i + 1] = table[static_cast<size_t>(clean[i + 1]) * 256 + blurred[i + 1]];
        out[i + 2] = table[static_cast<size_t>(clean[i + 2]) * 256 + blurred[i + 2]];
        out[i + 3] = clean[i + 3];
    }
}

void BackgroundRows::bytes(uint8_t* out, int64_t y, size_t from, size_t to) const {
    if (from >= to) return;
    const size_t off = static_cast<size_t>(y) * row_bytes;
    uint8_t* p = out + off;
    // The fade needs the clean background: the ambient glow (no copy) is
    // never faded.
    if (fade != nullptr) {
        fade_bytes(fade, copy + off + from, blurred + off + from, p + from, to - from);
        return;
    }
    if (copy != nullptr) std::memcpy(p + from, copy + off + from, to - from);
    if (darken) {
        for (size_t i = from; i < to; i += 4) dark.apply(p + i);
    }
}

void BackgroundRows::span(uint8_t* out, int64_t y, int64_t from, int64_t to) const {
    bytes(out, y, static_cast<size_t>(from) * 4, static_cast<size_t>(to) * 4);
}

void BackgroundRows::row(uint8_t* out, int64_t y, Range covered) const {
    const auto run = [&](size_t from, size_t to) { bytes(out, y, from, to); };
    if (covered.empty()) {
        run(0, row_bytes);
        return;
    }
    run(0, static_cast<size_t>(covered.begin) * 4);
    run(static_cast<size_t>(covered.end) * 4, row_bytes);
}

BackgroundRows background_rows(const Compositor& c, std::span<const uint8_t> src,
                               const ZoomWindow& window, const CinematicState* cine,
                               std::span<uint8_t> out) {
    BackgroundRows bg;
    bg.row_bytes = c.out_w() * 4;
    if (c.ambient()) {
        effects::background::render_ambient_into(
            out, src, c.src_w(), c.src_h(), c.ambient_intensity(), window,
            static_cast<uint32_t>(c.out_w()), static_cast<uint32_t>(c.out_h()), std::nullopt);
    } else {
        if (c.clean_background().size() != out.size()) misuse("background and output sizes differ");
        bg.copy = c.clean_background().data();
    }
    if (cine == nullptr) return bg;
    const double a = cine->amount;
    bg.darken = true;
    bg.dark = DarkenTable(0.4 * a);
    // The ambient glow is never cross-faded; the other styles fade into
    // their blurred copy by the amount when the tilt asks for it. Both
    // steps depend only on the channel values, so they go through tables.
    if (!c.ambient() && cine->blur) {
        // Most frames of a tilt share their amount: their faded background
        // is made once and copied like the clean one.
        if ((bg.faded = c.faded_background(a))) {
            bg.copy = bg.faded->data();
            bg.darken = false;
            return bg;
        }
        bg.blurred = c.blurred_background().data();
        std::vector<uint8_t>& table = scratch().blend_table;
        fade_table(a, table);
        bg.fade = table.data();
    }
    return bg;
}

}  // namespace detail

void Compositor::composite_cine(std::span<const uint8_t> src, std::span<const ZoomWindow> windows,
                                const OperatorMotion& motion,
                                const std::optional<CinematicState>& cine,
                                std::span<uint8_t> out) const {
    if (src.size() != src_w_ * src_h_ * 4) misuse("source frame has the wrong size");
    if (out.size() != out_w_ * out_h_ * 4) misuse("output frame has the wrong size");
    if (windows.empty() || windows.size() > detail::kMaxWindows) misuse("one to three windows");
    const ZoomWindow& w = windows[windows.size() / 2];
    if (!motion.is_identity()) {
        composite_moving(src, windows, w, motion, cine, out);
        return;
    }
    const ZoomWindow o = outer_window(w);
    if (cine) {
        paint_tilted(src, windows, o, *cine, out);
    } else if (o == w) {
        paint_rest(src, windows, out);
    } else {
        paint_zoomed(src, windows, o, out);
    }
}

void Compositor::paint_rest(std::span<const uint8_t> src, std::span<const ZoomWindow> windows,
                            std::span<uint8_t> out) const {
    const ZoomWindow& w = windows[windows.size() / 2];
    if (ambient_) {
        effects::background::render_ambient_into(out, src, src_w_, src_h_, ambient_intensity_, w,
                                                 static_cast<uint32_t>(out_w_),
                                                 static_cast<uint32_t>(out_h_), card_interior_);
        if (shadow_mask_) shadow_mask_->apply(out, out_w_);
        bake_chrome(out, out_w_, out_h_, card_, frame_style_);
    } else if (background_.size() != out.size()) {
        misuse("background and output sizes differ");
    }
    const Range rows =
        detail::pixel_range(card_.content_y, card_.content_y + card_.content_h, out_h_);
    const Range cols =
        detail::pixel_range(card_.content_x, card_.content_x + card_.content_w, out_w_);
    const bool content = !rows.empty() && !cols.empty();

    ColumnSampler sampler;
    std::optional<int64_t> shift;
    if (content) {
        sampler.prepare(*this, windows, cols.begin, cols.size(), detail::scratch());
        shift = sampler.copy_shift(cols.size());
    }
    const uint8_t* s = src.data();
    const size_t row_bytes = out_w_ * 4;
    // The baked background (shadow and chrome in it) row by row, with the
    // content of each row on top. The background under the fully covered
    // run is not copied: the content replaces all of it.
    const int64_t first_row = ambient_ ? rows.begin : 0;
    const int64_t end_row = ambient_ ? rows.end : static_cast<int64_t>(out_h_);
    if (ambient_ && !content) return;
    // The card's row y, or null where it has no pixel there.
    const auto card_row = [&](int64_t y) -> const CardRow* {
        if (!content || y < rows.begin || y >= rows.end) return nullptr;
        const CardRow* cr = &card_mask_.rows[static_cast<size_t>(y) - card_mask_.y0];
        if (cr->start >= cr->end && cr->edges.empty()) return nullptr;
        return cr;
    };
    // The byte offset of the one source row that row y copies, or -1.
    const auto copied_row = [&](int64_t y) -> int64_t {
        if (!shift) return -1;
        RowTap taps[detail::kMaxWindows];
        sampler.row(y, taps);
        return ColumnSampler::picked(taps, sampler.windows());
    };
    parallel_rows(
        first_row, end_row, detail::grain(static_cast<int64_t>(out_w_)),
        [&](int64_t first, int64_t last) {
            RowTap taps[detail::kMaxWindows];
            const auto edges = [&](int64_t y, const CardRow* cr) {
                if (cr->edges.empty()) return;
                uint8_t* row = out.data() + static_cast<size_t>(y) * row_bytes;
                sampler.row(y, taps);
                for (const auto& [x, coverage] : cr->edges) {
                    detail::blend(row + x * 4, sampler.sample(s, static_cast<int64_t>(x), taps),
                                  coverage);
                }
            };
            bool sampled = false;
            for (int64_t y = first; y < last; ++y) {
                uint8_t* row = out.data() + static_cast<size_t>(y) * row_bytes;
                const uint8_t* back = background_.data() + static_cast<size_t>(y) * row_bytes;
                const CardRow* cr = card_row(y);
                if (!ambient_) {
                    bool whole = cr == nullptr || cr->start >= cr->end;
                    if (!whole) {
                        for (const auto& edge : cr->edges) {
                            if (edge.first >= cr->start && edge.first < cr->end) whole = true;
                        }
                    }
                    if (whole) {
                        std::memcpy(row, back, row_bytes);
                    } else {
                        std::memcpy(row, back, cr->start * 4);
                        std::memcpy(row + cr->end * 4, back + cr->end * 4, row_bytes - cr->end * 4);
                    }
                }
                if (cr == nullptr) continue;
                const int64_t source_row = copied_row(y);
                if (source_row < 0) {
                    // Sampled below, with the other sampled rows of the chunk.
                    sampled = true;
                    continue;
                }
                // Every sample is a source pixel: the run is a copy with
                // the alpha (the fourth byte) made opaque.
                static_assert(std::endian::native == std::endian::little);
                const uint8_t* from = s + static_cast<size_t>(source_row) +
                                      static_cast<size_t>(static_cast<int64_t>(cr->start) + *shift) * 4;
                uint8_t* to = row + cr->start * 4;
                const size_t n = cr->end - cr->start;
                for (size_t i = 0; i < n; ++i) {
                    uint32_t px;
                    std::memcpy(&px, from + i * 4, 4);
                    px |= 0xFF000000u;
                    std::memcpy(to + i * 4, &px, 4);
                }
                edges(y, cr);
            }
            if (!sampled) return;
            // The sampled rows: their runs, then their edges over them.
            sampler.sample_rows(
                s, first, last,
                [&](int64_t y, int64_t, int64_t) -> detail::SampleSpan {
                    const CardRow* cr = card_row(y);
                    if (cr == nullptr || copied_row(y) >= 0) return {};
                    const Range run{static_cast<int64_t>(cr->start), static_cast<int64_t>(cr->end)};
                    return {run, run, out.data() + static_cast<size_t>(y) * row_bytes};
                },
                [](int64_t, int64_t, const uint8_t*) {});
            for (int64_t y = first; y < last; ++y) {
                const CardRow* cr = card_row(y);
                if (cr != nullptr && copied_row(y) < 0) edges(y, cr);
            }
        });
}

bool Compositor::copies_source(std::span<const ZoomWindow> windows, const OperatorMotion& motion,
                               const std::optional<CinematicState>& cine) const {
    if (cine || !motion.is_identity() || ambient_ || windows.empty() ||
        windows.size() > detail::kMaxWindows || out_w_ != src_w_ || out_h_ != src_h_)
        return false;
    const ZoomWindow& w = windows[windows.size() / 2];
    if (!(outer_window(w) == w)) return false;
    const Range rows = detail::pixel_range(card_.content_y, card_.content_y + card_.content_h, out_h_);
    const Range cols = detail::pixel_range(card_.content_x, card_.content_x + card_.content_w, out_w_);
    if (rows.begin != 0 || rows.end != static_cast<int64_t>(out_h_) || cols.begin != 0 ||
        cols.end != static_cast<int64_t>(out_w_))
        return false;
    // paint_rest then copies the source wherever every row of the card
    // covers the whole width with no partly covered pixel.
    if (card_mask_.y0 != 0 || card_mask_.rows.size() != out_h_) return false;
    for (const CardRow& row : card_mask_.rows) {
        if (row.start != 0 || row.end != out_w_ || !row.edges.empty()) return false;
    }
    ColumnSampler sampler;
    sampler.prepare(*this, windows, 0, static_cast<int64_t>(out_w_), detail::scratch());
    const std::optional<int64_t> shift = sampler.copy_shift(static_cast<int64_t>(out_w_));
    if (!shift || *shift != 0) return false;
    RowTap taps[detail::kMaxWindows];
    const size_t src_row_bytes = src_w_ * 4;
    for (size_t y = 0; y < out_h_; ++y) {
        sampler.row(static_cast<int64_t>(y), taps);
        if (ColumnSampler::picked(taps, sampler.windows()) != static_cast<int64_t>(y * src_row_bytes))
            return false;
    }
    return true;
}

void Compositor::paint_zoomed(std::span<const uint8_t> src, std::span<const ZoomWindow> windows,
                              const ZoomWindow& outer, std::span<uint8_t> out) const {
    const ZoomWindow& w = windows[windows.size() / 2];
    const CardLayout r = zoomed_card(w, outer);
    const detail::BackgroundRows bg = detail::background_rows(*this, src, w, nullptr, out);
    const auto shadow =
        detail::zoomed_shadow(out_w_, out_h_, r, SkipInterior::Yes, card_.content_w, shadow_);
    const Range rows = detail::pixel_range(r.content_y, r.content_y + r.content_h, out_h_);
    const Range cols = detail::pixel_range(r.content_x, r.content_x + r.content_w, out_w_);
    const bool content = !rows.empty() && !cols.empty();
    // Content rows that the chrome also paints are painted after it.
    Range late{0, 0};
    if (const auto chrome = chrome_geometry(r, frame_style_)) {
        const Range chrome_rows =
            detail::pixel_range(chrome->bar.y, chrome->bar.y + chrome->bar.h, out_h_);
        late = {std::max(rows.begin, chrome_rows.begin), std::min(rows.end, chrome_rows.end)};
    }

    ColumnSampler sampler;
    if (content)
        sampler.prepare(*this, windows, cols.begin, cols.size(), detail::scratch());
    const uint8_t* s = src.data();
    const double hw = r.w / 2.0, hh = r.h / 2.0;
    const double ccx = r.x + hw, ccy = r.y + hh;
    const size_t row_bytes = out_w_ * 4;
    const auto cover_at = [&](int64_t x, double dy) {
        return detail::coverage(std::fabs(static_cast<double>(x) + 0.5 - ccx), dy, hw, hh, r.radius);
    };
    const auto row_dy = [&](int64_t y) { return std::fabs(static_cast<double>(y) + 0.5 - ccy); };
    // The run of content columns that row y's card covers fully, found from
    // its two ends (the coverage falls as a pixel moves away from the card's
    // centre line, so that run is one piece).
    const auto full_run = [&](int64_t y) -> Range {
        const double dy = row_dy(y);
        int64_t i0 = cols.begin, i1 = cols.end;
        while (i0 < i1 && !(cover_at(i0, dy) >= 1.0)) ++i0;
        while (i1 > i0 && !(cover_at(i1 - 1, dy) >= 1.0)) --i1;
        return {i0, i1};
    };
    // The content of rows [first, last) for which `wanted` holds. On the
    // row's fully covered run the sample is written as it is, which is what
    // blending it at full coverage does.
    const auto content_rows = [&](int64_t first, int64_t last, auto&& wanted) {
        uint8_t* row = nullptr;
        double dy = 0.0;
        Range inner{0, 0};
        int64_t at = -1;  // the row that row, dy and inner are of
        sampler.sample_rows(
            s, first, last,
            [&](int64_t y, int64_t t0, int64_t t1) -> detail::SampleSpan {
                if (!wanted(y)) return {};
                if (y != at) {
                    at = y;
                    row = out.data() + static_cast<size_t>(y) * row_bytes;
                    dy = row_dy(y);
                    inner = full_run(y);
                }
                // Fully covered columns take the samples as they are.
                return {{std::max(t0, cols.begin), std::min(t1, cols.end)}, inner, row};
            },
            [&](int64_t b, int64_t e, const uint8_t* rgba) {
                // The rounded corners' columns blend them by their coverage.
                for (int64_t x = b; x < e; ++x) {
                    const double c = cover_at(x, dy);
                    if (!(c > 0.0)) continue;
                    const uint8_t* q = rgba + (x - b) * 4;
                    detail::blend(row + static_cast<size_t>(x) * 4, Rgb{q[0], q[1], q[2]}, c);
                }
            });
    };
    const auto early = [&](int64_t y) {
        return y >= rows.begin && y < rows.end && !(y >= late.begin && y < late.end);
    };
    // The columns of row y that the content of an early row writes whole:
    // the background under them is not drawn.
    const auto covered = [&](int64_t y) -> Range {
        if (!content || !early(y)) return {};
        return full_run(y);
    };
    // Background, shadow and the content of the rows without chrome.
    parallel_rows(0, static_cast<int64_t>(out_h_), detail::grain(static_cast<int64_t>(out_w_)),
                  [&](int64_t first, int64_t last) {
                      for (int64_t y = first; y < last; ++y) {
                          bg.row(out.data(), y, covered(y));
                          if (shadow)
                              shadow->row(out.data() + static_cast<size_t>(y) * row_bytes, y);
                      }
                      if (content) content_rows(first, last, early);
                  });
    bake_chrome(out, out_w_, out_h_, r, frame_style_);
    if (content && !late.empty()) {
        parallel_rows(late.begin, late.end, detail::grain(cols.size()),
                      [&](int64_t first, int64_t last) {
                          content_rows(first, last, [](int64_t) { return true; });
                      });
    }
}

namespace {

// The card-space column seen at output offset X from the warp's centre, or
// an infinity on the side of the vanishing line when the output edge lies
// at or beyond it: there every card column up to the card's edge can show.
double extent_column(const detail::Warp& v, double x_off) {
    const double den = v.cos * v.k * v.d - x_off * v.sin;
    if (den > 0.0) return v.cx + v.d * x_off / den;
    return std::copysign(INFINITY, v.sin);
}

// The transparent card image: the zoomed card in premultiplied colour over
// the card-space block [x0, x0 + w) x [y0, y0 + h).
struct CardImage {
    uint8_t* data = nullptr;
    size_t w = 0;
    size_t h = 0;
    int64_t x0 = 0;
    int64_t y0 = 0;
};

// The bar, lights and pill of the chrome over the transparent image, in
// the geometry and colours of bake_chrome. The bar goes only where the
// warp reads: per image row, columns row_cols[2 * row] up to
// row_cols[2 * row + 1].
void chrome_into_image(const CardImage& img, const CardLayout& r, FrameStyle style,
                       const int64_t* row_cols) {
    const auto g = chrome_geometry(r, style);
    if (!g) return;
    const int64_t ix1 = img.x0 + static_cast<int64_t>(img.w);
    const int64_t iy1 = img.y0 + static_cast<int64_t>(img.h);
    const double bar_bottom = g->bar.y + g->bar.h;
    const int64_t row0 = std::max<int64_t>(sat_i64(std::floor(g->bar.y)), img.y0);
    const int64_t row1 = std::min<int64_t>(sat_i64(std::ceil(bar_bottom)), iy1);
    const int64_t col0 = std::max<int64_t>(sat_i64(std::floor(g->bar.x)), img.x0);
    const int64_t col1 = std::min<int64_t>(sat_i64(std::ceil(g->bar.x + g->bar.w)), ix1);
    const double hw = r.w / 2.0, hh = r.h / 2.0;
    const double ccx = r.x + hw, ccy = r.y + hh;
    const double bar_rgb[3] = {static_cast<double>(kChromeBar[0]), static_cast<double>(kChromeBar[1]),
                               static_cast<double>(kChromeBar[2])};
    for (int64_t y = row0; y < row1; ++y) {
        const double yf = static_cast<double>(y);
        const double dy = std::fabs(yf + 0.5 - ccy);
        const double bottom = clamp_f(bar_bottom - yf, 0.0, 1.0);
        uint8_t* row = img.data + static_cast<size_t>(y - img.y0) * img.w * 4;
        const int64_t* rc = row_cols + (y - img.y0) * 2;
        const int64_t begin = std::max(col0, img.x0 + rc[0]);
        const int64_t end = std::min(col1, img.x0 + rc[1]);
        const auto wgt_at = [&](int64_t x) {
            const double dx = std::fabs(static_cast<double>(x) + 0.5 - ccx);
            return min_f(detail::coverage(dx, dy, hw, hh, r.radius), bottom);
        };
        const auto blend_at = [&](int64_t x) {
            const double wgt = wgt_at(x);
            if (!(wgt > 0.0)) return;
            uint8_t* p = row + static_cast<size_t>(x - img.x0) * 4;
            const double keep = 1.0 - wgt;
            p[0] = to_channel(p[0] * keep + bar_rgb[0] * wgt);
            p[1] = to_channel(p[1] * keep + bar_rgb[1] * wgt);
            p[2] = to_channel(p[2] * keep + bar_rgb[2] * wgt);
            p[3] = to_channel(p[3] * keep + 255.0 * wgt);
        };
        // Where the weight is whole the blend gives the bar's colour,
        // opaque, whatever lay there. Those columns are one run (the
        // coverage falls away from the card's centre line), found from its
        // two ends; the columns outside it are blended one by one.
        int64_t i0 = begin, i1 = end;
        while (i0 < i1 && !(wgt_at(i0) >= 1.0)) ++i0;
        while (i1 > i0 && !(wgt_at(i1 - 1) >= 1.0)) --i1;
        for (int64_t x = begin; x < i0; ++x) blend_at(x);
        const uint8_t bar_px[4] = {kChromeBar[0], kChromeBar[1], kChromeBar[2], 255};
        for (int64_t x = i0; x < i1; ++x) std::memcpy(row + static_cast<size_t>(x - img.x0) * 4, bar_px, 4);
        for (int64_t x = i1; x < end; ++x) blend_at(x);
    }
    std::span<uint8_t> frame(img.data, img.w * img.h * 4);
    const double ox = static_cast<double>(img.x0), oy = static_cast<double>(img.y0);
    for (size_t k = 0; k < 3; ++k) {
        const Disc& d = g->lights[k];
        draw::fill_circle(frame, img.w, img.h, d.centre.x - ox, d.centre.y - oy, d.r,
                          {kChromeLights[k], 1.0});
    }
    if (g->pill) {
        draw::fill_round_rect(frame, img.w, img.h, g->pill->x - ox, g->pill->y - oy, g->pill->w,
                              g->pill->h, g->pill_radius, {kChromePill, 1.0});
    }
}

// What paint_tilted works out once per frame: the zoomed card and its
// warp, the background and shadow under it, the block of card space that
// can become visible (the card image) and the output box of the tilted
// card, per output column of that box the warp's taps, per image row the
// columns the warp reads, and the content sampler. Its row kernels then
// paint the image's content rows and the output rows.
struct TiltPlan {
    uint8_t* out = nullptr;
    size_t row_bytes = 0;
    int64_t out_w = 0;
    detail::BackgroundRows bg;
    std::optional<detail::ZoomedShadow> shadow;
    CardLayout r;
    detail::Warp v;
    // False when no part of the card reaches the output: the frame is its
    // background alone, and none of the fields below is set.
    bool card = false;
    CardImage img;
    int64_t iw = 0, ih = 0;
    // The output box of the tilted card, plus 1 pixel.
    Range cols, rows;
    // The warp's taps, per output column of the box.
    detail::WarpTaps taps;
    // Per image row: the first and one past the last image column the
    // warp reads (empty where it reads none).
    const int64_t* row_cols = nullptr;
    // The image row of the first content row, and the rows above `cleared`
    // (cleared and given the chrome before the content).
    int64_t first_row = 0, cleared = 0;
    ColumnSampler sampler;
    const uint8_t* src = nullptr;
    double hw = 0.0, hh = 0.0, ccx = 0.0, ccy = 0.0;

    // Columns [from, to) of output row y's background and shadow.
    void background_span(int64_t y, int64_t from, int64_t to) const {
        if (from >= to) return;
        bg.span(out, y, from, to);
        if (shadow) shadow->span(out + static_cast<size_t>(y) * row_bytes, y, from, to);
    }
    // The content of image rows [first, last) (card-space rows).
    void image_content_rows(int64_t first, int64_t last) const;
    // Output row y: its background and shadow, and the card image warped
    // over them.
    void output_row(int64_t y, detail::WarpSegment& seg) const;

    // The image row (fractional) seen at output row centre py by a column
    // of vertical scale f.
    double image_row(double py, double f) const {
        const double yc = (py - v.cy) / f + v.cy;
        return yc - static_cast<double>(img.y0) - 0.5;
    }
};

// The rows of [0, n) that the column ranges [lo[c], hi[c]] of the columns c
// in order cover, each row given the first column (or, with `from_right`,
// the last) that covers it: each row is visited once, the rows already
// given a column skipped through `next` (the next row not yet given one).
void first_columns(const int64_t* need, int64_t columns, int64_t n, bool from_right,
                   std::vector<int64_t>& next, int64_t* out) {
    next.resize(static_cast<size_t>(n) + 1);
    for (int64_t i = 0; i <= n; ++i) next[static_cast<size_t>(i)] = i;
    const auto find = [&](int64_t i) {
        int64_t root = i;
        while (next[static_cast<size_t>(root)] != root) root = next[static_cast<size_t>(root)];
        while (next[static_cast<size_t>(i)] != root) {
            const int64_t up = next[static_cast<size_t>(i)];
            next[static_cast<size_t>(i)] = root;
            i = up;
        }
        return root;
    };
    for (int64_t k = 0; k < columns; ++k) {
        const int64_t col = from_right ? columns - 1 - k : k;
        const int64_t lo = need[col * 2], hi = need[col * 2 + 1];
        if (lo > hi) continue;
        for (int64_t row = find(lo); row <= hi; row = find(row + 1)) {
            out[row * 2] = from_right ? col + 1 : col;
            next[static_cast<size_t>(row)] = row + 1;
        }
    }
}

TiltPlan plan_tilted(const Compositor& c, std::span<const uint8_t> src,
                     std::span<const ZoomWindow> windows, const ZoomWindow& outer,
                     const CinematicState& cine, std::span<uint8_t> out) {
    TiltPlan p;
    const ZoomWindow& w = windows[windows.size() / 2];
    const CardLayout r = c.zoomed_card(w, outer);
    p.out = out.data();
    p.row_bytes = c.out_w() * 4;
    p.out_w = static_cast<int64_t>(c.out_w());
    p.r = r;
    p.bg = detail::background_rows(c, src, w, &cine, out);
    // The tilted card does not cover the flat one, so no interior is
    // skipped; the shadow is not tilted.
    p.shadow = detail::zoomed_shadow(c.out_w(), c.out_h(), r, SkipInterior::No, c.card().content_w,
                                     c.shadow());

    p.v = detail::Warp::make(cine, r, c.card().w);
    const detail::Warp& v = p.v;
    const double ow = static_cast<double>(c.out_w()), oh = static_cast<double>(c.out_h());

    // The part of card space that can become visible, plus 2 pixels.
    const double xl_edge = extent_column(v, 0.0 - v.cx);
    const double xr_edge = extent_column(v, ow - v.cx);
    const double lo = max_f(min_f(xl_edge, xr_edge), r.x);
    const double hi = min_f(max_f(xl_edge, xr_edge), r.x + r.w);
    const double f_left = v.f_at(r.x);
    const double f_right = v.f_at(r.x + r.w);
    const double m = min_f(f_left, f_right);
    const double top = max_f((0.0 - v.cy) / m + v.cy, r.y);
    const double bottom = min_f((oh - v.cy) / m + v.cy, r.y + r.h);
    const int64_t X0 = sat_i64(std::floor(lo - 2.0));
    const int64_t Y0 = sat_i64(std::floor(top - 2.0));
    const int64_t X1 = sat_i64(std::ceil(hi + 2.0));
    const int64_t Y1 = sat_i64(std::ceil(bottom + 2.0));
    if (X1 <= X0 || Y1 <= Y0) return p;

    // The output box of the tilted card, plus 1 pixel.
    const double xl = (r.x - v.cx) * v.cos * f_left + v.cx;
    const double xr = (r.x + r.w - v.cx) * v.cos * f_right + v.cx;
    const double big = max_f(f_left, f_right);
    const Range cols{std::max<int64_t>(sat_i64(std::floor(min_f(xl, xr) - 1.0)), 0),
                     std::max<int64_t>(std::min<int64_t>(sat_i64(std::ceil(max_f(xl, xr) + 1.0)),
                                                         static_cast<int64_t>(c.out_w())),
                                       0)};
    const Range rows{
        std::max<int64_t>(sat_i64(std::floor((r.y - v.cy) * big + v.cy - 1.0)), 0),
        std::max<int64_t>(
            std::min<int64_t>(sat_i64(std::ceil((r.y + r.h - v.cy) * big + v.cy + 1.0)),
                              static_cast<int64_t>(c.out_h())),
            0)};
    if (cols.empty() || rows.empty()) return p;
    p.card = true;
    p.cols = cols;
    p.rows = rows;

    detail::Scratch& sc = detail::scratch();
    CardImage& img = p.img;
    img.w = static_cast<size_t>(X1 - X0);
    img.h = static_cast<size_t>(Y1 - Y0);
    img.x0 = X0;
    img.y0 = Y0;
    p.iw = static_cast<int64_t>(img.w);
    p.ih = static_cast<int64_t>(img.h);

    // Per output column of the box: the image column of its left tap and
    // that tap's weight, and the vertical scale (NaN where the column lies
    // at or beyond the vanishing line, where no point of the card shows,
    // or its image column is far outside the image).
    const size_t ncols = static_cast<size_t>(cols.size());
    sc.warp_ix0.resize(ncols);
    sc.warp_inside.resize(ncols);
    sc.warp_fx.resize(ncols);
    sc.warp_f.resize(ncols);
    sc.warp_cols.resize(ncols);
    double* col_ix = sc.warp_cols.data();
    const double kd = v.k * v.d;
    for (int64_t x = cols.begin; x < cols.end; ++x) {
        const size_t i = static_cast<size_t>(x - cols.begin);
        const double xo = static_cast<double>(x) + 0.5 - v.cx;
        const double den = kd * v.cos - xo * v.sin;
        double ix = NAN, f = NAN;
        if (den > 0.0) {
            const double xc = v.cx + v.d * xo / den;
            f = kd / (v.d + v.sin * (xc - v.cx));
            ix = xc - static_cast<double>(X0) - 0.5;
        }
        if (!(std::fabs(ix) < 1e15)) ix = f = NAN;
        col_ix[i] = ix;
        sc.warp_f[i] = f;
        if (std::isnan(ix)) {
            sc.warp_ix0[i] = 0;
            sc.warp_fx[i] = 0.0;
            sc.warp_inside[i] = 0;
            continue;
        }
        const double fx0 = floor_fast(ix);
        const int64_t ix0 = sat_i64(fx0);
        sc.warp_ix0[i] = ix0;
        sc.warp_fx[i] = ix - fx0;
        sc.warp_inside[i] = ix0 >= 0 && ix0 + 1 < p.iw ? -1 : 0;
    }
    p.taps.ix0 = sc.warp_ix0.data();
    p.taps.inside = sc.warp_inside.data();
    p.taps.fx = sc.warp_fx.data();
    p.taps.f = sc.warp_f.data();
    p.taps.w = p.iw;
    p.taps.h = p.ih;
    p.taps.cy = v.cy;
    p.taps.y0 = static_cast<double>(Y0);

    // Which pixels of the card image the warp reads: per image column, the
    // range of rows its taps touch, and from those per image row the
    // columns. Only those are worked out (the rest of the image is never
    // read), which spares most of the image's area.
    std::vector<int64_t>& needed = sc.needed_rows;
    needed.assign(img.w * 2, 0);
    for (size_t col = 0; col < img.w; ++col) needed[col * 2] = INT64_MAX, needed[col * 2 + 1] = INT64_MIN;
    const double py_first = static_cast<double>(rows.begin) + 0.5;
    const double py_last = static_cast<double>(rows.end - 1) + 0.5;
    for (int64_t x = cols.begin; x < cols.end; ++x) {
        const size_t i = static_cast<size_t>(x - cols.begin);
        const double ix = col_ix[i];
        const double iy_a = p.image_row(py_first, sc.warp_f[i]);
        const double iy_b = p.image_row(py_last, sc.warp_f[i]);
        if (!(std::fabs(ix) < 1e15) || !(std::fabs(iy_a) < 1e15) || !(std::fabs(iy_b) < 1e15)) {
            continue;
        }
        const int64_t c0 = sat_i64(std::floor(ix));
        const int64_t r0 = std::max<int64_t>(sat_i64(std::floor(min_f(iy_a, iy_b))), 0);
        const int64_t r1 = std::min<int64_t>(sat_i64(std::floor(max_f(iy_a, iy_b))) + 1, p.ih - 1);
        for (int64_t col = std::max<int64_t>(c0, 0); col <= std::min<int64_t>(c0 + 1, p.iw - 1); ++col) {
            int64_t* n = needed.data() + static_cast<size_t>(col) * 2;
            n[0] = std::min(n[0], r0);
            n[1] = std::max(n[1], r1);
        }
    }
    sc.image_cols.assign(img.h * 2, 0);
    first_columns(needed.data(), p.iw, p.ih, false, sc.row_next, sc.image_cols.data());
    first_columns(needed.data(), p.iw, p.ih, true, sc.row_next, sc.image_cols.data() + 1);
    p.row_cols = sc.image_cols.data();

    // The warp reads the image along slanting lines, a page further at
    // nearly every step: on huge pages those steps stay in the TLB. It
    // grows with headroom (a zoom's ramp grows it frame by frame).
    const size_t image_bytes = img.w * img.h * 4;
    if (sc.card_image.capacity() < image_bytes) sc.card_image = frame_buffer(image_bytes + image_bytes / 4);
    sc.card_image.resize(image_bytes);
    img.data = sc.card_image.data();
    p.taps.image = img.data;
    p.first_row = std::clamp<int64_t>(sat_i64(std::floor(r.content_y)) - Y0, 0, p.ih);
    p.cleared = std::min<int64_t>(p.first_row + 1, p.ih);

    p.sampler.prepare(c, windows, X0, p.iw, sc);
    p.src = src.data();
    p.hw = r.w / 2.0;
    p.hh = r.h / 2.0;
    p.ccx = r.x + p.hw;
    p.ccy = r.y + p.hh;
    return p;
}


void TiltPlan::image_content_rows(int64_t first, int64_t last) const {
    // Pixel x of the image row of card-space row y is at base(y) + 4x.
    const auto base = [&](int64_t y) {
        uint8_t* row = img.data + static_cast<size_t>(y - img.y0) * img.w * 4;
        return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(row) -
                                          static_cast<uintptr_t>(img.x0 * 4));
    };
    const auto cover_at = [&](int64_t x, double dy) {
        return detail::coverage(std::fabs(static_cast<double>(x) + 0.5 - ccx), dy, hw, hh, r.radius);
    };
    uint8_t* row = nullptr;
    double dy = 0.0;
    bool fresh = false;
    sampler.sample_rows(
        src, first, last,
        [&](int64_t y, int64_t t0, int64_t t1) -> detail::SampleSpan {
            const int64_t iy = y - img.y0;
            const int64_t* rc = row_cols + iy * 2;
            const int64_t b = std::max(t0, img.x0 + rc[0]), e = std::min(t1, img.x0 + rc[1]);
            if (b >= e) return {};
            row = base(y);
            dy = std::fabs(static_cast<double>(y) + 0.5 - ccy);
            fresh = iy >= cleared;
            // The run of fully covered columns takes the samples as they
            // are; it is one piece, found from its two ends (the coverage
            // falls as a pixel moves away from the card's centre line).
            int64_t i0 = b, i1 = e;
            while (i0 < i1 && !(cover_at(i0, dy) >= 1.0)) ++i0;
            while (i1 > i0 && !(cover_at(i1 - 1, dy) >= 1.0)) --i1;
            return {{b, e}, {i0, i1}, row};
        },
        [&](int64_t b, int64_t e, const uint8_t* rgba) {
            // Partly covered and uncovered columns: premultiplied "over" by
            // the coverage; rows below the chrome start from transparent.
            for (int64_t x = b; x < e; ++x) {
                uint8_t* p = row + x * 4;
                const double c = cover_at(x, dy);
                if (fresh) p[0] = p[1] = p[2] = p[3] = 0;
                if (!(c > 0.0)) continue;
                const uint8_t* q = rgba + (x - b) * 4;
                if (c >= 1.0) {
                    p[0] = q[0];
                    p[1] = q[1];
                    p[2] = q[2];
                    p[3] = 255;
                    continue;
                }
                const double keep = 1.0 - c;
                p[0] = to_channel(keep * p[0] + c * q[0]);
                p[1] = to_channel(keep * p[1] + c * q[1]);
                p[2] = to_channel(keep * p[2] + c * q[2]);
                p[3] = to_channel(keep * p[3] + 255.0 * c);
            }
        });
}

void TiltPlan::output_row(int64_t y, detail::WarpSegment& seg) const {
    if (y < rows.begin || y >= rows.end) {
        background_span(y, 0, out_w);
        return;
    }
    background_span(y, 0, cols.begin);
    background_span(y, cols.end, out_w);
    const detail::WarpKernels& k = detail::warp_kernels();
    const double py = static_cast<double>(y) + 0.5;
    uint8_t* row = out + static_cast<size_t>(y) * row_bytes;
    for (int64_t s0 = cols.begin; s0 < cols.end; s0 += detail::kWarpSegment) {
        const int64_t n = std::min(detail::kWarpSegment, cols.end - s0);
        k.sample(taps, py, s0 - cols.begin, n, seg, row + s0 * 4);
        // The background and shadow under the columns the card does not
        // cover whole: under an opaque sample the "over" gives the sample
        // itself (its old value weighs 0), whatever lies there.
        const double* a = seg.channel[3];
        int64_t i = 0;
        while (i < n) {
            if (a[i] == 255.0) {
                ++i;
                continue;
            }
            const int64_t from = i;
            while (i < n && a[i] != 255.0) ++i;
            background_span(y, s0 + from, s0 + i);
        }
        k.over(seg, n, row + s0 * 4);
    }
}

}  // namespace

// Rows per chunk of the tilted card's two passes. Each reads what its
// previous rows read (the content the source rows the last ones sampled,
// the warp the image rows the last ones read and fetched ahead), so a
// thread that keeps a band of rows to itself reads most of it from its own
// cache; in chunks of a few rows, as the other passes cut theirs, two
// threads took about a third more CPU for a tilted frame.
constexpr int64_t kTiltBandRows = 64;

void Compositor::paint_tilted(std::span<const uint8_t> src, std::span<const ZoomWindow> windows,
                              const ZoomWindow& outer, const CinematicState& cine,
                              std::span<uint8_t> out) const {
    const TiltPlan plan = plan_tilted(*this, src, windows, outer, cine, out);
    const int64_t out_rows = static_cast<int64_t>(out_h_);
    if (!plan.card) {
        parallel_rows(0, out_rows, detail::grain(static_cast<int64_t>(out_w_)),
                      [&](int64_t first, int64_t last) {
                          for (int64_t y = first; y < last; ++y) plan.background_span(y, 0, plan.out_w);
                      });
        return;
    }
    // The image from its top down to the first content row is cleared and
    // takes the chrome; content rows below it start from transparent.
    std::memset(plan.img.data, 0, static_cast<size_t>(plan.cleared) * plan.img.w * 4);
    chrome_into_image(plan.img, plan.r, frame_style_, plan.row_cols);
    // The card image's content rows.
    const int64_t y0 = plan.img.y0;
    parallel_rows(y0 + plan.first_row, y0 + plan.ih, kTiltBandRows,
                  [&](int64_t first, int64_t last) { plan.image_content_rows(first, last); });
    // The output rows: background and shadow where the card leaves them
    // showing, the card image warped over them.
    parallel_rows(0, out_rows, kTiltBandRows,
                  [&](int64_t first, int64_t last) {
                      detail::WarpSegment seg;
                      for (int64_t y = first; y < last; ++y) plan.output_row(y, seg);
                  });
}

}  // namespace velquin::render::compositor
