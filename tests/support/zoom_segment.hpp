// A zoom segment of the render tests, identified "z".
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "types/zoom.hpp"

namespace velquin::render {

// Every value is stored as given, with no checks, so even a start after its end passes through.
// Unless given, the transition is 300 ms, the mode is Fixed and there are no keyframes.
inline ZoomSegment seg(uint64_t start, uint64_t end, double zoom, double cx, double cy,
                       uint64_t transition = 300, ZoomMode mode = ZoomMode::Fixed,
                       std::vector<ZoomKeyframe> keys = {}) {
    ZoomSegment s;
    s.id = "z";
    s.start_ms = start;
    s.end_ms = end;
    s.zoom = zoom;
    s.cx = cx;
    s.cy = cy;
    s.transition_ms = transition;
    s.mode = mode;
    s.keyframes = std::move(keys);
    return s;
}

}  // namespace velquin::render
