// One output frame of a project composited from one source picture, the way
// the export renders the frame at that output instant (time map, smoothed
// cursor, zoom windows with motion blur, camera operator, tilt, compositor,
// then film grade, privacy blur, click ripples, cursor, camera bubble and the
// text overlays). Used by `velquin-cli frame` so that a person, or a test,
// can look at a frame. Runs on the calling thread plus the renderer's pool.
#pragma once

#include <cstdint>
#include <optional>

#include "base/error.hpp"
#include "render/image_io.hpp"
#include "types/cursor_data.hpp"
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

// What a frame draws beyond the screen picture: the recording's input track
// (cursor, clicks, key presses; empty when not loaded) and a picture standing
// for the camera frame of the bubble.
struct FrameExtras {
    CursorRecording cursor;
    std::optional<image::Rgba> camera;
};

// Whether the project draws or follows anything of the input track: the
// cursor, click ripples of a reliable track, the click sound, keystrokes or a
// following zoom. Only then is the cursor data read.
bool needs_cursor_data(const Project& project);

// The frame at output instant t_out_ms (milliseconds) with `source` standing
// for the decoded screen frame at the matching source instant. Fails with
// "bundled font parses" when the carried font cannot be read.
Result<image::Rgba> render_frame(const Project& project, const image::Rgba& source, FrameSize size,
                                 double t_out_ms, const FrameExtras& extras = {});

}  // namespace velquin::render::still
