// A warmed-up export allocates nothing per frame: after two frames of each
// compositing path, further frames make no call to operator new (the
// program-wide one is replaced here by a counting one).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/error.hpp"
#include "render/camera_operator.hpp"
#include "render/cinematic.hpp"
#include "render/compositor.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<size_t> allocations{0};

}  // namespace

// The replacement operators pair malloc with free themselves; GCC cannot see
// that they replace the global ones and warns about the pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace velquin::render::compositor {
namespace {

TEST(CompositeAllocations, NoneOnceWarm) {
    for (bool ambient : {false, true}) {
        StyleSettings st;
        if (ambient) {
            st.background.kind = BackgroundStyle::Ambient{60.0};
        } else {
            st.background.kind = BackgroundStyle::Gradient{"#123", "#fed", 30.0};
        }
        st.padding_pct = 8;
        st.corner_radius_pct = 3;
        st.shadow = 50;
        st.frame = FrameStyle::Browser;
        auto made = Compositor::create(320, 180, 400, 250, st, 1.0);
        ASSERT_TRUE(made.has_value()) << err_str(made.error());
        const Compositor& c = *made;
        std::vector<uint8_t> src(400 * 250 * 4, 90), out(320 * 180 * 4);
        const std::vector<ZoomWindow> rest = {{0, 0, 1, 1}};
        const std::vector<ZoomWindow> zoomed = {{0.2, 0.1, 0.6, 0.6}};
        const std::vector<ZoomWindow> blurred = {
            {0.18, 0.1, 0.6, 0.6}, {0.2, 0.1, 0.6, 0.6}, {0.22, 0.1, 0.6, 0.6}};
        const CinematicState tilt{0.8, 1.0, true};
        const OperatorMotion moved{1.03, 0.01, 0.02, -0.01};
        auto all = [&] {
            c.composite_cine(src, rest, {}, std::nullopt, out);
            c.composite_cine(src, zoomed, {}, std::nullopt, out);
            c.composite_cine(src, blurred, {}, std::nullopt, out);
            c.composite_cine(src, zoomed, {}, tilt, out);
            c.composite_cine(src, rest, moved, std::nullopt, out);
            c.composite_cine(src, blurred, moved, tilt, out);
        };
        all();
        all();
        allocations = 0;
        counting = true;
        all();
        all();
        counting = false;
        EXPECT_EQ(allocations.load(), 0u) << (ambient ? "ambient" : "gradient");
    }
}

}  // namespace
}  // namespace velquin::render::compositor
