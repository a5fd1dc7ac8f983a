#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "commands/paths.hpp"
#include "lib.hpp"
#include "shell/paths.hpp"
#include "support.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using std::nullopt;
using std::optional;
using std::string;

TEST(DataFolder, FollowsXdgDataHomeOrTheHomeFolder) {
    struct {
        optional<string> xdg;
        optional<string> home;
        const char* result;
    } cases[] = {
        {"/data", "/home/u", "/data/com.ostrel.velquin"},
        {"/data/", "/home/u", "/data/com.ostrel.velquin"},
        {"/data", nullopt, "/data/com.ostrel.velquin"},
        {nullopt, "/home/u", "/home/u/.local/share/com.ostrel.velquin"},
        {"", "/home/u/", "/home/u/.local/share/com.ostrel.velquin"},
        // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
        {"rel/data", "/home/u", "/home/u/.local/share/com.ostrel.velquin"},
        {nullopt, nullopt, "unknown path"},
        {"rel", nullopt, "unknown path"},
        {nullopt, "relative/home", "unknown path"},
    };
    for (const auto& c : cases) {
        auto r = shell::data_dir_from(c.xdg, c.home);
        EXPECT_EQ(r ? *r : err_str(r.error()), c.result) << c.xdg.value_or("<unset>") << " " << c.home.value_or("<unset>");
    }
}

// A shell whose folders cannot be resolved.
class HomelessShell : public shell::HeadlessShell {
public:
    Result<string> app_data_dir() const override { return fail("unknown path"); }
    Result<string> home_dir() const override { return fail("unknown path"); }
    Result<string> document_dir() const override { return fail("unknown path"); }
};

TEST(DataFolder, ConfigDirAndRecordingsRootNeverCreateTheFolder) {
    test::TempDir tmp("xdg");
    const auto& base = tmp.path();
    setenv("XDG_DATA_HOME", base.c_str(), 1);
    shell::HeadlessShell shell;
    commands::App app(shell);
    auto dir = commands::config_dir(app);
    auto rec = commands::recordings_root(app);
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(dir);
    ASSERT_TRUE(rec);
    EXPECT_EQ(*dir, (base / "com.ostrel.velquin").string());
    EXPECT_EQ(*rec, (base / "com.ostrel.velquin" / "recordings").string());
    EXPECT_FALSE(fs::exists(*dir));

    HomelessShell homeless;
    commands::App lost(homeless);
    EXPECT_EQ(err_str(commands::config_dir(lost).error()), "unknown path");
    EXPECT_EQ(err_str(commands::recordings_root(lost).error()), "unknown path");
}

TEST(SetupHook, NeverFailsAndRegistersTheMediaServerState) {
    diagnostics::init();
    test::TempDir tmp("hook");
    const auto& base = tmp.path();
    setenv("XDG_DATA_HOME", base.c_str(), 1);
    shell::HeadlessShell shell;
    commands::App app(shell);
    app.server.running = commands::MediaServerState::Running{1, "stale"};
    testing::internal::CaptureStderr();
    setup_hook(app);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("XDG_DATA_HOME");
    // Every line the hook logs is a warning of the library's root module. The
    // hardware-encoder probe it starts in the background may report its
    // finding meanwhile; that line is the encoder module's.
    auto only_warnings = [](const std::string& text) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("[INFO] velquin_lib::encode::ffmpeg \u2014 ")) continue;
            EXPECT_TRUE(line.starts_with("[WARN] velquin_lib \u2014 ")) << line;
        }
    };
    only_warnings(err);
    // The hook registers the server's state in every case, empty when it did not start.
    EXPECT_FALSE(app.server.running && app.server.running->token == "stale");
    if (!app.server.running) {
        EXPECT_NE(err.find("media server failed to start: "), std::string::npos) << err;
    }

    // Without a home folder the settings and wallpaper steps are skipped silently.
    HomelessShell homeless;
    commands::App lost(homeless);
    lost.server.running = commands::MediaServerState::Running{1, "stale"};
    testing::internal::CaptureStderr();
    setup_hook(lost);
    err = testing::internal::GetCapturedStderr();
    only_warnings(err);
    EXPECT_EQ(err.find("wallpaper"), std::string::npos) << err;
    EXPECT_FALSE(lost.server.running && lost.server.running->token == "stale");
}

}  // namespace
}  // namespace velquin
