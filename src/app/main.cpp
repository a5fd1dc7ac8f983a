// The desktop program: `velquin` opens the main window; `velquin
// --automation` also accepts WebDriver sessions (WebKitWebDriver).
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/diagnostics.hpp"
#include "base/file_safety.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "shell/gtk/desktop.hpp"
#include "shell/page_rendering.hpp"

int main(int argc, char** argv) {
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) {
            automation = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: velquin [--automation]\n"
                        "  --automation  accept WebDriver sessions (WebKitWebDriver)\n");
            return 0;
        } else {
            std::fprintf(stderr, "velquin: unknown argument %s (try --help)\n", argv[i]);
            return 2;
        }
    }
    velquin::diagnostics::init();
    // Before any thread or web process: the web processes inherit the choice.
    velquin::shell::apply_page_rendering();
    // A file-size limit makes writes fail (like a full disk), not the program end.
    velquin::ignore_file_size_signal();
    // The desktop lives as long as the process: worker threads may still
    // answer while the program ends.
    // The hot keys are X11 key grabs.
    auto* desktop =
        new velquin::shell::gtk::Desktop(automation, std::make_unique<velquin::platform::x11::GlobalHotkeys>());
    return desktop->run(argv[0]);
}
