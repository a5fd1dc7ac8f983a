// The status and target commands against a private X server.
#include <gtest/gtest.h>

#include <algorithm>

#include "../capture/x11_test_client.hpp"
#include "commands/status.hpp"
#include "json/record.hpp"

namespace velquin::commands {
namespace {

// With an X server present, both permission calls report screen recording as granted. Creating,
// listing, measuring and then destroying the window has to happen in this order.
TEST(StatusX11, PermissionsTargetsAndBounds) {
    EXPECT_EQ(json::to_compact(check_permissions()), R"({"screenRecording":true,"microphone":true})");
    EXPECT_EQ(json::to_compact(request_permissions()), R"({"screenRecording":true,"microphone":true})");

    testing::TestClient client;
    const auto window = client.create(testing::titled_window(100, 60, 320, 200, "Notes", "Editor"));
    // Syncing lets the server handle the new window before the targets are listed.
    client.sync();

    auto targets = list_capture_targets();
    ASSERT_TRUE(targets.has_value()) << err_str(targets.error());
    ASSERT_FALSE(targets->empty());
    // The display comes first in the list, which is why front() is used as the display below.
    EXPECT_EQ(targets->front().kind, CaptureTargetKind::Display);
    auto it = std::find_if(targets->begin(), targets->end(), [&](const CaptureTarget& t) { return t.id == window; });
    ASSERT_NE(it, targets->end());
    // The title puts "Editor" before "Notes", joined by an em dash, although create received them
    // in the other order.
    EXPECT_EQ(json::to_compact(*it), R"({"id":)" + std::to_string(window) + R"(,"kind":"window","title":"Editor — Notes"})");

    const CaptureTarget display = targets->front();
    EXPECT_EQ(json::to_compact(get_display_bounds(CaptureTargetKind::Display, display.id)),
              R"({"x":0.0,"y":0.0,"w":1920.0,"h":1080.0})");
    EXPECT_EQ(json::to_compact(get_display_bounds(CaptureTargetKind::Window, window)),
              R"({"x":100.0,"y":60.0,"w":320.0,"h":200.0})");

    client.destroy(window);
    client.sync();
    // Once the window is destroyed, its bounds serialize as a plain JSON null.
    EXPECT_EQ(json::to_compact(get_display_bounds(CaptureTargetKind::Window, window)), "null");
}

}  // namespace
}  // namespace velquin::commands
