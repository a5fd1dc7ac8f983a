// The status commands that need no display: the ffmpeg status with the real
// ffmpeg and with stand-ins that misbehave, and the version line rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../encode/support.hpp"
#include "commands/status.hpp"
#include "json/record.hpp"

namespace velquin::commands {
namespace {

using encode::test::make_script;
using encode::test::TempDir;

TEST(FfmpegStatus, VersionLineRules) {
    struct Case {
        std::string output;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"ffmpeg version 5.1.9 Copyright\nbuilt with gcc\n", "ffmpeg version 5.1.9 Copyright"},
        {"  ffmpeg 6 \r\nnext\n", "ffmpeg 6"},
        {"no line feed at all  ", "no line feed at all"},
        {"\nsecond line only", ""},
        {"   \r\nx", ""},
        {"", std::nullopt},
        {"\xC2\xA0\xE2\x80\x83version\xE3\x80\x80\n", "version"},  // Unicode white space trimmed
        {"bad \xFF byte\n", "bad \xEF\xBF\xBD byte"},                // invalid UTF-8 replaced
    };
    for (const auto& c : cases) EXPECT_EQ(version_line(c.output), c.version) << c.output;
}

TEST(FfmpegStatus, NotFoundAnswersTheCompactNullForm) {
    EXPECT_EQ(json::to_compact(ffmpeg_status_of(std::nullopt)), R"({"available":false,"path":null,"version":null})");
}

TEST(FfmpegStatus, RealFfmpegNamesItsVersion) {
    auto status = ffmpeg_status();
    ASSERT_TRUE(status.available);
    ASSERT_TRUE(status.path.has_value());
    ASSERT_TRUE(status.version.has_value());
    EXPECT_EQ(status.version->rfind("ffmpeg version ", 0), 0u) << *status.version;
}

TEST(FfmpegStatus, StandInsThatFailOrPrintNothing) {
    TempDir dir;
    // A banner followed by a failing exit: the banner still names the version.
    auto failing = make_script(dir, "failing", "echo '  ffmpeg version 9.9  '; echo more; exit 3");
    auto s1 = ffmpeg_status_of(failing);
    EXPECT_TRUE(s1.available);
    EXPECT_EQ(s1.path, failing);
    EXPECT_EQ(s1.version, "ffmpeg version 9.9");

    // Only standard error: standard output is empty, so no version.
    auto quiet = make_script(dir, "quiet", "echo 'ffmpeg version 1' >&2");
    EXPECT_EQ(ffmpeg_status_of(quiet).version, std::nullopt);

    // Found but cannot be started: the path without a version.
    std::string missing = dir / "gone";
    auto s3 = ffmpeg_status_of(missing);
    EXPECT_TRUE(s3.available);
    EXPECT_EQ(s3.path, missing);
    EXPECT_EQ(s3.version, std::nullopt);
}

TEST(Permissions, WithoutAnXServerCaptureIsNotGranted) {
    const char* saved = std::getenv("DISPLAY");
    std::string keep = saved ? saved : "";
    ::unsetenv("DISPLAY");
    EXPECT_EQ(json::to_compact(check_permissions()), R"({"screenRecording":false,"microphone":true})");
    EXPECT_EQ(json::to_compact(request_permissions()), R"({"screenRecording":false,"microphone":true})");
    EXPECT_FALSE(list_capture_targets().has_value());
    if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
}  // namespace velquin::commands
