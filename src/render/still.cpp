#include "render/still.hpp"

#include <algorithm>
#include <cmath>

#include "fs_util.hpp"
#include "json/codec.hpp"
#include "render/camera_operator.hpp"
#include "render/cinematic.hpp"
#include "render/compositor.hpp"
#include "render/numeric.hpp"
#include "render/timemap.hpp"
#include "render/zoom.hpp"

namespace velquin::render::still {

double reframe_crop_aspect(const Project& project, uint32_t out_w, uint32_t out_h) {
    if (!project.style.auto_reframe) return 1.0;
    const double ew = static_cast<double>(out_w - out_w % 2);
    const double eh = static_cast<double>(out_h - out_h % 2);
    const double rec_w = project.recording.width;
    const double rec_h = project.recording.height == 0 ? 1.0 : project.recording.height;
    const double a = clamp_f((ew / eh) / (rec_w / rec_h), 0.05, 20.0);
    return std::isnan(a) ? 1.0 : a;
}

Result<image::Rgba> render_frame(const Project& project, const image::Rgba& source, FrameSize size,
                                 double t_out_ms) {
    const timemap::TimeMap map = timemap::TimeMap::build(project);
    VQ_CHECK(timemap::check_for_export(map));
    const uint32_t fps = std::clamp<uint32_t>(project.export_settings.fps, 5, 60);
    const double t_src = map.source_at(t_out_ms);
    const double crop = reframe_crop_aspect(project, size.width, size.height);

    auto made = compositor::Compositor::create(size.width, size.height, source.width, source.height,
                                               project.style, crop);
    if (!made) return std::unexpected(std::move(made.error()).context("preparing compositor"));
    const compositor::Compositor& comp = *made;

    const auto prepared = zoom::prepare_segments(project.zoom_segments);
    const auto no_cursor = [](double) { return std::optional<Point>(); };
    const zoom::FrameWindows fw = zoom::frame_windows(
        prepared, no_cursor, t_src, crop,
        project.style.motion_blur ? zoom::MotionBlur::On : zoom::MotionBlur::Off,
        map.speed_at(t_src), fps, static_cast<double>(size.width));
    const auto motion = camera_operator::operator_motion(project.camera_operator, t_out_ms);
    const auto cine = cinematic::eval_cinematic(project.zoom_segments, t_src);

    image::Rgba out;
    out.width = size.width;
    out.height = size.height;
    out.pixels.resize(static_cast<size_t>(size.width) * size.height * 4);
    comp.composite_cine(source.pixels, fw.all(), motion, cine, out.pixels);
    return out;
}

Status render_frame_file(const std::string& project_path, const std::string& source_path,
                         double t_out_ms, const std::string& out_path,
                         std::optional<FrameSize> size) {
    const std::string text =
        VQ_TRY(read_file(project_path).context("reading project " + project_path));
    auto project = json::read_text<Project>(text);
    if (!project) {
        return std::unexpected(
            project.error().to_error().context("reading project " + project_path));
    }
    const image::Rgba source =
        VQ_TRY(image::load_file(source_path).context("reading source image " + source_path));
    const FrameSize out_size = size.value_or(FrameSize{source.width, source.height});
    const image::Rgba frame = VQ_TRY(render_frame(*project, source, out_size, t_out_ms));
    return image::write_png_file(out_path, frame).context("writing " + out_path);
}

}  // namespace velquin::render::still
