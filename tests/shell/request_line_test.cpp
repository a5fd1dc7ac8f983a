// A session's request line is read a byte at a time from the stream: the
// Base64 body is decoded as it arrives and held no further than its
// command's limit, the rest of the line no further than its own; a line
// over either is dropped whole and the next one is read as usual.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "shell/request_line.hpp"

namespace velquin::shell {
namespace {

// A small world: "big" takes 30 bytes of body, anything else 6; a body
// before its command may take up to 30.
const BodyLimitOf kLimits = [](const std::string* cmd) -> size_t {
    if (!cmd) return 30;
    return *cmd == "big" ? 30 : 6;
};
constexpr size_t kMaxText = 64;

std::string base64_of(size_t bytes) {
    // "AAAA" is three zero bytes; a remainder of 1 or 2 bytes is "AA" or "AAA".
    std::string out((bytes / 3) * 4, 'A');
    if (bytes % 3 == 1) out += "AA";
    if (bytes % 3 == 2) out += "AAA";
    return out;
}

TEST(RequestLine, BodiesAroundTheirCommandsLimitAreHeldOrRefused) {
    struct Case {
        const char* cmd;
        bool cmd_first;
        size_t bytes;
        bool over;
    };
    const Case cases[] = {
        {"small", true, 0, false},  {"small", true, 5, false},  {"small", true, 6, false},
        {"small", true, 7, true},   {"small", true, 9, true},   {"small", true, 3000, true},
        {"big", true, 29, false},   {"big", true, 30, false},   {"big", true, 31, true},
        // Before its command, a body is held up to the largest limit; its own
        // is applied when the command is known.
        {"small", false, 6, false}, {"small", false, 7, false}, {"small", false, 31, true},
    };
    for (const Case& c : cases) {
        const std::string body = "\"body\":\"" + base64_of(c.bytes) + "\"";
        const std::string cmd = std::string("\"cmd\":\"") + c.cmd + "\"";
        const std::string text = "{\"id\":7," + (c.cmd_first ? cmd + "," + body : body + "," + cmd) + "}";
        std::stringbuf in(text + "\n");
        auto line = read_request_line(in, kLimits, kMaxText);
        const std::string what = text.substr(0, 60) + " (" + std::to_string(c.bytes) + " bytes)";
        ASSERT_TRUE(line) << what;
        EXPECT_TRUE(line->has_body) << what;
        EXPECT_FALSE(line->body_invalid) << what;
        EXPECT_FALSE(line->too_long) << what;
        EXPECT_EQ(line->body_over_limit, c.over) << what;
        if (!c.over) {
            EXPECT_EQ(line->body, std::string(c.bytes, '\0')) << what;
        }
        // Never more than the largest limit is held.
        EXPECT_LE(line->body.size(), 30u) << what;
        // The text keeps everything but the body's characters.
        const std::string kept = "{\"id\":7," +
                                 (c.cmd_first ? cmd + ",\"body\":\"\"" : std::string("\"body\":\"\",") + cmd) + "}";
        EXPECT_EQ(line->text, kept) << what;
        EXPECT_EQ(line->id, "7") << what;
    }
}

TEST(RequestLine, BodiesAreStandardBase64WithOptionalPadding) {
    struct Case {
        const char* body;
        const char* bytes;  // nullptr: no Base64
    };
    const Case cases[] = {
        {"aGVsbG8g", "hello "}, {"d29ybGQ", "world"}, {"d29ybGQ=", "world"}, {"aGk", "hi"},
        {"aGk=", "hi"},         {"aGk==", nullptr},    {"a", nullptr},       {"a*b=", nullptr},
        {"aG=k", nullptr},      {"aGk\\/", "hi?"},   {"Lw\\u003d\\u003d", "/"}, {"\\/w==", "\xff"},
        {"aGk\\n", nullptr},    {"", ""},
    };
    for (const Case& c : cases) {
        std::stringbuf in(std::string("{\"cmd\":\"big\",\"body\":\"") + c.body + "\"}\n");
        auto line = read_request_line(in, kLimits, kMaxText);
        ASSERT_TRUE(line) << c.body;
        EXPECT_EQ(line->body_invalid, c.bytes == nullptr) << c.body;
        if (c.bytes) {
            EXPECT_EQ(line->body, c.bytes) << c.body;
        }
    }
}

TEST(RequestLine, ALineOverALimitIsDroppedAndTheNextIsReadAsUsual) {
    const std::string text_over = "{\"id\":\"a\",\"cmd\":\"x\",\"args\":{\"path\":\"" + std::string(200, 'p') + "\"}}";
    const std::string body_over = "{\"id\":3,\"cmd\":\"small\",\"body\":\"" + base64_of(3000) + "\"}";
    std::stringbuf in(text_over + "\n" + body_over + "\n{\"id\":4,\"cmd\":\"get\"}\n");

    auto first = read_request_line(in, kLimits, kMaxText);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->too_long);
    EXPECT_EQ(first->text, "");
    EXPECT_EQ(first->id, "\"a\"");

