// The file side of `velquin-cli frame`: reads the project, the source
// picture, the recording's input track and the camera picture, has the
// renderer draw the frame, and writes it as PNG. The renderer itself takes
// records and pictures only. Runs on the calling thread plus the renderer's
// pool.
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"
#include "render/still.hpp"

namespace velquin::cli {

// Reads the project file, the source picture (PNG or JPEG), the recording's
// cursor data when the project needs it (an unreadable file counts as an
// empty track, as in the export) and the camera picture when one is named,
// renders the frame (at the source's size unless `size` is given) and writes
// it as PNG.
Status render_frame_file(const std::string& project_path, const std::string& source_path,
                         double t_out_ms, const std::string& out_path,
                         std::optional<render::still::FrameSize> size,
                         const std::optional<std::string>& camera_path = std::nullopt);

}  // namespace velquin::cli
