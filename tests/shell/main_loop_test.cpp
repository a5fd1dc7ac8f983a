#include "shell/gtk/main_loop.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace velquin::shell::gtk {
namespace {

// Records the thread it died on and ends the loop.
struct Probe {
    Probe(std::thread::id* died_on, GMainLoop* loop) : died_on(died_on), loop(loop) {}
    ~Probe() {
        *died_on = std::this_thread::get_id();
        g_main_loop_quit(loop);
    }
    std::thread::id* died_on;
    GMainLoop* loop;
};

// A page's reply travels to the commands worker inside the call; the worker
// often drops its copy after the main loop has answered and dropped its own.
// Releasing WebKit's reply and JavaScriptCore's context there crashed the
// program now and then.
TEST(MainOwned, TheLastCopyDroppedOnAWorkerIsDeletedOnTheMainLoop) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread::id died_on;
    auto owned = make_main_owned<Probe>(&died_on, loop);
    std::thread worker;
    // The worker lets go while the loop runs, as the commands worker does.
    on_main([&] { worker = std::thread([copy = std::move(owned)]() mutable { copy.reset(); }); });
    guint guard = g_timeout_add_seconds(
        60, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
    g_main_loop_run(loop);
    worker.join();
    g_source_remove(guard);
    g_main_loop_unref(loop);
    EXPECT_EQ(died_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace velquin::shell::gtk
