/*
 * Renders one output frame the way the export does, with a single picture standing in for the
 * decoded source frame. It builds the time map to find the source instant, creates a compositor
 * and, for this frame only, resolves the typeface and film grade. Zoom windows come from the
 * smoothed cursor, alongside camera operator motion and cinematic tilt. The source is composited
 * into the output buffer, then the layers are drawn over it through a content mapping built from
 * the same windows, motion and tilt.
 */
#include "render/still.hpp"

#include <algorithm>
#include <cmath>

#include "render/camera_operator.hpp"
#include "render/cinematic.hpp"
#include "render/compositor.hpp"
#include "render/effects/cursor_render.hpp"
#include "render/effects/film.hpp"
#include "render/effects/layers.hpp"
#include "render/numeric.hpp"
#include "render/text.hpp"
#include "render/timemap.hpp"
#include "render/zoom.hpp"

namespace velquin::render::still {

double reframe_crop_aspect(const Project& project, uint32_t out_w, uint32_t out_h) {
    if (!project.style.auto_reframe) return 1.0;
    // For example, a 1081x1920 output counts as 1080x1920; against a 1920x1080 recording that
    // gives 0.5625 / 1.778 ≈ 0.316.
    const double ew = static_cast<double>(out_w - out_w % 2);
    const double eh = static_cast<double>(out_h - out_h % 2);
    const double rec_w = project.recording.width;
    const double rec_h = project.recording.height == 0 ? 1.0 : project.recording.height;
    const double a = clamp_f((ew / eh) / (rec_w / rec_h), 0.05, 20.0);
    // A NaN ratio, as when both even sides are 0, falls back to 1. An infinite ratio is clamped to
    // 20.
    return std::isnan(a) ? 1.0 : a;
}

bool needs_cursor_data(const Project& project) {
    const CursorStyle& c = project.cursor;
    if (c.enabled || c.click_sound || project.show_keystrokes) return true;
    // Click highlights count only when the recording marks its cursor track reliable.
    if (c.click_highlights && project.recording.cursor_reliable) return true;
    return std::any_of(project.zoom_segments.begin(), project.zoom_segments.end(),
                       [](const ZoomSegment& z) { return z.mode == ZoomMode::Follow; });
}

Result<image::Rgba> render_frame(const Project& project, const image::Rgba& source, FrameSize size,
                                 double t_out_ms, const FrameExtras& extras) {
    const timemap::TimeMap map = timemap::TimeMap::build(project);
    VQ_CHECK(timemap::check_for_export(map));
    // fps is limited to 5..60 before it feeds the motion-blur windows.
    const uint32_t fps = std::clamp<uint32_t>(project.export_settings.fps, 5, 60);
    const double t_src = map.source_at(t_out_ms);
    // The same crop aspect goes to both the compositor and the zoom windows, so their framing
    // agrees.
    const double crop = reframe_crop_aspect(project, size.width, size.height);

    const compositor::Compositor comp =
        VQ_TRY(compositor::Compositor::create(size.width, size.height, source.width, source.height, project.style, crop)
                   .context("preparing compositor"));

    // The typeface and the grade live for a whole export; here for one frame.
    auto face = draw::Typeface::carried();
    if (!face) return fail("bundled font parses");
    const auto grade = film::FilmGrade::resolve(effects::film_preset_index(project.film.preset),
                                                project.film.intensity);

    const auto prepared = zoom::prepare_segments(project.zoom_segments);
    const auto& samples = extras.cursor.samples;
    const auto cursor_at = [&](double t) {
        return cursor_render::smooth_cursor_at(samples, t, project.cursor.smoothing);
    };
    // Windows are computed at the source instant, with the playback speed there and the output
    // width.
    const zoom::FrameWindows fw = zoom::frame_windows(
        prepared, cursor_at, t_src, crop,
        project.style.motion_blur ? zoom::MotionBlur::On : zoom::MotionBlur::Off,
        map.speed_at(t_src), fps, static_cast<double>(size.width));
    const auto motion = camera_operator::operator_motion(project.camera_operator, t_out_ms);
    const auto cine = cinematic::eval_cinematic(project.zoom_segments, t_src);

    image::Rgba out;
    out.width = size.width;
    out.height = size.height;
    out.pixels.resize(static_cast<size_t>(size.width) * size.height * 4);
    // Compositing fills out.pixels first; the layers drawn below paint over it.
    comp.composite_cine(source.pixels, fw.all(), motion, cine, out.pixels);

    compositor::ContentMapping mapping = comp.mapping(fw.layout(), motion);
    mapping.warp = comp.cine_warp(fw.layout(), cine);
    // The camera picture is wrapped only when one was supplied, so the bubble is drawn only then.
    std::optional<effects::CameraImage> camera;
    if (extras.camera) {
        camera = effects::CameraImage{extras.camera->pixels, extras.camera->width, extras.camera->height};
    }
    const effects::LayerContext ctx{project, extras.cursor, *face, grade};
    effects::draw_frame_layers(out.pixels, size.width, size.height, ctx, mapping, cursor_at(t_src),
                               camera, t_out_ms, t_src);
    return out;
}

}  // namespace velquin::render::still
