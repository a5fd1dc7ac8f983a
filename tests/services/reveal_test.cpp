// reveal_in_folder against a private session bus (a real dbus-daemon). The
// desktop's file manager cannot run here, so a small stand-in owns the
// freedesktop file-manager name and records what it is asked to show; the
// fallback opens the folder with the default application that a private
// mimeapps.list names.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "support.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startupId' direction='in'/></method>"
    "</interface></node>";

// Owns org.freedesktop.FileManager1 on its own connection and main loop.
class FileManagerStandIn {
public:
    explicit FileManagerStandIn(const std::string& address) {
        thread_ = std::thread([this, address] { run(address); });
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return ready_ != 0; });
    }
    ~FileManagerStandIn() {
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
    bool ready() {
        std::lock_guard lock(mutex_);
        return ready_ == 1;
    }
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
        auto* me = static_cast<FileManagerStandIn*>(self);
        if (g_strcmp0(method, "ShowItems") == 0) {
            GVariantIter* uris = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(params, "(as&s)", &uris, &startup);
            const gchar* uri = nullptr;
            std::lock_guard lock(me->mutex_);
            while (g_variant_iter_loop(uris, "&s", &uri)) me->shown_.push_back(uri);
            g_variant_iter_free(uris);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static void on_acquired(GDBusConnection*, const gchar*, gpointer self) { static_cast<FileManagerStandIn*>(self)->set_ready(1); }
    static void on_lost(GDBusConnection*, const gchar*, gpointer self) { static_cast<FileManagerStandIn*>(self)->set_ready(-1); }

    void set_ready(int v) {
        std::lock_guard lock(mutex_);
        if (ready_ == 0) ready_ = v;
        cv_.notify_all();
    }

    void run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        GError* error = nullptr;
        GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        guint owner = 0;
        if (conn) {
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
            static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(conn, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
            g_dbus_node_info_unref(info);
            owner = g_bus_own_name_on_connection(conn, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                 on_acquired, on_lost, this, nullptr);
            g_main_loop_run(loop_);
        } else {
            g_clear_error(&error);
            set_ready(-1);
        }
        if (owner) g_bus_unown_name(owner);
        if (conn) {
            g_dbus_connection_close_sync(conn, nullptr, nullptr);
            g_object_unref(conn);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cv_;
    int ready_ = 0;
    std::vector<std::string> shown_;
};

// A private session bus for the test.
class PrivateBus {
public:
    PrivateBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus_); }
    ~PrivateBus() {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    std::string address() const { return g_test_dbus_get_bus_address(bus_); }

private:
    GTestDBus* bus_;
};

TEST(RevealInFolder, AsksTheFileManagerServiceToShowTheItemSelected) {
    test::ScopedHome home("reveal-service");
    PrivateBus bus;
    FileManagerStandIn fm(bus.address());
    ASSERT_TRUE(fm.ready());
    test::write_bytes(home.root() / "clips" / "a b#1.mp4", "x");
    fs::create_directory_symlink(home.root() / "clips", home.root() / "link");

    test::Harness h;
    commands::Answer a = h.call("reveal_in_folder", "path", (home.root() / "link" / ".." / "link" / "a b#1.mp4").string());
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "null");
    const std::string canonical = fs::canonical(home.root() / "clips" / "a b#1.mp4").string();
    std::string uri = "file://";
    for (char c : canonical) {
        if (c == ' ') uri += "%20";
        else if (c == '#') uri += "%23";
        else uri += c;
    }
    EXPECT_EQ(fm.shown(), std::vector<std::string>{uri});

    a = h.call("reveal_in_folder", "path", (home.root() / "missing.mp4").string());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "No such file or directory (os error 2)");
    EXPECT_EQ(fm.shown().size(), 1u);
}

TEST(RevealInFolder, OpensTheFolderWhenNoFileManagerServiceAnswers) {
    test::ScopedHome home("reveal-fallback");
    // GLib reads these once, so they are set before anything of GLib runs.
    setenv("XDG_CONFIG_HOME", (home.root() / "config").c_str(), 1);
    const fs::path opened = home.root() / "opened.txt";
    const fs::path script = home.root() / "fm.sh";
    test::write_bytes(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + opened.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    test::write_bytes(home.root() / "data" / "applications" / "velquin-test-folder.desktop",
                      "[Desktop Entry]\nType=Application\nName=Folder stand-in\nExec=" + script.string() +
                          " %u\nMimeType=inode/directory;\n");
    test::write_bytes(home.root() / "config" / "mimeapps.list",
                      "[Default Applications]\ninode/directory=velquin-test-folder.desktop\n");
    PrivateBus bus;  // a session bus on which no file manager runs

    test::write_bytes(home.root() / "clips" / "a.mp4", "x");
    test::Harness h;
    commands::Answer a = h.call("reveal_in_folder", "path", (home.root() / "clips" / "a.mp4").string());
    EXPECT_TRUE(a.ok) << a.text;
    for (int i = 0; i < 100 && test::fs_read(opened).find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The folder's application gets the folder as a path or as a file URI.
    std::string got = test::fs_read(opened);
    if (got.starts_with("file://")) got.erase(0, 7);
    EXPECT_EQ(got, fs::canonical(home.root() / "clips").string() + "\n");
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace velquin
