// Records read along the value paths and the stream path: presence rules,
// member order, repeated keys, the array form, enumerations, and the cursor
// data file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "json/record.hpp"
#include "types/cursor_data.hpp"
#include "types/recording_meta.hpp"

namespace velquin {
namespace {

using json::read_stream;
using json::read_text;

// Runs `text` through read_text and gives either the compact re-encoding of the record or the
// error's text, so a single string comparison checks success and failure alike.
template <class T>
std::string value_path(std::string_view text) {
    auto r = read_text<T>(text);
    return r ? json::to_compact(*r) : r.error().text();
}

// Like value_path but through read_stream. Its errors end in " at line L column C", where C is the
// last character of the offending token, or the closing brace when a key is missing.
template <class T>
std::string stream_path(std::string_view text) {
    auto r = read_stream<T>(text);
    return r ? json::to_compact(*r) : r.error().text();
}

// Holds every RecordingMeta key except cursorCaptured. It is 132 characters long, and the column
// numbers below are counted from that length.
const char* kMeta =
    R"({"videoPath":"/a","cursorDataPath":"/b","width":1920,"height":1080,"fps":30,"durationMs":5000,"hasAudio":true,"cursorReliable":true})";
// kMeta as it reads back: the absent cursorCaptured comes out as true and is written last.
const char* kMetaOut =
    R"({"videoPath":"/a","cursorDataPath":"/b","width":1920,"height":1080,"fps":30,"durationMs":5000,"hasAudio":true,"cursorReliable":true,"cursorCaptured":true})";

TEST(Records, PresenceRulesOnBothPaths) {
    struct Case {
        std::string text;
        std::string value;   // value paths
        std::string stream;  // stream path (with position) where it differs
    };
    std::string m = kMeta;
    // Removes one key with its value and the comma after it. For the last key, "cursorReliable",
    // `end` stops at '}', which leaves the text ending in ",}"; the second erase drops that comma.
    auto without = [&](const std::string& key) {
        std::string t = m;
        auto at = t.find("\"" + key + "\":");
        auto end = t.find_first_of(",}", at);
        if (t[end] == ',') ++end;
        t.erase(at, end - at);
        if (t[t.size() - 2] == ',') t.erase(t.size() - 2, 1);
        return t;
    };
    // An empty `stream` skips the stream check for that case. Worked: without("width") drops the
    // 13 characters `"width":1920,`, leaving 119, so the missing key is reported at the final
    // brace, column 119. The null case is 154 characters long, and column 153 is the last letter
    // of null.
    const Case cases[] = {
        {m, kMetaOut, kMetaOut},
        {m.substr(0, m.size() - 1) + R"(,"cursorCaptured":false})",
         std::string(kMetaOut).replace(std::string(kMetaOut).find("\"cursorCaptured\":true"), 21,
                                       "\"cursorCaptured\":false"),
         ""},
        {m.substr(0, m.size() - 1) + R"(,"cursorCaptured":null})",
         "invalid type: null, expected a boolean", "invalid type: null, expected a boolean at line 1 column 153"},
        {without("width"), "missing field `width`", "missing field `width` at line 1 column 119"},
        {without("videoPath"), "missing field `videoPath`", ""},
        {R"({"fps":"30","hasAudio":true})", "invalid type: string \"30\", expected u32",
         "invalid type: string \"30\", expected u32 at line 1 column 11"},
        {R"({"width":1920.0})", "invalid type: floating point `1920.0`, expected u32",
         "invalid type: floating point `1920.0`, expected u32 at line 1 column 15"},
        {R"({"width":-1})", "invalid value: integer `-1`, expected u32",
         "invalid value: integer `-1`, expected u32 at line 1 column 11"},
        {R"({"width":4294967296})", "invalid value: integer `4294967296`, expected u32", ""},
        {"5", "invalid type: integer `5`, expected struct RecordingMeta",
         "invalid type: integer `5`, expected struct RecordingMeta at line 1 column 1"},
        {"\"x\"", "invalid type: string \"x\", expected struct RecordingMeta", ""},
        {"null", "invalid type: null, expected struct RecordingMeta", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_path<RecordingMeta>(c.text), c.value) << c.text;
        if (!c.stream.empty()) {
            EXPECT_EQ(stream_path<RecordingMeta>(c.text), c.stream) << c.text;
        }
    }
}

TEST(Records, WithoutBothNamesTheFirstInDeclarationOrder) {
    // Several declared keys are absent. The error names videoPath, the first in declaration order,
    // and not height's neighbours.
    EXPECT_EQ(value_path<RecordingMeta>(R"({"height":1})"), "missing field `videoPath`");
    // Errors in members come before missing keys; on the value paths the
    // member whose key sorts first is visited first.
    EXPECT_EQ(value_path<RecordingMeta>(R"({"width":"w","fps":"f"})"),
              "invalid type: string \"f\", expected u32");
    // The stream path stops at the first bad member in the text. "w" spans columns 10 to 12, so
    // the error is at column 12.
    EXPECT_EQ(stream_path<RecordingMeta>(R"({"width":"w","fps":"f"})"),
              "invalid type: string \"w\", expected u32 at line 1 column 12");
}

TEST(Records, UnknownKeysAreSkippedWhateverTheyHold) {
    std::string m = kMeta;
    // The unknown keys hold nested objects, arrays and null. Both paths skip them and give the
    // same record as kMeta.
    std::string text = m.substr(0, m.size() - 1) + R"(,"extra":{"deep":[1,{"x":null}]},"n":null})";
    EXPECT_EQ(value_path<RecordingMeta>(text), kMetaOut);
    EXPECT_EQ(stream_path<RecordingMeta>(text), kMetaOut);
    // The stream path still wants well-formed JSON there.
    std::string bad = m.substr(0, m.size() - 1) + R"(,"extra":[1,]})";
    // Worked: after the first 131 characters of kMeta, `,"extra":[1,` ends at column 143, so the
    // ']' after the stray comma is column 144.
    EXPECT_EQ(stream_path<RecordingMeta>(bad), "trailing comma at line 1 column 144");
}

TEST(Records, RepeatedKeys) {
    std::string m = kMeta;
    // The width key appears twice, first as 1920 and then as 640.
    std::string text = m.substr(0, m.size() - 1) + R"(,"width":640})";
    // Value paths: the last member wins silently.
    EXPECT_NE(value_path<RecordingMeta>(text).find("\"width\":640"), std::string::npos);
    // Stream path: an error naming the key, at the end of the repeated key.
    EXPECT_EQ(stream_path<RecordingMeta>(text), "duplicate field `width` at line 1 column 139");
    // A repeated key the record does not have is ignored on the stream path too.
    std::string other = m.substr(0, m.size() - 1) + R"(,"x":1,"x":2})";
    EXPECT_EQ(stream_path<RecordingMeta>(other), kMetaOut);
}

TEST(Records, ArrayForm) {
    // Eight elements fill every key except the ninth, cursorCaptured, which takes its default of
    // true. Seven fails, so only that defaulted tail may be left out.
    const char* eight = R"(["/a","/b",1920,1080,30,5000,true,true])";
    EXPECT_EQ(value_path<RecordingMeta>(eight), kMetaOut);
    EXPECT_EQ(stream_path<RecordingMeta>(eight), kMetaOut);
    const char* seven = R"(["/a","/b",1920,1080,30,5000,true])";
    EXPECT_EQ(value_path<RecordingMeta>(seven), "invalid length 7, expected struct RecordingMeta with 9 elements");
    // Column 34 is the closing bracket of the seven-element array.
    EXPECT_EQ(stream_path<RecordingMeta>(seven),
              "invalid length 7, expected struct RecordingMeta with 9 elements at line 1 column 34");
    const char* ten = R"(["/a","/b",1920,1080,30,5000,true,true,false,1])";
    // An element beyond the ninth is a length error on the value paths but trailing characters on
    // the stream path.
    EXPECT_EQ(value_path<RecordingMeta>(ten), "invalid length 10, expected fewer elements in array");
    EXPECT_EQ(stream_path<RecordingMeta>(ten), "trailing characters at line 1 column 46");
    EXPECT_EQ(value_path<RecordingMeta>("[]"), "invalid length 0, expected struct RecordingMeta with 9 elements");
    // Elements are matched by position, so the second must be cursorDataPath's string.
    EXPECT_EQ(value_path<RecordingMeta>(R"(["/a",2])"), "invalid type: integer `2`, expected a string");
    // Nullable and defaulted keys past the end take their absent values.
    EXPECT_EQ(value_path<ClickEvent>(R"([5,0.5,1,"right"])"),
              R"({"tMs":5,"x":0.5,"y":1.0,"button":"right","isDrag":false,"endTMs":null,"endX":null,"endY":null})");
    // Column 12 is the ']' that closes the three-element click `[1,0,0]`, which lacks the required
    // button.
    EXPECT_EQ(stream_path<CursorRecording>("[[],[[1,0,0]]]"),
              "invalid length 3, expected struct ClickEvent with 8 elements at line 1 column 12");
    EXPECT_EQ(stream_path<CursorRecording>(R"([[],[[1,0,0,"left"]]])"),
              R"({"samples":[],"clicks":[{"tMs":1,"x":0.0,"y":0.0,"button":"left","isDrag":false,"endTMs":null,"endX":null,"endY":null}],"keys":[],"scrolls":[],"windows":[]})");
}

TEST(Records, Enumerations) {
    // Splices `button` in raw after a 30-character prefix, so the button value starts at column
    // 31.
    auto click = [](const std::string& button) {
        return R"({"tMs":1,"x":0,"y":0,"button":)" + button + "}";
    };
    const std::string list = "expected one of `left`, `right`, `middle`";
    // Variant names are matched case-sensitively against the three listed names.
    EXPECT_EQ(value_path<ClickEvent>(click("\"Left\"")), "unknown variant `Left`, " + list);
    // "Left" spans columns 31 to 36.
    EXPECT_EQ(stream_path<ClickEvent>(click("\"Left\"")), "unknown variant `Left`, " + list + " at line 1 column 36");
    // A variant may also be written as a map with a single key whose value is null; both paths
    // read it as that variant.
    EXPECT_NE(value_path<ClickEvent>(click(R"({"middle":null})")).find("\"button\":\"middle\""), std::string::npos);
    EXPECT_NE(stream_path<ClickEvent>(click(R"({"middle":null})")).find("\"button\":\"middle\""), std::string::npos);
    EXPECT_EQ(value_path<ClickEvent>(click(R"({"middle":1})")), "invalid type: integer `1`, expected unit");
    EXPECT_EQ(value_path<ClickEvent>(click(R"({"Middle":null})")), "unknown variant `Middle`, " + list);
    // A map with zero keys or with two keys is refused with the same text.
    EXPECT_EQ(value_path<ClickEvent>(click("{}")), "invalid value: map, expected map with a single key");
    EXPECT_EQ(value_path<ClickEvent>(click(R"({"left":null,"right":null})")),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(value_path<ClickEvent>(click("2")), "invalid type: integer `2`, expected string or map");
    // On the stream path a number where a button is due is reported as "expected value" at its
    // first column, 31, and not as a type error.
    EXPECT_EQ(stream_path<ClickEvent>(click("2")), "expected value at line 1 column 31");
    EXPECT_EQ(value_path<ClickEvent>(click("null")), "invalid type: null, expected string or map");
}

TEST(CursorData, ReadingRules) {
    // keys, scrolls and windows default to empty lists. The following case shows samples is
    // required.
    EXPECT_EQ(stream_path<CursorRecording>(R"({"samples":[],"clicks":[]})"),
              R"({"samples":[],"clicks":[],"keys":[],"scrolls":[],"windows":[]})");
    EXPECT_EQ(stream_path<CursorRecording>(R"({"keys":[]})"), "missing field `samples` at line 1 column 11");
    // Column 35 ends the second "samples" key.
    EXPECT_EQ(stream_path<CursorRecording>(R"({"samples":[],"clicks":[],"samples":[]})"),
              "duplicate field `samples` at line 1 column 35");
    EXPECT_EQ(stream_path<CursorRecording>(R"({"samples":[],"clicks":[{"tMs":1,"x":0,"y":0}]})"),
              "missing field `button` at line 1 column 45");
    // An integral number written with a decimal point is floating point, so a u64 field refuses
    // it.
    EXPECT_EQ(stream_path<CursorRecording>(R"({"samples":[{"tMs":12.0,"x":0,"y":0}],"clicks":[]})"),
              "invalid type: floating point `12.0`, expected u64 at line 1 column 23");
    // An exponent also makes a floating point number, reported as 1000.0. `1e3` spans columns 20
    // to 22.
    EXPECT_EQ(stream_path<CursorRecording>(R"({"samples":[{"tMs":1e3,"x":0,"y":0}],"clicks":[]})"),
              "invalid type: floating point `1000.0`, expected u64 at line 1 column 22");
    EXPECT_EQ(stream_path<CursorRecording>(R"({"samples":[],"clicks":[],"keys":[{"tMs":1,"key":"A","shift":false,"ctrl":false,"alt":false}]})"),
              "missing field `meta` at line 1 column 92");
    // Empty input fails at column 0, before any character.
    EXPECT_EQ(stream_path<CursorRecording>(""), "EOF while parsing a value at line 1 column 0");
    // The second value starts at column 28, after the space.
    EXPECT_EQ(stream_path<CursorRecording>(R"({"samples":[],"clicks":[]} {})"), "trailing characters at line 1 column 28");
    // Drags carry all three end values; plain clicks write them as null.
    const char* drag =
        R"({"samples":[{"tMs":0,"x":1,"y":0.25}],"clicks":[{"tMs":10,"x":0.1,"y":0.2,"button":"left","isDrag":true,"endTMs":300,"endX":0.5,"endY":0.6},{"tMs":400,"x":0.1,"y":0.2,"button":"right","endTMs":null}],"keys":[{"tMs":5,"key":"↵","shift":true,"ctrl":false,"alt":false,"meta":true}],"scrolls":[{"tMs":7,"x":0.5,"y":0.5,"dx":0,"dy":-1.5}],"windows":[{"tMs":9,"x":-0.1,"y":0,"w":1.2,"h":0.5}]})";
    EXPECT_EQ(stream_path<CursorRecording>(drag),
              R"({"samples":[{"tMs":0,"x":1.0,"y":0.25}],"clicks":[{"tMs":10,"x":0.1,"y":0.2,"button":"left","isDrag":true,"endTMs":300,"endX":0.5,"endY":0.6},{"tMs":400,"x":0.1,"y":0.2,"button":"right","isDrag":false,"endTMs":null,"endX":null,"endY":null}],"keys":[{"tMs":5,"key":"↵","shift":true,"ctrl":false,"alt":false,"meta":true}],"scrolls":[{"tMs":7,"x":0.5,"y":0.5,"dx":0.0,"dy":-1.5}],"windows":[{"tMs":9,"x":-0.1,"y":0.0,"w":1.2,"h":0.5}]})");
}

// Gives each test a folder of its own under the system temp folder, named by process id and test
// name so concurrent runs do not collide. TearDown removes it with its contents.
class CursorFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("velquin-cursor-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Writes the bytes unchanged in binary mode. The temporary stream closes at the end of the
    // statement, so the file is complete before the path is returned and read.
    std::string write(const std::string& name, const std::string& bytes) {
        auto p = (dir_ / name).string();
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::filesystem::path dir_;
};

TEST_F(CursorFile, FileErrorsAreTheSystemText) {
    // A missing file gives the system's text with its error number, with no prefix added.
    auto missing = read_cursor_file((dir_ / "none.json").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(err_str(missing.error()), "No such file or directory (os error 2)");
    // The bad byte sits in the value of an unknown key, which would otherwise be skipped; the read
    // still fails on it.
    auto bad = read_cursor_file(write("bad.json", "{\"samples\":[],\"clicks\":[],\"x\":\"\xFF\"}"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(err_str(bad.error()), "stream did not contain valid UTF-8");
    auto trailing = read_cursor_file(write("t.json", "{\"samples\":[],\"clicks\":[]}\n{}"));
    ASSERT_FALSE(trailing);
    EXPECT_EQ(err_str(trailing.error()), "trailing characters at line 2 column 1");
}

TEST_F(CursorFile, EmptyTrackRoundTrips) {
    // A default-constructed recording encodes as five empty lists and reads back equal to itself.
    CursorRecording empty;
    std::string text = json::to_compact(empty);
    EXPECT_EQ(text, R"({"samples":[],"clicks":[],"keys":[],"scrolls":[],"windows":[]})");
    auto back = read_cursor_file(write("c.json", text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, empty);
}

}  // namespace
}  // namespace velquin
