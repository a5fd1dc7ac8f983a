#include <gtest/gtest.h>

#include <sstream>

#include "shell/harness.hpp"
#include "support.hpp"

namespace velquin {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Session, AnswersEveryRequestOnceTaggedByItsId) {
    test::TempDir tmp("session");
    test::ScopedEnv xdg("XDG_DATA_HOME", (tmp.path() / "data").string());
    std::istringstream in(
        "{\"id\":1,\"cmd\":\"audio_peaks\",\"args\":{\"path\":\"/a.mp4\"}}\n"
        "\n"
        "{\"id\":\"two\",\"cmd\":\"get_settings\"}\n"
        "{\"cmd\":\"load_project\",\"args\":{\"path\":null},\"id\":3}\n"
        "not json\n"
        "[1]\n"
        "{\"id\":6}\n"
        "{\"id\":7,\"cmd\":\"Start_recording\",\"args\":{}}\n"
        "{\"id\":8,\"cmd\":\"save_project\"}\n"
        "{\"id\":9,\"cmd\":\"save_project\",\"args\":[\"/x\"]}\n"
        "{\"id\":10,\"cmd\":\"stop_recording\"}");
    std::ostringstream out;
    EXPECT_EQ(harness::session(in, out), 0);
    auto got = lines_of(out.str());
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = {
        R"({"id":1,"error":"invalid args `buckets` for command `audio_peaks`: command audio_peaks missing required key buckets"})",
        R"({"id":"two","ok":{"defaultFps":30,"defaultQuality":"medium","countdownSecs":3,"hotkeysEnabled":true,)"
        R"("captureCursor":false,"onboardingDone":false,"diagnostics":false}})",
        R"({"id":3,"error":"invalid args `path` for command `load_project`: invalid type: null, expected a string"})",
        R"({"id":null,"error":"invalid request: expected ident at line 1 column 2"})",
        R"({"id":null,"error":"invalid request: expected an object"})",
        R"({"id":6,"error":"invalid request: \"cmd\" must be a string"})",
        R"({"id":7,"error":"Command Start_recording not found"})",
        R"({"id":8,"error":"invalid args `path` for command `save_project`: command save_project missing required key path"})",
        R"({"id":9,"error":"invalid args `path` for command `save_project`: command save_project missing required key path"})",
        R"({"id":10,"error":"no recording in progress"})",
    };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST(Call, PrintsTheAnswerOrTheRejectionLine) {
    std::ostringstream out, err;
    EXPECT_EQ(harness::call("Start_recording", "{}", out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Command Start_recording not found\n");

    std::ostringstream out2, err2;
    EXPECT_EQ(harness::call("get_display_bounds", "{\"kind\":\"display\",\"id\":1", out2, err2), 2);
    EXPECT_NE(err2.str().find("EOF while parsing an object"), std::string::npos) << err2.str();
}

}  // namespace
}  // namespace velquin
