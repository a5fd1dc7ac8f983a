/*
 * Chooses whether WebKit draws the page on the CPU. probe_gl gathers the user's own setting,
 * whether a render node opens, and the renderer that a forked child reports from a windowless GLES
 * context. choose_page_rendering turns these facts into a decision with a reason, and
 * apply_page_rendering sets the environment variable and logs the choice. Because the GL probe
 * runs in a child under a time limit, a driver that hangs or crashes costs only that child.
 */
#include "shell/page_rendering.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/log.hpp"

namespace velquin::shell {

namespace {

constexpr std::string_view kTarget = "velquin::shell";
constexpr const char* kCpuSetting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
// A probe that has not answered by then counts as no usable GPU.
constexpr auto kProbeLimit = std::chrono::seconds(3);

// True when any /dev/dri/renderD* node opens read-write. A missing directory, or every node
// refusing to open, gives false.
bool openable_render_node() {
    DIR* dir = ::opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (!found) {
        const dirent* e = ::readdir(dir);
        if (!e) break;
        // Only names starting with "renderD" are tried; "card" nodes are skipped.
        if (std::strncmp(e->d_name, "renderD", 7) != 0) continue;
        const std::string path = std::string("/dev/dri/") + e->d_name;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            found = true;
        }
    }
    ::closedir(dir);
    return found;
}

// EGL, reached through dlopen so that the program needs no GL library to
// build or start; only the few names the probe uses.
using EGLDisplay = void*;
using EGLConfig = void*;
using EGLContext = void*;
using EGLint = int32_t;
constexpr EGLint kEglNone = 0x3038;
constexpr EGLint kEglSurfaceType = 0x3033;
constexpr EGLint kEglPbufferBit = 0x0001;
constexpr EGLint kEglRenderableType = 0x3040;
constexpr EGLint kEglOpenGlEs2Bit = 0x0004;
constexpr EGLint kEglContextClientVersion = 0x3098;
constexpr unsigned kEglOpenGlEsApi = 0x30A0;
constexpr unsigned kEglPlatformSurfacelessMesa = 0x31DD;
constexpr unsigned kGlRenderer = 0x1F01;

// In the probe's child: the renderer of a GLES context made without any
// window, or nothing.
std::optional<std::string> egl_renderer() {
    // The library is loaded only inside the probe's child, so the main process never maps the GL
    // driver.
    void* egl = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!egl) return std::nullopt;
    using GetProcAddress = void* (*)(const char*);
    auto get_proc = reinterpret_cast<GetProcAddress>(::dlsym(egl, "eglGetProcAddress"));
    if (!get_proc) return std::nullopt;
    auto fn = [&](const char* name) { return get_proc(name); };
    using GetPlatformDisplay = EGLDisplay (*)(unsigned, void*, const EGLint*);
    using GetDisplay = EGLDisplay (*)(void*);
    using Initialize = unsigned (*)(EGLDisplay, EGLint*, EGLint*);
    using BindApi = unsigned (*)(unsigned);
    using ChooseConfig = unsigned (*)(EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint*);
    using CreateContext = EGLContext (*)(EGLDisplay, EGLConfig, EGLContext, const EGLint*);
    using MakeCurrent = unsigned (*)(EGLDisplay, void*, void*, EGLContext);
    using GetString = const unsigned char* (*)(unsigned);

    EGLDisplay display = nullptr;
    // Prefers the surfaceless Mesa platform, which needs no display server. It falls back to the
    // default display when the extension is missing or yields no display.
    if (auto platform = reinterpret_cast<GetPlatformDisplay>(fn("eglGetPlatformDisplayEXT"))) {
        display = platform(kEglPlatformSurfacelessMesa, nullptr, nullptr);
    }
    if (!display) {
        auto plain = reinterpret_cast<GetDisplay>(::dlsym(egl, "eglGetDisplay"));
        if (plain) display = plain(nullptr);
    }
    auto initialize = reinterpret_cast<Initialize>(::dlsym(egl, "eglInitialize"));
    auto bind = reinterpret_cast<BindApi>(::dlsym(egl, "eglBindAPI"));
    auto choose = reinterpret_cast<ChooseConfig>(::dlsym(egl, "eglChooseConfig"));
    auto create = reinterpret_cast<CreateContext>(::dlsym(egl, "eglCreateContext"));
    auto make_current = reinterpret_cast<MakeCurrent>(::dlsym(egl, "eglMakeCurrent"));
    // Any missing entry point means no context can be made, which the caller reads as no usable
    // GPU.
    if (!display || !initialize || !bind || !choose || !create || !make_current) return std::nullopt;
    EGLint major = 0, minor = 0;
    if (!initialize(display, &major, &minor) || !bind(kEglOpenGlEsApi)) return std::nullopt;
    const EGLint config_attrs[] = {kEglSurfaceType, kEglPbufferBit, kEglRenderableType, kEglOpenGlEs2Bit, kEglNone};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // Asks for one pbuffer-capable GLES2 config; no match ends the probe.
    if (!choose(display, config_attrs, &config, 1, &configs) || configs < 1) return std::nullopt;
    const EGLint context_attrs[] = {kEglContextClientVersion, 2, kEglNone};
    EGLContext context = create(display, config, nullptr, context_attrs);
    // The context is made current with no surfaces, which is all that reading the renderer string
    // needs.
    if (!context || !make_current(display, nullptr, nullptr, context)) return std::nullopt;
    auto get_string = reinterpret_cast<GetString>(fn("glGetString"));
    // When eglGetProcAddress gives no glGetString, the GLES library is opened and searched
    // directly.
    if (!get_string) {
        if (void* gles = ::dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_LOCAL)) {
            get_string = reinterpret_cast<GetString>(::dlsym(gles, "glGetString"));
        }
    }
    if (!get_string) return std::nullopt;
    const unsigned char* name = get_string(kGlRenderer);
    if (!name) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(name));
}

