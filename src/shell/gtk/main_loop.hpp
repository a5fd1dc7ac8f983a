// Hopping onto the GTK main loop: WebKit and GTK objects are only touched
// there, while command answers and events come from worker threads.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <utility>

#include <glib.h>

namespace velquin::shell::gtk {

// Runs `f` on the main loop: at once when called there, otherwise soon.
inline void on_main(std::function<void()> f) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Shared ownership of an object that may only be touched on the main loop (a
// WebKit or JavaScriptCore handle) while copies of it travel through worker
// threads: whichever thread lets go of it last, the delete runs on the main
// loop.
template <class T, class... Args>
std::shared_ptr<T> make_main_owned(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* p) { on_main([p] { delete p; }); });
}

// Runs `f` on the main loop and waits for its result. Never call it from a
// job the main loop itself waits for.
template <class F>
auto on_main_wait(F f) -> decltype(f()) {
    using R = decltype(f());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto result = task->get_future();
    on_main([task] { (*task)(); });
    return result.get();
}

}  // namespace velquin::shell::gtk
