// One capture request of the engine: what to capture, which part of it, how
// often, in which pixel layout and at most how large.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry.hpp"
#include "targets.hpp"

namespace velquin::vornax::capturer {

// A source rectangle in points, relative to the top-left corner of the target.
using Area = Rect;

enum class OutputType {
    Yuv = 0,   // 8-bit 4:2:0 bi-planar, video range
    Bgr = 1,
    Rgb = 2,
    Bgra = 3,
};

enum class OutputResolution {
    Res480p = 0,
    Res720p = 1,
    Res1080p = 2,
    Res1440p = 3,
    Res2160p = 4,
    Res4320p = 5,
    Captured = 6,  // no cap: the source size times the display scale
};

struct Options {
    std::optional<targets::Target> target;  // none: the main display
    std::optional<Area> crop_area;           // none: the whole target
    uint32_t fps = 60;                       // at most one frame per 1/fps second; at least 1
    bool show_cursor = true;
    OutputType output_type = OutputType::Bgra;
    OutputResolution output_resolution = OutputResolution::Captured;
    // Windows that a display capture leaves out; none: none.
    std::optional<std::vector<targets::Target>> excluded_targets;
};

}  // namespace velquin::vornax::capturer
