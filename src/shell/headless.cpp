/*
 * Implements the windowless shell. Events are handed to whatever sink the harness set, and the
 * folders come from the Linux path helpers. Shortcuts are stored but never bound to keys, and
 * clipboard and file-manager requests go to the desktop helpers.
 */
#include "headless.hpp"

#include "desktop.hpp"
#include "paths.hpp"

namespace velquin::shell {

void HeadlessShell::set_event_sink(EventSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

// The sink is copied under the lock and called outside it, so a sink that emits again or replaces
// the sink does not deadlock on mutex_.
void HeadlessShell::emit_all(std::string_view event, std::string_view payload_json) {
    EventSink sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    // With no sink set, the copy is empty and the event is dropped without error.
    if (sink) sink(event, payload_json);
}

Result<std::string> HeadlessShell::app_data_dir() const { return linux_data_dir(); }

Result<std::string> HeadlessShell::home_dir() const { return linux_home_dir(); }

Result<std::string> HeadlessShell::document_dir() const { return linux_document_dir(); }

Status HeadlessShell::unregister_all_shortcuts() {
    std::lock_guard lock(mutex_);
    shortcuts_.clear();
    return {};
}

Status HeadlessShell::register_shortcut(std::string_view accelerator, std::function<void()> on_press) {
    std::lock_guard lock(mutex_);
    // The callbacks are kept but never invoked here. Registering the same accelerator twice keeps
    // two entries.
    shortcuts_.emplace_back(std::string(accelerator), std::move(on_press));
    return {};
}

Status HeadlessShell::copy_file_to_clipboard(const std::string& path) { return put_file_on_clipboard(path); }

Status HeadlessShell::reveal_in_folder(const std::string& path) { return show_in_file_manager(path); }

// There is no window to place, so this succeeds without doing anything.
Status HeadlessShell::fullscreen_window_on_display(std::string_view, double, double) { return {}; }

std::vector<std::string> HeadlessShell::shortcuts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& s : shortcuts_) out.push_back(s.first);
    return out;
}

}  // namespace velquin::shell
