/*
 * Draws the layers that go over a composited output frame and predicts when none of them would
 * draw. draw_frame_layers grades the whole frame with the film first, so the blur, ripples,
 * cursor, camera bubble and text that follow are painted ungraded on top of it; every later layer
 * runs only when its project flag or list asks for it. draws_nothing repeats each of those
 * conditions, so changing one block of draw_frame_layers without the matching test there can make
 * it report an unchanged frame that was in fact drawn on.
 */
#include "render/effects/layers.hpp"

#include "render/effects/camera.hpp"
#include "render/effects/cursor_render.hpp"
#include "render/effects/overlay.hpp"
#include "render/effects/region_blur.hpp"

namespace velquin::render::effects {

// The enum's numeric value is passed straight through, so FilmPreset's enumerators must stay in
// film_looks' preset order; a value past 5 resolves as classic.
uint8_t film_preset_index(FilmPreset preset) { return static_cast<uint8_t>(preset); }

bool draws_nothing(const LayerContext& ctx, bool has_camera, double t_src_ms) {
    const Project& p = ctx.project;
    const CursorRecording& track = ctx.cursor;
    // An enabled cursor counts as drawn even when cursor_at would be absent, keeping the answer on
    // the "it would draw" side.
    if (ctx.film || !p.blur_regions.empty() || p.cursor.enabled) return false;
    // Ripples only change pixels while one is running, so highlights that are on but idle at
    // t_src_ms still allow "nothing".
    if (p.cursor.click_highlights && p.recording.cursor_reliable && cursor_render::ripple_at(track.clicks, t_src_ms))
        return false;
    // has_camera stands in for the camera argument of draw_frame_layers being present.
    if (p.camera_overlay.enabled && p.camera && has_camera) return false;
    if (!p.annotations.empty() || !p.captions.empty()) return false;
    return !(p.show_keystrokes && !track.keys.empty());
}

void draw_frame_layers(std::span<uint8_t> frame, size_t width, size_t height,
                       const LayerContext& ctx, const ContentMapping& mapping,
                       std::optional<Point> cursor_at, std::optional<CameraImage> camera,
                       double t_out_ms, double t_src_ms) {
    const Project& p = ctx.project;
    const CursorRecording& track = ctx.cursor;
    // The grade takes output time in seconds, so the grain follows output frames rather than
    // source time.
    if (ctx.film) ctx.film->apply_to(frame, width, height, t_out_ms / 1000.0);

    if (!p.blur_regions.empty()) {
        // Without a camera-operator transform the region boxes go through a default-constructed
        // CardTransform.
        const camera_operator::CardTransform transform =
            mapping.transform.value_or(camera_operator::CardTransform{});
        region_blur::draw_blur_regions(frame, width, height, mapping.rect, mapping.window, t_src_ms,
                                       mapping.warp, transform, p.blur_regions);
    }

    // Source dimensions let the cursor and ripple code map recorded positions into the content
    // mapping.
    const double src_w = static_cast<double>(p.recording.width);
    const double src_h = static_cast<double>(p.recording.height);
    if (p.cursor.click_highlights && p.recording.cursor_reliable) {
        cursor_render::draw_ripples(frame, width, height, mapping, track.clicks, src_w, src_h, t_src_ms);
    }
    // The cursor needs both the project switch and a smoothed position; without samples it is
    // skipped.
    if (p.cursor.enabled && cursor_at) {
        double size = p.cursor.size;
        if (p.cursor.click_scale) size *= cursor_render::press_scale_at(track.clicks, t_src_ms);
        const double opacity =
            p.cursor.hide_idle ? cursor_render::idle_alpha_at(track.samples, track.clicks, t_src_ms) : 1.0;
        cursor_render::draw_cursor(frame, width, height, mapping, p.cursor.theme, src_w, src_h, *cursor_at,
                                   size, opacity);
    }

    if (p.camera_overlay.enabled && p.camera && camera) {
        camera::draw_overlay(frame, width, height, p.camera_overlay, camera->rgba, camera->width,
                             camera->height);
    }

    if (!p.annotations.empty()) {
        overlay::draw_annotations(frame, width, height, ctx.face, p.annotations, t_src_ms);
    }
    if (p.show_keystrokes && !track.keys.empty()) {
        overlay::draw_keystrokes(frame, width, height, ctx.face, track.keys, t_src_ms);
    }
    if (!p.captions.empty()) {
        overlay::draw_captions(frame, width, height, ctx.face, p.captions, p.caption_mode, t_src_ms);
    }
}

}  // namespace velquin::render::effects
