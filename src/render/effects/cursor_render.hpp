// What an exported frame shows of the pointer: the cursor position at any
// source instant (interpolated, optionally smoothed), ripples where the user
// clicked, a short pulse of the cursor size after each click, the fade-out of
// a resting cursor, and the cursor in one of four looks. Positions come in
// fractions of the recorded area and reach the frame through the frame's
// `ContentMapping`. Called by the export's render loop; pure computations or
// drawing into the caller's frame, no state apart from the smoothing weights.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "render/compositor.hpp"
#include "render/geometry.hpp"
#include "types/cursor_data.hpp"
#include "types/cursor_style.hpp"

namespace velquin::render::cursor_render {

using compositor::ContentMapping;

// The 17 Gaussian weights of the smoothing window (sigma a quarter of the
// window's half-width in steps of an eighth) and their sum; built once per
// process.
struct SmoothWeights {
    std::array<double, 17> w;
    double sum;
};
const SmoothWeights& smooth_weights();

// Position at source time t (ms), linear between the samples around it and
// held before the first and after the last; nothing without samples.
std::optional<Point> raw_cursor_at(std::span<const CursorSample> samples, double t);

// Gaussian average of the raw positions over t +- smoothing * 320 ms
// (smoothing limited to 0..1; under 1 ms of window the raw position).
std::optional<Point> smooth_cursor_at(std::span<const CursorSample> samples, double t,
                                      double smoothing);

// Output pixels per source pixel at the frame's zoom, times the card
// transform's scale.
double magnification(const ContentMapping& m, double src_h);

// Whether a click was pressed within the last 500 ms before t: outside
// those moments draw_ripples draws nothing.
bool ripple_at(std::span<const ClickEvent> clicks, double t);

// Expanding ripples of the clicks pressed within the last 500 ms.
void draw_ripples(std::span<uint8_t> frame, size_t width, size_t height, const ContentMapping& m,
                  std::span<const ClickEvent> clicks, double src_w, double src_h, double t);

// Size factor of the click pulse: 1 plus a damped sine for 350 ms after each
// press, at least 0.6.
double press_scale_at(std::span<const ClickEvent> clicks, double t);

// Opacity of the cursor: 1 until 2 s after the last movement, press or drag
// end, then fading to 0 over 600 ms.
double idle_alpha_at(std::span<const CursorSample> samples, std::span<const ClickEvent> clicks,
                     double t);

// Size of a cursor of size factor f in output pixels.
double cursor_size(const ContentMapping& m, double src_w, double src_h, double f);

// The cursor at `pos` (source fractions), tip or centre on the mapped point.
void draw_cursor(std::span<uint8_t> frame, size_t width, size_t height, const ContentMapping& m,
                 CursorTheme theme, double src_w, double src_h, Point pos, double size_factor,
                 double opacity);

}  // namespace velquin::render::cursor_render
