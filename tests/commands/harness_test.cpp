/*
 * Tests the line-based harness. harness::session reads one JSON request per input line and writes
 * one JSON answer line per request: {"id":…,"ok":…} or {"id":…,"error":…}. harness::call runs a
 * single command and prints to out or err with an exit code. Async commands may answer out of
 * order, so tests either sort both the output and the expected lines or match each expected prefix
 * against an unused answer. Each session test runs under a ScopedHome, so settings, recordings and
 * wallpapers live in a temporary home.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "shell/harness.hpp"
#include "support.hpp"

namespace velquin {
namespace {

// getline drops each '\n', and a trailing newline adds no empty last element.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The blank line gets no answer, so ten lines with text yield ten answers. A line that is not
// JSON, or not an object, is answered with id null; an object without a string "cmd" keeps its id.
// An "args" array reads as missing keys, as in the dispatcher.
TEST(Session, AnswersEveryRequestOnceTaggedByItsId) {
    test::ScopedHome home("session-ids");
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
    // The session returns 0 even when every request fails.
    EXPECT_EQ(harness::session(in, out), 0);
    auto got = lines_of(out.str());
    // Sorting both sides makes the check independent of the order async answers arrive in.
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

TEST(Session, RunsTheSetupHookBeforeTheFirstRequest) {
    test::ScopedHome home("session-hook");
    std::istringstream in("{\"id\":1,\"cmd\":\"media_server_info\"}\n");
    std::ostringstream out;
    EXPECT_EQ(harness::session(in, out), 0);
    auto got = lines_of(out.str());
    ASSERT_EQ(got.size(), 1u) << out.str();
    // Only the start of the answer is pinned, since the port varies from run to run.
    EXPECT_TRUE(got[0].starts_with(R"({"id":1,"ok":{"port":)")) << got[0];
    // The setup hook has written each of these preset wallpapers into the data folder before the
    // first request is answered.
    for (const char* id : {"aurora", "sunset", "violet-haze", "ocean", "ember", "twilight"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(home.data_dir() / "wallpapers" / (std::string(id) + ".png")))
            << id;
    }
}

// "body" carries Base64 bytes and "headers" a string map whose names match without regard to case.
// The second upload to the same folder is appended after the first, so camera.webm ends up holding
// "hello world".
TEST(Session, TakesRawBodiesWithHeaders) {
    test::ScopedHome home("session-raw");
    std::filesystem::create_directories(home.recordings() / "rec-1");
    const std::string dir = (home.recordings() / "rec-1").string();
    // "aGVsbG8g" is "hello ", "d29ybGQ" is "world" (padding left out).
    std::istringstream in(
        "{\"id\":1,\"cmd\":\"append_camera_file\",\"body\":\"aGVsbG8g\",\"headers\":{\"X-Recording-Dir\":\"" +
        dir + "\",\"x-first\":\"1\"}}\n"
        "{\"id\":2,\"cmd\":\"load_project\",\"body\":\"\"}\n"
        "{\"id\":3,\"cmd\":\"get_settings\",\"body\":\"a*b=\"}\n"
        "{\"id\":4,\"cmd\":\"get_settings\",\"body\":\"\",\"args\":{}}\n"
        "{\"id\":5,\"cmd\":\"get_settings\",\"headers\":{\"x-first\":1}}\n"
        "{\"id\":6,\"cmd\":\"append_camera_file\",\"body\":\"d29ybGQ\",\"headers\":{\"x-recording-dir\":\"" +
        dir + "\",\"x-first\":\"0\"}}\n");
    std::ostringstream out;
    EXPECT_EQ(harness::session(in, out), 0);
    auto got = lines_of(out.str());
    std::sort(got.begin(), got.end());
    // An empty body is still a bytes payload, which load_project's reader refuses. A non-Base64
    // body, "args" together with "body", and a non-string header value are refused before any
    // command runs.
    std::vector<std::string> want = {
        R"({"id":1,"ok":")" + dir + R"(/camera.webm"})",
        R"({"id":2,"error":"invalid args `path` for command `load_project`: command load_project expected a value )"
        R"(for key path but the IPC call used a bytes payload"})",
        R"({"id":3,"error":"invalid request: \"body\" must be a Base64 string"})",
        R"({"id":4,"error":"invalid request: \"args\" and \"body\" exclude each other"})",
        R"({"id":5,"error":"invalid request: \"headers\" must be an object of strings"})",
        R"({"id":6,"ok":")" + dir + R"(/camera.webm"})",
    };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(test::fs_read(home.recordings() / "rec-1" / "camera.webm"), "hello world");
}

TEST(Session, RefusesABodyOverItsCommandsLimitInTheBridgesWordsAndAnswersTheNextLine) {
    test::ScopedHome home("session-over");
    // 1 MiB + 3 bytes of Base64 "A"s (zero bytes), over the 1 MiB of any
    // command but the camera's; before its command too.
    const std::string over((((size_t{1} << 20) + 3) / 3) * 4, 'A');
    std::istringstream in("{\"id\":1,\"cmd\":\"save_settings\",\"body\":\"" + over + "\"}\n" +
                          "{\"id\":2,\"body\":\"" + over + "\",\"cmd\":\"load_project\"}\n" +
                          "{\"id\":3,\"cmd\":\"get_recording_state\"}\n");
    std::ostringstream out;
    EXPECT_EQ(harness::session(in, out), 0);
    auto got = lines_of(out.str());
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = {
        R"({"id":1,"error":"a command body is larger than 1 MiB"})",
        R"({"id":2,"error":"a command body is larger than 1 MiB"})",
        R"({"id":3,"ok":{"status":"idle","elapsedMs":0}})",
    };
    EXPECT_EQ(got, want);
}

// The id is copied from the line's own text rather than re-serialized, so big integers, -0, 1E+2,
// 0.10, escapes and spacing come back unchanged. Duplicate "id" keys take the last one, and a key
// spelled with escapes still counts as "id". Even on lines that fail as requests, an id whose own
// text is valid JSON is echoed. An id given by a lone surrogate, bad UTF-8, a raw tab, an
// overflowing or leading-zero number, an unknown literal, too-deep nesting, or a non-object line
// becomes null.
TEST(Session, AnswersWithTheIdAsTheLineWroteIt) {
    test::ScopedHome home("session-id-text");
    struct Case {
        std::string line;
        std::string id;  // the answer's id text
        bool ok;
    };
    const std::string long_id = "\"" + std::string(300, 'x') + "\"";
    // 100000 nested arrays; as args, the line fails but its earlier id is still echoed, and as the
    // id itself, the answer's id is null.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const Case cases[] = {
        // Requests: the id comes back byte for byte, not as the number or
        // string it reads as.
        {R"({"id":123456789012345678901234567890123456789,"cmd":"get_recording_state"})",
         "123456789012345678901234567890123456789", true},
        {R"({"id":-0,"cmd":"get_recording_state"})", "-0", true},
        {R"({"id":1E+2,"cmd":"get_recording_state"})", "1E+2", true},
        {R"({"id":0.10,"cmd":"get_recording_state"})", "0.10", true},
        {R"({"id" : "\u00e9\/\ud83d\ude00" , "cmd":"get_recording_state"})", R"("\u00e9\/\ud83d\ude00")", true},
        {R"({"id":{"n":[1, 2]},"cmd":"get_recording_state"})", R"({"n":[1, 2]})", true},
        {R"({"\u0069d":"escaped name","cmd":"get_recording_state"})", R"("escaped name")", true},
        {R"({"id":1,"cmd":"get_recording_state","id":"last"})", R"("last")", true},
        {R"({"id":)" + long_id + R"(,"cmd":"get_recording_state"})", long_id, true},
        // Lines that are no request, whose id is still readable.
        {R"({"id":5,"cmd":"get_rec)", "5", false},
        {R"({"id":6,"cmd":"get_recording_state","args":{"p":"a)" "\xff" R"(b"}})", "6", false},
        {R"({"id":"seven","cmd":"get_recording_state","args":["\ud800"]})", R"("seven")", false},
        {std::string(R"({"id":8,"cmd":"get_recording_state)") + '\0' + "\"}", "8", false},
        {R"({"id":9,"cmd":"get_recording_state","args":[1e400]})", "9", false},
        {R"({"id":1E1,"cmd":"get_recording_state","args":)" + deep + "}", "1E1", false},
        {R"({"cmd":"get_recording_state","args":[1e400],"id":[10, "ten"]})", R"([10, "ten"])", false},
        {R"({"id":11,"cmd":"get_recording_state"} and more)", "11", false},
        {R"({"id":12})", "12", false},
        // No id, or none that can be read or echoed as JSON: null.
        {R"({"cmd":"get_recording_state")", "null", false},
        {R"({"cmd":"get_recording_state","id":5)", "null", false},
        {R"({"id":[5,"cmd":"get_recording_state"})", "null", false},
        {R"({"id":5,"id":)", "null", false},
        {R"({"id":"\ud800","cmd":"get_recording_state"})", "null", false},
        {R"({"id":")" "\xc3\x28" R"(","cmd":"get_recording_state"})", "null", false},
        {"{\"id\":\"a\tb\",\"cmd\":\"get_recording_state\"}", "null", false},
        {R"({"id":1e400,"cmd":"get_recording_state"})", "null", false},
        {R"({"id":01,"cmd":"get_recording_state"})", "null", false},
        {R"({"id":tru,"cmd":"get_recording_state"})", "null", false},
        {R"({"id":)" + deep + R"(,"cmd":"get_recording_state"})", "null", false},
        {"[5]", "null", false},
    };
    std::string input;
    for (const Case& c : cases) input += c.line + "\n";
    std::istringstream in(input);
    std::ostringstream out;
    EXPECT_EQ(harness::session(in, out), 0);
    auto got = lines_of(out.str());
    // Each input line, valid or not, gets exactly one answer line.
    ASSERT_EQ(got.size(), std::size(cases)) << out.str().substr(0, 4000);
    for (const std::string& answer : got) {
        // Every answer must parse as JSON, including the ones that echo an id's raw text.
        EXPECT_TRUE(json::parse(answer)) << answer.substr(0, 400);
    }
    // Each case takes one answer with its id and kind; answers of requests
    // may come in any order.
    std::vector<bool> used(got.size(), false);
    // Each case claims the first unused answer with its prefix, so two cases with the same prefix
    // cannot both match one line.
    for (const Case& c : cases) {
        const std::string want = "{\"id\":" + c.id + (c.ok ? ",\"ok\":" : ",\"error\":");
        bool found = false;
        for (size_t k = 0; k < got.size() && !found; ++k) {
            if (!used[k] && got[k].starts_with(want)) used[k] = found = true;
        }
        EXPECT_TRUE(found) << "no answer starting " << want.substr(0, 80) << " for " << c.line.substr(0, 80);
    }
}

TEST(Call, PrintsTheAnswerOrTheRejectionLine) {
    std::ostringstream out, err;
    // A command error goes to err with a newline and returns 1, and nothing is written to out.
    EXPECT_EQ(harness::call("Start_recording", "{}", out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Command Start_recording not found\n");

    std::ostringstream out2, err2;
    // The args lack a closing brace. Unreadable JSON returns 2, and the parser's message is passed
    // through to err.
    EXPECT_EQ(harness::call("get_display_bounds", "{\"kind\":\"display\",\"id\":1", out2, err2), 2);
    EXPECT_NE(err2.str().find("EOF while parsing an object"), std::string::npos) << err2.str();
}

}  // namespace
}  // namespace velquin