// The renderer found by a child process, which writes its name into a pipe.
std::optional<std::string> renderer_from_child() {
    int fds[2];
    // CLOEXEC keeps the pipe out of any program started later.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    // The child writes the renderer name, if any, and exits. Writing nothing lets the parent's
    // read see end of file with no data.
    if (pid == 0) {
        ::close(fds[0]);
        // A driver's chatter is not the program's.
        const int null = ::open("/dev/null", O_WRONLY);
        // The driver's messages go to /dev/null; stdout is left alone.
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        if (auto name = egl_renderer()) {
            std::string_view rest = *name;
            while (!rest.empty()) {
                const ssize_t n = ::write(fds[1], rest.data(), rest.size());
                // A failed or empty write stops sending, and the parent then gets a short name.
                if (n <= 0) break;
                rest.remove_prefix(static_cast<size_t>(n));
            }
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + kProbeLimit;
    bool finished = false;
    while (!finished) {
        // Recomputes the remaining time on each pass, so interrupted polls and partial reads never
        // stretch the wait past kProbeLimit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // A poll timeout or error leaves finished false, which later kills the child.
        if (r <= 0) break;
        char buf[256];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of file, or a read error other than EINTR, marks the probe finished with whatever
        // was read so far.
        if (n <= 0) {
            finished = true;
        } else {
            out.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fds[0]);
    // A child still running at the deadline is killed before it is reaped.
    if (!finished) ::kill(pid, SIGKILL);
    int status = 0;
    // Reaping is retried on EINTR, so no zombie is left behind.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A timeout or an empty answer both count as no GL context.
    if (!finished || out.empty()) return std::nullopt;
    return out;
}

}  // namespace

// Case-insensitive substring match: "LLVMpipe" lower-cases to "llvmpipe" and counts as software.
bool is_software_renderer(const std::string& renderer) {
    std::string lower = renderer;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader", "lavapipe"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

namespace {
// Any non-empty value except "0" means CPU, so "false" also selects the CPU.
bool setting_means_cpu(std::string_view value) { return !value.empty() && value != "0"; }
}  // namespace

bool page_drawn_on_cpu() {
    const char* set = std::getenv(kCpuSetting);
    return set && setting_means_cpu(set);
}

PageRendering choose_page_rendering(const GlFacts& facts) {
    // The user's setting decides alone, and is quoted in the reason.
    if (facts.user_setting) {
        const bool cpu = setting_means_cpu(*facts.user_setting);
        return {cpu, std::string(kCpuSetting) + " set to \"" + *facts.user_setting + "\""};
    }
    // The checks run in order (render node, then context, then renderer name), and the first one
    // that fails picks the CPU with its reason.
    if (!facts.render_node) return {true, "no GPU render node"};
    if (!facts.renderer) return {true, "no GL context on the GPU"};
    if (is_software_renderer(*facts.renderer)) return {true, "software GL (" + *facts.renderer + ")"};
    return {false, *facts.renderer};
}

GlFacts probe_gl() {
    GlFacts facts;
    // When the user set the variable, nothing is probed and no child is forked.
    if (const char* set = std::getenv(kCpuSetting)) {
        facts.user_setting = set;
        return facts;
    }
    facts.render_node = openable_render_node();
    // The child is only forked when a render node opened.
    if (facts.render_node) facts.renderer = renderer_from_child();
    return facts;
}

PageRendering apply_page_rendering() {
    const GlFacts facts = probe_gl();
    PageRendering choice = choose_page_rendering(facts);
    // The variable is written only when the CPU is chosen and the user set nothing, so a GPU
    // choice leaves the environment unchanged.
    if (choice.cpu && !facts.user_setting) ::setenv(kCpuSetting, "1", 0);
    log::info(kTarget, std::string("the page is drawn ") + (choice.cpu ? "on the CPU" : "with the GPU") + " (" +
                           choice.reason + ")");
    return choice;
}

}  // namespace velquin::shell
