// How WebKit draws the page: with the GPU where there is a usable one, on
// the CPU where there is none. WebKit's GPU rasteriser on a software GL
// (Mesa's llvmpipe, which every X server without a GPU offers, Xvfb
// included) is slow and has crashed the web process while a video played;
// its CPU rasteriser is the one that works there. The program finds out by
// itself which case it is in, before the first web process starts, so that
// nobody has to know a setting.
#pragma once

#include <optional>
#include <string>

namespace velquin::shell {

// What the probe found out about the machine's GL.
struct GlFacts {
    // WEBKIT_SKIA_ENABLE_CPU_RENDERING as the user set it, if at all.
    std::optional<std::string> user_setting;
    // Whether a GPU render node (/dev/dri/renderD*) can be opened.
    bool render_node = false;
    // GL_RENDERER of a context on that GPU, when one could be made.
    std::optional<std::string> renderer;
};

struct PageRendering {
    bool cpu = false;
    // Why, for the log: "no GPU render node", "software GL (llvmpipe ...)", ...
    std::string reason;
};

// Whether a GL renderer name is a software rasteriser.
bool is_software_renderer(const std::string& renderer);

// The rule: the user's own setting wins; otherwise the CPU unless a render
// node gave a hardware renderer.
PageRendering choose_page_rendering(const GlFacts& facts);

// Probes the machine: render nodes, then (only when there is one) the
// renderer of an EGL context made in a child process, so that a driver that
// hangs or crashes costs at most a moment of the start and never the program.
GlFacts probe_gl();

// Whether the web processes started from now on draw on the CPU, as the
// setting stands (after `apply_page_rendering`).
bool page_drawn_on_cpu();

// Probes, decides and, for the CPU, sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
// for the web processes to come; logs the choice. Call it before any thread
// or web view exists.
PageRendering apply_page_rendering();

}  // namespace velquin::shell
