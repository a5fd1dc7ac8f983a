// The shell of the headless harness (`velquin-cli call` and `session`): no
// windows. Events go to a sink that the harness sets; the folders are the
// Linux ones; global shortcuts are only remembered (nothing grabs the
// keyboard); the clipboard and the file manager are the desktop's, when the
// environment names one (DISPLAY, the session bus), as for the desktop shell.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/shell.hpp"

namespace velquin::shell {

class HeadlessShell : public Shell {
public:
    using EventSink = std::function<void(std::string_view event, std::string_view payload_json)>;

    // Where events go; without a sink they are dropped. Set before the first call.
    void set_event_sink(EventSink sink);

    void emit_all(std::string_view event, std::string_view payload_json) override;
    Result<std::string> app_data_dir() const override;
    Result<std::string> home_dir() const override;
    Result<std::string> document_dir() const override;
    Status unregister_all_shortcuts() override;
    Status register_shortcut(std::string_view accelerator, std::function<void()> on_press) override;
    Status copy_file_to_clipboard(const std::string& path) override;
    Status reveal_in_folder(const std::string& path) override;
    Status fullscreen_window_on_display(std::string_view label, double x, double y) override;
    bool wait_until_shown(std::chrono::milliseconds) override { return true; }

    // The accelerators registered now, in registration order.
    std::vector<std::string> shortcuts() const;

private:
    mutable std::mutex mutex_;
    EventSink sink_;
    std::vector<std::pair<std::string, std::function<void()>>> shortcuts_;
};

}  // namespace velquin::shell
