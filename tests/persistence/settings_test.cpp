// The settings file: all or nothing when read, the pretty form when written,
// and a write that cannot leave a truncated file behind.
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "persistence/settings.hpp"
#include "support.hpp"

namespace velquin {
namespace {

using test::names_in;
using test::TempDir;
using test::write_text;
namespace fs = std::filesystem;

// The record that load returns when the file is missing or faulty, with fields in the order the
// JSON keys appear: fps 30, quality Medium, countdown 3, hotkeys on, and cursor capture,
// onboarding and diagnostics off.
const AppSettings kDefaults{30, ExportQuality::Medium, 3, true, false, false, false};

TEST(SettingsLoad, AnyFaultGivesTheWholeDefaultRecord) {
    TempDir tmp("settings");
    const auto data = tmp.path() / "data";
    // The data folder does not exist yet, and a missing file yields the default record.
    EXPECT_EQ(settings::load(data.string()), kDefaults);
    // The record that `all` plus "diagnostics":false decodes to; each case below expects either
    // this record or kDefaults, never a mix.
    const AppSettings stored{60, ExportQuality::High, 0, false, true, true, false};
    const std::string all =
        R"("defaultFps":60,"defaultQuality":"high","countdownSecs":0,"hotkeysEnabled":false,"captureCursor":true,"onboardingDone":true)";
    // Each text is written to the file verbatim. For example, dropping "diagnostics" gives the
    // defaults rather than a partial fill. A repeated known key such as countdownSecs is rejected,
    // but a repeated unknown "theme" is not. An fps of 60.0, the quality "ultra" or a second value
    // after the object each give the defaults. A seven-element array in field order is read like
    // the object.
    struct Case {
        std::string text;
        AppSettings want;
    } cases[] = {
        {"{" + all + R"(,"diagnostics":false})", stored},
        {"\n{" + all + R"(,"diagnostics":false,"theme":{"dark":[1,2]}}  )" "\n", stored},
        {"{" + all + "}", kDefaults},
        {"{" + all + R"(,"diagnostics":false,"countdownSecs":1})", kDefaults},
        {"{" + all + R"(,"diagnostics":false,"theme":1,"theme":2})", stored},
        {R"({"defaultFps":60.0,)" + all.substr(all.find("\"defaultQuality")) + R"(,"diagnostics":false})", kDefaults},
        {R"({"defaultFps":60,"defaultQuality":{"high":null},)" + all.substr(all.find("\"countdownSecs")) +
             R"(,"diagnostics":false})",
         stored},
        {R"({"defaultFps":60,"defaultQuality":"ultra",)" + all.substr(all.find("\"countdownSecs")) +
             R"(,"diagnostics":false})",
         kDefaults},
        {"{" + all + R"(,"diagnostics":false} {})", kDefaults},
        {"[60,\"high\",0,false,true,true,false]", stored},
        {"", kDefaults},
        {"\xEF\xBB\xBF{" + all + R"(,"diagnostics":false})", kDefaults},
        {"{" + all + ",\"diagnostics\":false,\"x\":\"\xFF\"}", kDefaults},
    };
    // The byte-for-byte check after every load shows that loading never rewrites or repairs a bad
    // file.
    for (const auto& c : cases) {
        write_text(data / "settings.json", c.text);
        EXPECT_EQ(settings::load(data.string()), c.want) << c.text;
        EXPECT_EQ(test::fs_read(data / "settings.json"), c.text) << "the file is never touched";
    }
    fs::remove(data / "settings.json");
    // A folder standing where the file should be is one more fault that ends in the defaults.
    fs::create_directories(data / "settings.json");
    EXPECT_EQ(settings::load(data.string()), kDefaults);
}

TEST(SettingsSave, WritesThePrettyFormAndReadsItBack) {
    TempDir tmp("settings-save");
    // The two missing levels "a/data" show that save creates its parent folders.
    const auto data = tmp.path() / "a" / "data";
    const AppSettings s{24, ExportQuality::Low, 10, false, true, true, true};
    ASSERT_TRUE(settings::save(data.string(), s));
    // The pretty form uses two-space indentation, one member per line, and no trailing newline.
    EXPECT_EQ(test::fs_read(data / "settings.json"),
              "{\n"
              "  \"defaultFps\": 24,\n"
              "  \"defaultQuality\": \"low\",\n"
              "  \"countdownSecs\": 10,\n"
              "  \"hotkeysEnabled\": false,\n"
              "  \"captureCursor\": true,\n"
              "  \"onboardingDone\": true,\n"
              "  \"diagnostics\": true\n"
              "}");
    EXPECT_EQ(settings::load(data.string()), s);
    // Only settings.json remains, so no side file is left after a successful save.
    EXPECT_EQ(names_in(data), std::vector<std::string>{"settings.json"});
}

TEST(SettingsSave, AFailedWriteKeepsThePreviousSettings) {
    TempDir tmp("settings-fail");
    const auto data = tmp.path() / "data";
    const AppSettings s{24, ExportQuality::Low, 10, false, true, true, false};
    ASSERT_TRUE(settings::save(data.string(), s));
    Status r;
    {
        // The pretty form is longer than 40 bytes, so the write fails after its file was created.
        // The limit ends with the scope, before the checks below.
        test::FileSizeLimit limit(40);
        r = settings::save(data.string(), kDefaults);
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "writing settings: File too large (os error 27)");
    // The earlier save must still be readable in full, and no extra file may remain in the folder.
    EXPECT_EQ(settings::load(data.string()), s);
    EXPECT_EQ(names_in(data), std::vector<std::string>{"settings.json"});

    // The target is a folder: the replace fails, nothing is left behind.
    fs::remove(data / "settings.json");
    // The child "x" keeps the folder non-empty, so it cannot be replaced. Afterwards only that
    // folder is listed.
    fs::create_directories(data / "settings.json" / "x");
    r = settings::save(data.string(), s);
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "writing settings: Is a directory (os error 21)");
    EXPECT_EQ(names_in(data), std::vector<std::string>{"settings.json"});

    // The data path names a regular file, so the folder cannot be created. Only the message prefix
    // is checked.
    write_text(tmp.path() / "file", "");
    r = settings::save((tmp.path() / "file").string(), s);
    ASSERT_FALSE(r);
    EXPECT_TRUE(err_str(r.error()).starts_with("creating config directory: ")) << err_str(r.error());
}

}  // namespace
}  // namespace velquin
