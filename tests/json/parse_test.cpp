// Syntax of JSON text: what is accepted, the error texts and their positions,
// and how strings are read and written.
#include <gtest/gtest.h>

#include <string>

#include "json/codec.hpp"

namespace velquin::json {
namespace {

// Returns the error text, or the compact rewrite of the parsed value, so accepted and refused
// texts compare as one string.
std::string parse_result(std::string_view text) {
    auto v = parse(text);
    if (!v) return v.error().text();
    return to_compact(*v);
}

TEST(Parse, SyntaxErrorsWithPositions) {
    struct Case {
        const char* text;
        const char* result;
    };
    // Columns count bytes up to the point of failure and start from 0 on empty input. A leading
    // byte-order mark is not skipped and fails at column 1. End-of-input errors point at the last
    // byte read, so nul reports column 3 while nulx reports column 4, at the wrong letter. Lines
    // advance at each newline, as the last two rows show.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"\\q\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
        {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "invalid number at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"+1", "expected value at line 1 column 1"},
        {"NaN", "expected value at line 1 column 1"},
        {"1e999", "number out of range at line 1 column 5"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\n  \"a\": x}", "expected value at line 2 column 8"},
        {"[\n1,\n\n  ]", "trailing comma at line 4 column 3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_result(c.text), c.result) << "text: " << c.text;
    }
}

TEST(Parse, NestingLimit) {
    // 128 levels of nesting are accepted and written back unchanged. Level 129 is refused at its
    // own opening bracket, column 129.
    std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(parse_result(ok), ok);
    std::string deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(parse_result(deep), "recursion limit exceeded at line 1 column 129");
    // Objects count as well, and so do values skipped on the stream path.
    std::string objs;
    for (int i = 0; i < 129; ++i) objs += "{\"a\":";
    objs += "1" + std::string(129, '}');
    // Each {"a": prefix is five bytes, so the 129th opening brace sits at column 128 × 5 + 1 =
    // 641.
    EXPECT_EQ(parse_result(objs), "recursion limit exceeded at line 1 column 641");
    // Far beyond the limit: an error, not a stack overflow.
    EXPECT_EQ(parse_result(std::string(100000, '[')), "recursion limit exceeded at line 1 column 129");
}

TEST(Parse, ObjectsKeepTheLastRepeatedKeyInByteOrder) {
    // The second b replaces the first, and keys come out sorted by bytes: B (0x42) before a and b,
    // and the two-byte é, which starts with 0xC3, last.
    EXPECT_EQ(parse_result("{\"b\":1,\"a\":2,\"b\":3,\"\xC3\xA9\":4,\"B\":5}"),
              "{\"B\":5,\"a\":2,\"b\":3,\"\xC3\xA9\":4}");
}

TEST(Parse, StringEscapesAreDecoded) {
    // The escaped slash decodes to a plain slash, and the surrogate pair combines into one
    // four-byte UTF-8 sequence.
    auto v = parse("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00x\"");
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(*v->as_string(), "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80x");
}

TEST(Write, StringForms) {
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"tab\there \xC3\xA9", "\"tab\\there \xC3\xA9\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\xE2\x86\xB5", "\"\xE2\x86\xB5\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_compact(c.in), c.out);
        // And back.
        auto back = read_text<std::string>(c.out);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.in);
    }
}

TEST(Write, PrettyForm) {
    auto v = parse(R"({"a":[],"b":{},"c":[1,[2,{}],{"d":null}],"e":"x"})");
    ASSERT_TRUE(v);
    Writer w(Form::Pretty);
    w.value(*v);
    // The pretty form indents two spaces per level and puts a space after each colon. It keeps
    // empty containers on one line and ends without a newline.
    EXPECT_EQ(w.str(),
              "{\n"
              "  \"a\": [],\n"
              "  \"b\": {},\n"
              "  \"c\": [\n"
              "    1,\n"
              "    [\n"
              "      2,\n"
              "      {}\n"
              "    ],\n"
              "    {\n"
              "      \"d\": null\n"
              "    }\n"
              "  ],\n"
              "  \"e\": \"x\"\n"
              "}");
}

TEST(Describe, FoundParts) {
    struct Case {
        const char* text;
        const char* expected_error;
    };
    // Type errors describe what was found: integers in backticks, floats in shortest exponent form
    // (1.5e300 is shown as 1.5e+300), arrays as a sequence and objects as a map.
    const Case cases[] = {
        {"null", "invalid type: null, expected a string"},
        {"false", "invalid type: boolean `false`, expected a string"},
        {"12", "invalid type: integer `12`, expected a string"},
        {"-12", "invalid type: integer `-12`, expected a string"},
        {"1.5e300", "invalid type: floating point `1.5e+300`, expected a string"},
        {"[1]", "invalid type: sequence, expected a string"},
        {"{}", "invalid type: map, expected a string"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_text<std::string>(c.text).error().text(), c.expected_error);
    }
    // A string that was found is quoted with its escapes written out again, not decoded.
    EXPECT_EQ(read_text<bool>("\"a\\\"b\\n\"").error().text(),
              "invalid type: string \"a\\\"b\\n\", expected a boolean");
    EXPECT_EQ(read_text<bool>("1").error().text(), "invalid type: integer `1`, expected a boolean");
    // Container readers name the kind they expected in the same way, here a sequence for a vector.
    EXPECT_EQ(read_text<std::vector<bool>>("{}").error().text(),
              "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace velquin::json