    auto second = read_request_line(in, kLimits, kMaxText);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->too_long);
    EXPECT_TRUE(second->body_over_limit);
    EXPECT_LE(second->body.size(), 6u);

    auto third = read_request_line(in, kLimits, kMaxText);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->text, "{\"id\":4,\"cmd\":\"get\"}");
    EXPECT_FALSE(third->has_body);
    EXPECT_FALSE(read_request_line(in, kLimits, kMaxText));
}

TEST(RequestLine, TheIdIsItsTextAsWrittenOnceItsValueHasEnded) {
    struct Case {
        std::string line;
        size_t max_text;
        std::string id;
    };
    const std::string id_300 = "\"" + std::string(298, 'i') + "\"";
    const std::string id_256 = "\"" + std::string(254, 'i') + "\"";
    const std::string long_args = ",\"args\":\"" + std::string(400, 'a') + "\"";
    const Case cases[] = {
        {R"({"id":5,"cmd":"get_rec)", kMaxText, "5"},
        {R"({ "id" : [1, {"a":"}"}] , "cmd":"x"})", kMaxText, R"([1, {"a":"}"}])"},
        {R"({"id":"\"\\,}","cmd":"x"})", kMaxText, R"("\"\\,}")"},
        {R"({"cmd":"x","id":-0})", kMaxText, "-0"},
        {R"({"\u0069\d":1E+2,"cmd":"x"})", kMaxText, ""},
        {R"({"\u0069d":1E+2,"cmd":"x"})", kMaxText, "1E+2"},
        {R"({"id":1,"cmd":"x","id":2})", kMaxText, "2"},
        {R"({"id":1,"id":)", kMaxText, ""},
        {R"({"id":1,"id":[2)", kMaxText, ""},
        {R"({"cmd":"x","id":5)", kMaxText, ""},
        {R"({"args":{"id":5},"cmd":"x"})", kMaxText, ""},
        {R"({"id":3,"body":"aGk","cmd":"x"})", kMaxText, "3"},
        {R"({"body":"aGk","id":4})", kMaxText, "4"},
        {R"([{"id":5}])", kMaxText, ""},
        // A line that is held keeps an id of any length; one too long to
        // hold keeps it up to 256 characters.
        {"{\"id\":" + id_300 + ",\"cmd\":\"x\"}", 1000, id_300},
        {"{\"id\":" + id_256 + ",\"cmd\":\"x\"" + long_args + "}", 300, id_256},
        {"{\"cmd\":\"x\"" + long_args + ",\"id\":" + id_256 + "}", 300, id_256},
        {"{\"id\":" + id_300 + ",\"cmd\":\"x\"" + long_args + "}", 300, ""},
    };
    for (const Case& c : cases) {
        std::stringbuf in(c.line + "\n");
        auto line = read_request_line(in, kLimits, c.max_text);
        ASSERT_TRUE(line) << c.line;
        EXPECT_EQ(line->id, c.id) << c.line.substr(0, 80);
        EXPECT_EQ(line->too_long, c.line.size() > c.max_text) << c.line.substr(0, 80);
    }
}

TEST(RequestLine, ALastLineWithoutANewlineIsALine) {
    std::stringbuf in("\n{\"id\":1}\n{\"cmd\":\"small\",\"body\":\"aGk\"}");
    auto blank = read_request_line(in, kLimits, kMaxText);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->text, "");
    auto first = read_request_line(in, kLimits, kMaxText);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "{\"id\":1}");
    auto last = read_request_line(in, kLimits, kMaxText);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, "{\"cmd\":\"small\",\"body\":\"\"}");
    EXPECT_EQ(last->body, "hi");
    EXPECT_FALSE(read_request_line(in, kLimits, kMaxText));
}

TEST(RequestLine, OnlyTheTopLevelBodyIsDecoded) {
    // A "body" inside the arguments, or a second one, is ordinary text.
    std::stringbuf in("{\"args\":{\"body\":\"aGk\"},\"body\":\"aGk\",\"body\":\"eHk\"}\n[\"body\"]\n");
    auto line = read_request_line(in, kLimits, kMaxText);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "{\"args\":{\"body\":\"aGk\"},\"body\":\"\",\"body\":\"eHk\"}");
    EXPECT_EQ(line->body, "hi");
    auto array = read_request_line(in, kLimits, kMaxText);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->text, "[\"body\"]");
    EXPECT_FALSE(array->has_body);
}

}  // namespace
}  // namespace velquin::shell
