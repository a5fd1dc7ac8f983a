// Four 64-bit floats at a time for the renderer's pixel loops. Every lane
// goes through the operations of the scalar formulas in the same order (the
// build forbids contraction into fused operations), and the helpers below
// mirror numeric.hpp's rules lane by lane, so a wide loop gives the scalar
// loop's bits. The helpers are always inlined: loops that use them are
// built once for any x86-64 and once with the 256-bit instructions
// (`[[gnu::target("avx2")]]`), picked at run time with has_avx2().
#pragma once

// No 256-bit value crosses a call (everything here is inlined).
#pragma GCC diagnostic ignored "-Wpsabi"

#include <cstdint>

namespace velquin::render::wide {

typedef double D4 __attribute__((vector_size(32)));
typedef int64_t M4 __attribute__((vector_size(32)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef uint32_t U4 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline D4 splat(double v) { return D4{v, v, v, v}; }

// max_f / min_f lane by lane: a NaN first operand is passed over.
[[gnu::always_inline]] inline D4 max4(D4 a, D4 b) { return (b > a) | (a != a) ? b : a; }
[[gnu::always_inline]] inline D4 min4(D4 a, D4 b) { return (b < a) | (a != a) ? b : a; }

// clamp_f lane by lane (a NaN stays NaN).
[[gnu::always_inline]] inline D4 clamp4(D4 v, double lo, double hi) {
    const D4 l = splat(lo), h = splat(hi);
    const D4 r = v < l ? l : v;
    return v > h ? h : r;
}

// to_channel lane by lane for values up to 255 or NaN: NaN and values not
// above 0 give 0; otherwise the integer part, plus one from a half up.
[[gnu::always_inline]] inline I4 channel4(D4 v) {
    const D4 c = v > splat(0.0) ? v : splat(0.0);
    const I4 i = __builtin_convertvector(c, I4);
    const M4 up = (c - __builtin_convertvector(i, D4)) >= splat(0.5);
    return i - __builtin_convertvector(up, I4);
}

// Whether the processor runs the 256-bit instructions.
inline bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// Whether the processor runs the 512-bit instructions (the zoomed card's
// and the tilt's sampling have forms for them).
inline bool has_avx512() {
    static const bool yes = __builtin_cpu_supports("avx512f");
    return yes;
}

}  // namespace velquin::render::wide
