// The renderer's number rules, shared by every drawing and timing step so
// that a frame is fixed to the bit: 64-bit floats evaluated in the order the
// formulas are written, rounding halves away from zero, min/max that pass over
// a NaN operand, and float-to-integer conversions that saturate (NaN gives 0).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace velquin::render {

// Larger / smaller of two values; a NaN operand is treated as absent (both
// NaN gives NaN). Written out so that they inline in pixel loops.
inline double max_f(double a, double b) { return (b > a || std::isnan(a)) ? b : a; }
inline double min_f(double a, double b) { return (b < a || std::isnan(a)) ? b : a; }

// Limits v to [lo, hi]; a NaN stays NaN (callers that must not see one test
// for it afterwards).
inline double clamp_f(double v, double lo, double hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// Round half away from zero.
inline double round_half_away(double v) { return std::round(v); }

// A float as a signed integer: saturates at the ends of the range, NaN is 0.
inline int64_t sat_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// A float as an unsigned 64-bit integer: saturates, NaN and negatives are 0.
inline uint64_t sat_u64(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

// A colour value as an 8-bit channel: rounded half away from zero, clamped to
// 0..255, NaN gives 0.
inline uint8_t to_channel(double v) {
    // Same result as clamp(round(v), 0, 255) without the library call: below
    // 254.5 the integer part is exact and v minus it is exact too.
    if (!(v > 0.0)) return 0;
    if (v >= 254.5) return 255;
    int i = static_cast<int>(v);
    return static_cast<uint8_t>(i + (v - static_cast<double>(i) >= 0.5 ? 1 : 0));
}

}  // namespace velquin::render
