// The choice between WebKit's GPU and CPU rasterisers: software GL and
// machines without a GPU draw on the CPU, the user's own setting wins.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/page_rendering.hpp"

namespace velquin::shell {
namespace {

// Each case hands choose_page_rendering a GlFacts and checks both the decision and the reason
// text, word for word. A change to a reason's wording therefore fails here. The last two cases
// show the first member deciding on its own: "1" picks the CPU even with a real GPU renderer, and
// "0" keeps the GPU even with no render node.
TEST(PageRendering, SoftwareGlAndMissingGpusDrawOnTheCpu) {
    struct Case {
        const char* name;
        GlFacts facts;
        bool cpu;
        const char* reason;
    } cases[] = {
        {"no render node (Xvfb, a virtual machine)", {std::nullopt, false, std::nullopt}, true, "no GPU render node"},
        {"a render node without a context", {std::nullopt, true, std::nullopt}, true, "no GL context on the GPU"},
        {"llvmpipe on a render node",
         {std::nullopt, true, "llvmpipe (LLVM 15.0.6, 256 bits)"},
         true,
         "software GL (llvmpipe (LLVM 15.0.6, 256 bits))"},
        {"a GPU", {std::nullopt, true, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)"}, false,
         "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)"},
        {"the user asks for the CPU", {"1", true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"}, true,
         "WEBKIT_SKIA_ENABLE_CPU_RENDERING set to \"1\""},
        {"the user asks for the GPU", {"0", false, std::nullopt}, false,
         "WEBKIT_SKIA_ENABLE_CPU_RENDERING set to \"0\""},
    };
    // For a GPU the reason is the renderer string itself. For software GL it is that string
    // wrapped in "software GL (...)".
    for (const auto& c : cases) {
        const PageRendering r = choose_page_rendering(c.facts);
        EXPECT_EQ(r.cpu, c.cpu) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
    }
}

// "llvmpipe" is recognised both bare and with a version suffix, while "virgl" counts as a GPU.
TEST(PageRendering, KnowsTheSoftwareRasterisers) {
    for (const char* soft : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "swrast",
                             "Google SwiftShader", "llvmpipe"}) {
        EXPECT_TRUE(is_software_renderer(soft)) << soft;
    }
    for (const char* gpu : {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "NVIDIA GeForce RTX 3060/PCIe/SSE2",
                            "AMD Radeon Pro 5500M", "virgl"}) {
        EXPECT_FALSE(is_software_renderer(gpu)) << gpu;
    }
}

// The variable is set to "0" before apply_page_rendering runs and must still read "0" afterwards,
// so the function may not overwrite it. EXPECT does not return early, so unsetenv always runs and
// later tests in the process never see the value.
TEST(PageRendering, TheUsersOwnSettingIsLeftAsItIs) {
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0", 1);
    const PageRendering r = apply_page_rendering();
    EXPECT_FALSE(r.cpu);
    EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "0");
    ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

}  // namespace
}  // namespace velquin::shell
