// The file manager of shell/desktop.hpp through GIO: the freedesktop
// file-manager service on the session bus, or else the default application
// of the folder that holds the item.
#include <gio/gio.h>

#include <string>

#include "base/fs_path.hpp"
#include "shell/desktop.hpp"

namespace velquin::shell {

namespace {

// How long the file manager may take to answer before the folder is opened
// instead.
constexpr int kShowItemsTimeoutMs = 5000;

std::string take_message(GError*& error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    g_clear_error(&error);
    return text;
}

}  // namespace

Status show_in_file_manager(const std::string& path) {
    GError* error = nullptr;
    std::string why_not_shown;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
        const std::string uri = fs_path::file_uri(path);
        const gchar* uris[] = {uri.c_str(), nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
            nullptr, &error);
        g_object_unref(bus);
        if (reply) {
            g_variant_unref(reply);
            return {};
        }
    }
    why_not_shown = take_message(error, "no session bus");

    const std::string folder_uri = fs_path::file_uri(fs_path::parent(path));
    if (g_app_info_launch_default_for_uri(folder_uri.c_str(), nullptr, &error)) return {};
    std::string why_not_opened = take_message(error, "no application for folders");
    return fail("the file manager service did not answer (" + why_not_shown + ") and the folder could not be opened (" +
                why_not_opened + ")");
}

}  // namespace velquin::shell
