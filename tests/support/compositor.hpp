// A compositor for the render tests, made or the test program ends: every
// later check would only repeat that it could not be made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "base/error.hpp"
#include "render/compositor.hpp"

namespace velquin::render::compositor {

inline Compositor make(uint32_t ow, uint32_t oh, uint32_t sw, uint32_t sh, const StyleSettings& st,
                       double crop = 1.0) {
    auto c = Compositor::create(ow, oh, sw, sh, st, crop);
    if (!c) {
        ADD_FAILURE() << err_str(c.error());
        std::abort();
    }
    return std::move(*c);
}

}  // namespace velquin::render::compositor
