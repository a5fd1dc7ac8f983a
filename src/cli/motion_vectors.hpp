// The motion vectors: a JSON table of what the renderer computes for a fixed
// set of inputs (zoom windows, time-map spans and lookups, tilt states and
// warps, camera-operator motion, raw and smoothed cursor points, click pulses
// and idle fades, the card's layout and window chrome, and the film grade's
// tone curves, grain and graded pictures). The page's preview mirrors these formulas; its tests read
// the checked-in table (tests/fixtures/motion/motion-vectors.json) and the
// backend's tests regenerate it, so neither side can drift on its own.
#pragma once

#include <string>

namespace velquin::cli {

// The whole table, pretty-printed, ending with a newline. Deterministic.
std::string motion_vectors_json();

}  // namespace velquin::cli
