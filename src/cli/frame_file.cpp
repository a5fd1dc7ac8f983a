/*
 * Renders one still frame from files. It reads and parses the project, loads the source image, the
 * cursor track when needed and an optional camera image, draws at the chosen size and writes a
 * PNG. Each failure is tagged with the file it concerns.
 */
#include "cli/frame_file.hpp"

#include "base/fs_util.hpp"
#include "json/codec.hpp"
#include "render/image_io.hpp"
#include "types/cursor_data.hpp"
#include "types/project_doc.hpp"

namespace velquin::cli {

using render::still::FrameExtras;
using render::still::FrameSize;
namespace image = render::image;

Status render_frame_file(const std::string& project_path, const std::string& source_path,
                         double t_out_ms, const std::string& out_path,
                         std::optional<FrameSize> size,
                         const std::optional<std::string>& camera_path) {
    const std::string text =
        VQ_TRY(read_file(project_path, kMaxProjectFileBytes).context("reading project " + project_path));
    // Parse errors have their own type, so they are turned into an Error before the context is
    // added.
    auto project = json::read_text<Project>(text);
    if (!project) {
        return std::unexpected(
            project.error().to_error().context("reading project " + project_path));
    }
    const image::Rgba source =
        VQ_TRY(image::load_file(source_path).context("reading source image " + source_path));
    FrameExtras extras;
    if (render::still::needs_cursor_data(*project)) {
        // A failed read leaves extras.cursor at its default rather than failing the render.
        auto track = read_cursor_file(project->recording.cursor_data_path);
        if (track) extras.cursor = std::move(*track);
    }
    if (camera_path) {
        extras.camera =
            VQ_TRY(image::load_file(*camera_path).context("reading camera image " + *camera_path));
    }
    // Without a size the output takes the source image's width and height.
    const FrameSize out_size = size.value_or(FrameSize{source.width, source.height});
    const image::Rgba frame = VQ_TRY(render::still::render_frame(*project, source, out_size, t_out_ms, extras));
    return image::write_png_file(out_path, frame).context("writing " + out_path);
}

}  // namespace velquin::cli
