// One output frame of a project composited from one source picture, the way
// the export composites the frame at that output instant (time map, zoom
// windows with motion blur, camera operator, tilt, compositor). Used by
// `velquin-cli frame` so that a person, or a test, can look at a frame.
// Runs on the calling thread plus the renderer's pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "error.hpp"
#include "render/image_io.hpp"
#include "types/project_doc.hpp"

namespace velquin::render::still {

struct FrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The crop aspect of automatic reframing for an output of out_w x out_h: 1
// when reframing is off, otherwise the output's aspect (sides rounded down to
// even numbers) over the recording's, limited to 0.05..20.
double reframe_crop_aspect(const Project& project, uint32_t out_w, uint32_t out_h);

// The frame at output instant t_out_ms (milliseconds) with `source` standing
// for the decoded screen frame at the matching source instant. No cursor
// data is read, so following zooms hold their own target.
Result<image::Rgba> render_frame(const Project& project, const image::Rgba& source, FrameSize size,
                                 double t_out_ms);

// Reads the project file and the source picture (PNG or JPEG), renders the
// frame (at the source's size unless `size` is given) and writes it as PNG.
Status render_frame_file(const std::string& project_path, const std::string& source_path,
                         double t_out_ms, const std::string& out_path,
                         std::optional<FrameSize> size);

}  // namespace velquin::render::still
