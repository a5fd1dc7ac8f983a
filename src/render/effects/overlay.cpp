/*
 * Draws the topmost text and shape overlays of a frame: annotations, recent key presses and one
 * caption line. Each function first picks the records active at source time t, then sizes
 * everything from the output frame's width and height and paints through the draw module's line,
 * rounded-rectangle and text primitives, with fades carried in the Paint's alpha. Ellipses are
 * rasterised here pixel by pixel instead. The ascent helper turns a line's top into its text
 * baseline.
 */
#include "render/effects/overlay.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "render/draw.hpp"
#include "render/effects/background.hpp"
#include "render/numeric.hpp"
#include "base/unicode_space.hpp"

namespace velquin::render::effects::overlay {
namespace {

using draw::Paint;
using draw::Typeface;

constexpr std::array<uint8_t, 3> kWhite{255, 255, 255};

// Millisecond stamps become doubles so they compare directly with t.
double ms(uint64_t v) { return static_cast<double>(v); }

// Distance from the top of a line of size px down to its baseline.
double ascent(const Typeface& face, float px) {
    // The ascender's share of the ascender-to-descender extent, scaled to px: with ascender 800
    // and descender -200 a 50 px line has its baseline 40 px down.
    return static_cast<double>(face.ascender()) * static_cast<double>(px) /
           static_cast<double>(face.ascender() - face.descender());
}

}  // namespace

void draw_annotations(std::span<uint8_t> frame, size_t width, size_t height, const Typeface& face,
                      std::span<const Annotation> annotations, double t) {
    const double W = static_cast<double>(width);
    const double H = static_cast<double>(height);
    for (const Annotation& a : annotations) {
        const double start = ms(a.start_ms), end = ms(a.end_ms);
        // Half-open interval: the annotation is gone at exactly end_ms, and a NaN t shows nothing.
        if (!(start <= t && t < end)) continue;
        // Linear ramps of 150 ms at both ends: shown 1000-3000 ms, t = 1075 gives 0.5, and t =
        // 2925 gives 0.5 too.
        const double fade = clamp_f(min_f((t - start) / 150.0, (end - t) / 150.0), 0.0, 1.0);
        // Exactly at start_ms the fade is 0, so nothing is drawn on that first instant.
        if (!(fade > 0.0)) continue;
        // A colour that does not parse draws white.
        const Paint paint{background::parse_hex(a.color).value_or(kWhite), fade};
        // Position and size are fractions of the frame; w and h may be negative, which the ellipse
        // branch normalises.
        const double x0 = a.x * W, y0 = a.y * H;
        const double w = a.w * W, h = a.h * H;
        const double x1 = x0 + w, y1 = y0 + h;
        // Stroke width is size percent of the shorter side, at least 1 px: size 0.5 on 1920x1080
        // gives 5.4 px.
        const double sw = max_f(a.size / 100.0 * min_f(W, H), 1.0);
        switch (a.kind) {
            case AnnotationKind::Text: {
                // Text height is size percent of the frame height; y0 is the top of the line, so
                // the baseline sits one ascent lower.
                const float px = static_cast<float>(a.size / 100.0 * H);
                draw::draw_text(frame, width, height, face, a.text, x0, y0 + ascent(face, px), px,
                                paint);
                break;
            }
            case AnnotationKind::Rect:
                draw::stroke_line(frame, width, height, x0, y0, x1, y0, sw, paint);
                draw::stroke_line(frame, width, height, x1, y0, x1, y1, sw, paint);
                draw::stroke_line(frame, width, height, x1, y1, x0, y1, sw, paint);
                draw::stroke_line(frame, width, height, x0, y1, x0, y0, sw, paint);
                break;
            case AnnotationKind::Ellipse: {
                // Normalises a box dragged up or left so left/top are the smaller coordinates.
                const double left = min_f(x0, x1), top = min_f(y0, y1);
                const double bw = std::fabs(w), bh = std::fabs(h);
                // Radii of at least 1 px keep the divisions below finite for a zero-sized box.
                const double rx = max_f(bw / 2.0, 1.0), ry = max_f(bh / 2.0, 1.0);
                const double cx = left + rx, cy = top + ry;
                // The smaller radius turns the normalised distance from the ring into approximate
                // pixels.
                const double m = min_f(rx, ry);
                const double hw = sw / 2.0;
                // Scans the bounding box grown by a stroke width on each side, clipped to the
                // frame.
                const int64_t c0 = std::max<int64_t>(sat_i64(std::floor(left - sw)), 0);
                const int64_t c1 = std::min<int64_t>(sat_i64(std::ceil(left + bw + sw)), static_cast<int64_t>(width));
                const int64_t r0 = std::max<int64_t>(sat_i64(std::floor(top - sw)), 0);
                const int64_t r1 = std::min<int64_t>(sat_i64(std::ceil(top + bh + sw)), static_cast<int64_t>(height));
                for (int64_t row = r0; row < r1; ++row) {
                    const double py = static_cast<double>(row) + 0.5;
                    for (int64_t col = c0; col < c1; ++col) {
                        const size_t off = (static_cast<size_t>(row) * width + static_cast<size_t>(col)) * 4;
                        // Pixels beyond the buffer's end are skipped.
                        if (off + 3 >= frame.size()) continue;
                        const double px = static_cast<double>(col) + 0.5;
                        const double ux = (px - cx) / rx, uy = (py - cy) / ry;
                        const double d = std::sqrt(ux * ux + uy * uy);
                        // Full coverage within half a stroke of the ring, falling linearly over
                        // one pixel: with hw 2.7, a pixel 2.7 px off the ring gets 0.5.
                        const double c = clamp_f(hw - std::fabs((d - 1.0) * m) + 0.5, 0.0, 1.0);
                        const double k = clamp_f(min_f(c * fade, 1.0), 0.0, 1.0);
                        if (!(k > 0.0)) continue;
                        uint8_t* p = &frame[off];
                        for (int ch = 0; ch < 3; ++ch) {
                            const double dst = p[ch];
                            const double src = paint.rgb[ch];
                            // Blends towards the paint colour by k, then the pixel is made opaque.
                            p[ch] = to_channel(dst + (src - dst) * k);
                        }
                        p[3] = 255;
                    }
                }
                break;
            }
            case AnnotationKind::Arrow: {
                draw::stroke_line(frame, width, height, x0, y0, x1, y1, sw, paint);
                // The angle pointing from the tip back along the shaft; the two head strokes leave
                // the tip 25 degrees either side of it.
                const double back = std::atan2(y1 - y0, x1 - x0) + M_PI;
                // Head strokes are 3.5 stroke widths long, at least 10 px.
                const double L = max_f(3.5 * sw, 10.0);
                constexpr double kHead = 0.4363323129985824;  // 25 degrees
                draw::stroke_line(frame, width, height, x1, y1, x1 + L * std::cos(back + kHead),
                                  y1 + L * std::sin(back + kHead), sw, paint);
                draw::stroke_line(frame, width, height, x1, y1, x1 + L * std::cos(back - kHead),
                                  y1 + L * std::sin(back - kHead), sw, paint);
                break;
            }
            case AnnotationKind::Line:
                draw::stroke_line(frame, width, height, x0, y0, x1, y1, sw, paint);
                break;
        }
    }
}

void draw_keystrokes(std::span<uint8_t> frame, size_t width, size_t height, const Typeface& face,
                     std::span<const KeyEvent> keys, double t) {
    // The last three presses of the last 1200 ms, in recorded order.
    std::array<const KeyEvent*, 3> shown{};
    size_t n = 0;
    for (const KeyEvent& k : keys) {
        const double at = ms(k.t_ms);
        // Only presses within the last 1200 ms, including one at exactly t, are kept.
        if (!(at <= t && t < at + 1200.0)) continue;
        // When three are held, the oldest is dropped so the three latest in list order remain.
        if (n == shown.size()) {
            shown[0] = shown[1];
            shown[1] = shown[2];
            n = 2;
        }
        shown[n++] = &k;
    }
    if (n == 0) return;

    const double W = static_cast<double>(width);
    const double H = static_cast<double>(height);
    // Pill height is 5.5 % of the frame height; the text is half of it and the padding, gap and
    // corner radius follow it too.
    const double ph = 0.055 * H;
    const float px = static_cast<float>(0.5 * ph);
    const double pad = 0.4 * ph;
    const double gap = 0.25 * ph;
    const double radius = 0.2 * ph;
    // The pill row's top sits 16 % of the height above the bottom edge.
    const double top = H - 0.16 * H;

    std::array<std::string, 3> labels;
    std::array<double, 3> widths{};
    double total = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const KeyEvent& k = *shown[i];
        std::string& label = labels[i];
        // Modifier symbols come before the key name, always in ctrl, alt, shift, meta order.
        if (k.ctrl) label += "\u2303";
        if (k.alt) label += "\u2325";
        if (k.shift) label += "\u21E7";
        if (k.meta) label += "\u2318";
        label += k.key;
        widths[i] = draw::measure_text(face, label, px) + 2.0 * pad;
        total += widths[i];
    }
    // n is at least 1 here, so n - 1 gaps separate the pills.
    total += gap * static_cast<double>(n - 1);
    // The row is centred horizontally; a row wider than the frame starts at a negative x.
    double x = (W - total) / 2.0;
    const double baseline = top + (ph - static_cast<double>(px)) / 2.0 + ascent(face, px);
    for (size_t i = 0; i < n; ++i) {
        // Each pill fades over the last 250 ms of its 1200: pressed at 1000 ms, at t = 2100 it is
        // at (2200 - 2100) / 250 = 0.4.
        const double fade = clamp_f((ms(shown[i]->t_ms) + 1200.0 - t) / 250.0, 0.0, 1.0);
        draw::fill_round_rect(frame, width, height, x, top, widths[i], ph, radius,
                              Paint{{14, 14, 20}, 0.6 * fade});
        draw::draw_text(frame, width, height, face, labels[i], x + pad, baseline, px,
                        Paint{kWhite, 0.95 * fade});
        x += widths[i] + gap;
    }
}

