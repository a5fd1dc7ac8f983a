// The layers drawn over a composited output frame, in the export's order:
// film grade, privacy blur, click ripples, cursor, camera bubble, then the
// annotations, keystroke pills and captions. Each is drawn only when the
// project asks for it. The export's render loop and `velquin-cli frame` call
// this once per frame after `Compositor::composite_cine`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "render/compositor.hpp"
#include "render/effects/film.hpp"
#include "render/text.hpp"
#include "types/cursor_data.hpp"
#include "types/project_doc.hpp"

namespace velquin::render::effects {

using compositor::ContentMapping;

// A decoded camera frame (RGBA, rows tightly packed).
struct CameraImage {
    std::span<const uint8_t> rgba;
    size_t width = 0;
    size_t height = 0;
};

// What lives for the whole export (or the one frame of the tool).
struct LayerContext {
    const Project& project;
    const CursorRecording& cursor;  // empty lists when the data was not loaded
    const draw::Typeface& face;
    const std::optional<film::FilmGrade>& film;  // FilmGrade::resolve of the project
};

// The film preset's index for FilmGrade::resolve.
uint8_t film_preset_index(FilmPreset preset);

// Draws the layers onto the composited frame (width x height RGBA) at output
// time t_out_ms and source time t_src_ms (milliseconds). `mapping` is the
// frame's content mapping with the tilt's warp set, `cursor_at` the cursor
// smoothed at t_src_ms (absent without samples), `camera` the camera frame
// that goes with this one, if any.
void draw_frame_layers(std::span<uint8_t> frame, size_t width, size_t height,
                       const LayerContext& ctx, const ContentMapping& mapping,
                       std::optional<Point> cursor_at, std::optional<CameraImage> camera,
                       double t_out_ms, double t_src_ms);

// Whether draw_frame_layers, called with these arguments, would leave the
// frame exactly as it is: no film grade, privacy blur, cursor, camera
// bubble, annotation, keystroke or caption, and no click ripple at t_src_ms.
// Errs towards "it would draw" (a cursor that is on counts as drawn even
// when invisible), never the other way.
bool draws_nothing(const LayerContext& ctx, bool has_camera, double t_src_ms);

}  // namespace velquin::render::effects