void draw_captions(std::span<uint8_t> frame, size_t width, size_t height, const Typeface& face,
                   std::span<const Caption> captions, CaptionMode mode, double t) {
    // When captions overlap, the first in list order wins.
    const Caption* cap = nullptr;
    for (const Caption& c : captions) {
        if (ms(c.start_ms) <= t && t < ms(c.end_ms)) {
            cap = &c;
            break;
        }
    }
    // Text that is empty or only Unicode space draws nothing, not even the box.
    if (cap == nullptr || trim_unicode_space(cap->text).empty()) return;

    const double W = static_cast<double>(width);
    const double H = static_cast<double>(height);
    const float px = static_cast<float>(0.038 * H);
    const double s = static_cast<double>(px);
    const double space = draw::measure_text(face, " ", px);
    // Karaoke needs word timings; without them the whole text is drawn plainly.
    const bool karaoke = mode == CaptionMode::Karaoke && !cap->words.empty();

    std::vector<double> word_widths;
    double total = 0.0;
    if (karaoke) {
        word_widths.reserve(cap->words.size());
        for (const CaptionWord& w : cap->words) {
            word_widths.push_back(draw::measure_text(face, w.text, px));
            total += word_widths.back();
        }
        // words is non-empty on this path, so the count of single spaces between words cannot
        // wrap.
        total += space * static_cast<double>(cap->words.size() - 1);
    } else {
        total = draw::measure_text(face, cap->text, px);
    }

    const double pad_x = 0.6 * s, pad_y = 0.35 * s, line_h = 1.3 * s;
    const double bw = total + 2.0 * pad_x;
    const double bh = line_h + 2.0 * pad_y;
    const double bx = (W - bw) / 2.0;
    // The box's bottom edge is 5 % of the height above the frame's bottom, centred horizontally.
    const double by = H - 0.05 * H - bh;
    draw::fill_round_rect(frame, width, height, bx, by, bw, bh, 0.3 * bh, Paint{{10, 10, 14}, 0.55});
    const double baseline = by + pad_y + (line_h - s) / 2.0 + ascent(face, px);

    if (!karaoke) {
        draw::draw_text(frame, width, height, face, cap->text, bx + pad_x, baseline, px,
                        Paint{kWhite, 0.96});
        return;
    }
    // The word being spoken: the last one already started; it stays lit
    // until the next starts.
    std::optional<size_t> active;
    // Searches from the end; before the first word starts no word is active and every word is
    // dimmed.
    for (size_t j = cap->words.size(); j-- > 0;) {
        if (ms(cap->words[j].start_ms) <= t) {
            active = j;
            break;
        }
    }
    double x = bx + pad_x;
    for (size_t j = 0; j < cap->words.size(); ++j) {
        const double wj = word_widths[j];
        if (active == j) {
            // The highlight pill extends 0.18 of the text size past each side of the word.
            draw::fill_round_rect(frame, width, height, x - 0.18 * s, by + 0.5 * pad_y,
                                  wj + 0.36 * s, bh - pad_y, 0.3 * (bh - pad_y),
                                  Paint{{137, 180, 250}, 0.3});
            draw::draw_text(frame, width, height, face, cap->words[j].text, x, baseline, px,
                            Paint{kWhite, 1.0});
        } else {
            draw::draw_text(frame, width, height, face, cap->words[j].text, x, baseline, px,
                            Paint{kWhite, 0.55});
        }
        x += wj + space;
    }
}

}  // namespace velquin::render::effects::overlay
