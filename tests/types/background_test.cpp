// The frame background: one object tagged by its member "kind", read the
// same wherever "kind" stands and written with "kind" first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/codec.hpp"
#include "types/style.hpp"

namespace {

using velquin::BackgroundStyle;
using velquin::json::read_stream;
using velquin::json::read_text;
using velquin::json::to_compact;

// A success returns the compact rewrite and a failure returns the error text, so both compare
// against one expected string.
std::string value_path(const std::string& text) {
    auto r = read_text<BackgroundStyle>(text);
    return r ? to_compact(*r) : r.error().text();
}

// Errors on the stream path end with " at line L column C". That is why the tests compare only the
// expected prefix.
std::string stream_path(const std::string& text) {
    auto r = read_stream<BackgroundStyle>(text);
    return r ? to_compact(*r) : r.error().text();
}

struct Case {
    std::string input;
    // The cases pin down the accepted forms. The tag may stand anywhere in the object. The array
    // form is positional, with the kind first. Colours are not checked: "not a colour" passes. An
    // image drops a stray "color" member. Ambient intensity defaults to 65.0, and numbers are
    // written with ".0". In an array, the reported length counts the elements after the kind:
    // ["gradient","#000"] has one, against the three a gradient needs.
    std::string expected;  // written text, or the reading error
};

// Outcomes that both paths share (successes, and errors the stream path
// reports with a position that these texts leave out).
const std::vector<Case> kBothPaths = {
    {R"({"color":"#fff","kind":"solid"})", R"({"kind":"solid","color":"#fff"})"},
    {R"({"kind":"solid","color":"#fff"})", R"({"kind":"solid","color":"#fff"})"},
    {R"({"color":"not a colour","kind":"solid"})", R"({"kind":"solid","color":"not a colour"})"},
    {R"({"to":"#fff","angleDeg":90,"kind":"gradient","from":"#000"})",
     R"({"kind":"gradient","from":"#000","to":"#fff","angleDeg":90.0})"},
    {R"({"kind":"image","path":"/w/a.png","color":"#fff"})", R"({"kind":"image","path":"/w/a.png"})"},
    {R"({"kind":"ambient"})", R"({"kind":"ambient","intensity":65.0})"},
    {R"({"intensity":10,"kind":"ambient"})", R"({"kind":"ambient","intensity":10.0})"},
    {R"(["solid","#000"])", R"({"kind":"solid","color":"#000"})"},
    {R"(["gradient","#000","#fff",45])", R"({"kind":"gradient","from":"#000","to":"#fff","angleDeg":45.0})"},
    {R"(["ambient"])", R"({"kind":"ambient","intensity":65.0})"},
    {R"(["image","/a.png"])", R"({"kind":"image","path":"/a.png"})"},
    {R"({"kind":"gradient","from":"#000","to":"#fff"})", "missing field `angleDeg`"},
    {R"({"kind":"gradient","angleDeg":0})", "missing field `from`"},
    {R"({"kind":"solid"})", "missing field `color`"},
    {R"({"kind":"ambient","intensity":null})", "invalid type: null, expected f64"},
    {R"({"kind":"image","path":5})", "invalid type: integer `5`, expected a string"},
    {R"({"color":"#fff"})", "missing field `kind`"},
    {"[]", "missing field `kind`"},
    {R"(["solid"])", "invalid length 0, expected struct variant BackgroundStyle::Solid with 1 element"},
    {R"(["gradient","#000"])",
     "invalid length 1, expected struct variant BackgroundStyle::Gradient with 3 elements"},
    {R"(["image"])", "invalid length 0, expected struct variant BackgroundStyle::Image with 1 element"},
    {R"(["solid","#000","#fff"])", "invalid length 2, expected fewer elements in array"},
};

// The stream result is cut to the expected length. This ignores its position suffix but still
// requires every expected character to match.
TEST(BackgroundStyle, ReadsAlikeOnBothPaths) {
    for (const auto& c : kBothPaths) {
        EXPECT_EQ(value_path(c.input), c.expected) << c.input;
        auto stream = stream_path(c.input);
        EXPECT_EQ(stream.substr(0, c.expected.size()), c.expected) << c.input;
    }
}

// The kind must be a known, lower-case string, and an error about it wins over any member error,
// wherever the members stand. Only an object or an array is accepted at the top level.
TEST(BackgroundStyle, KindErrorsComeFirst) {
    const std::vector<Case> cases = {
        {R"({"kind":"Solid","color":"#fff"})",
         "unknown variant `Solid`, expected one of `solid`, `gradient`, `image`, `ambient`"},
        {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"kind":null,"color":"#fff"})", "invalid type: null, expected variant identifier"},
        {R"({"kind":{"solid":null},"color":"#fff"})", "invalid type: map, expected variant identifier"},
        // An unknown kind is reported before a badly typed member, wherever
        // either stands.
        {R"({"kind":"tiled","path":5})",
         "unknown variant `tiled`, expected one of `solid`, `gradient`, `image`, `ambient`"},
        {R"({"path":5,"kind":"tiled"})",
         "unknown variant `tiled`, expected one of `solid`, `gradient`, `image`, `ambient`"},
        {R"({"path":5})", "missing field `kind`"},
        {R"([1,"#fff"])", "invalid type: integer `1`, expected variant identifier"},
        {"null", "invalid type: null, expected internally tagged enum BackgroundStyle"},
        {R"("#fff")", "invalid type: string \"#fff\", expected internally tagged enum BackgroundStyle"},
        {"5", "invalid type: integer `5`, expected internally tagged enum BackgroundStyle"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_path(c.input), c.expected) << c.input;
        auto stream = stream_path(c.input);
        EXPECT_EQ(stream.substr(0, c.expected.size()), c.expected) << c.input;
    }
}

TEST(BackgroundStyle, StreamPathRefusesRepeatedKeysWithPositions) {
    // The column is where the repeated key ends: {"kind":"solid","kind" is 22 characters long.
    EXPECT_EQ(stream_path(R"({"kind":"solid","kind":"solid","color":"#fff"})"),
              "duplicate field `kind` at line 1 column 22");
    // The kind's own members are read once the object is closed.
    EXPECT_EQ(stream_path(R"({"color":"#000","kind":"solid","color":"#fff"})"),
              "duplicate field `color` at line 1 column 46");
    // A repeated key the kind does not have is ignored.
    EXPECT_EQ(stream_path(R"({"kind":"solid","x":1,"x":2,"color":"#fff"})"), R"({"kind":"solid","color":"#fff"})");
    // The kind is checked as soon as it is read: a later syntax error is
    // never reached.
    EXPECT_EQ(stream_path(R"({"kind":"tiled","path": })"),
              "unknown variant `tiled`, expected one of `solid`, `gradient`, `image`, `ambient` at line 1 column 15");
    // Column 9 is where the integer ends, since {"kind":1 is 9 characters long.
    EXPECT_EQ(stream_path(R"({"kind":1})"), "invalid type: integer `1`, expected variant identifier at line 1 column 9");
    // The object closes at column 31, so the x after the space sits at column 33.
    EXPECT_EQ(stream_path(R"({"kind":"solid","color":"#fff"} x)"), "trailing characters at line 1 column 33");
    // The input is 30 characters long, so the missing brace is reported at its end, column 30.
    EXPECT_EQ(stream_path(R"({"kind":"solid","color":"#fff")"), "EOF while parsing an object at line 1 column 30");
    // On the value path the last of repeated members counts.
    EXPECT_EQ(value_path(R"({"color":"#000","kind":"solid","color":"#fff"})"), R"({"kind":"solid","color":"#fff"})");
}

// The kind becomes the variant's alternative, and the integer 135 is read as 135.0.
TEST(BackgroundStyle, ReadsIntoTheKindsValues) {
    auto g = read_text<BackgroundStyle>(R"({"kind":"gradient","from":"#111","to":"#222","angleDeg":135})");
    ASSERT_TRUE(g) << g.error().text();
    EXPECT_EQ(g->kind, (decltype(g->kind){BackgroundStyle::Gradient{"#111", "#222", 135.0}}));

    // An ambient kind with no intensity takes 65.0.
    auto a = read_text<BackgroundStyle>(R"({"kind":"ambient"})");
    ASSERT_TRUE(a);
    ASSERT_TRUE(std::holds_alternative<BackgroundStyle::Ambient>(a->kind));
    EXPECT_EQ(std::get<BackgroundStyle::Ambient>(a->kind).intensity, 65.0);
}

// Each kind goes through two round trips: compact text read back as a value, and pretty text read
// back as a stream. The cases include a tab and a quote to escape, a negative fractional angle, a
// non-ASCII path, and an intensity of 0, which must not turn back into the default 65.
TEST(BackgroundStyle, EveryKindWritesWhatReadsBack) {
    const std::vector<BackgroundStyle> styles = {
        {BackgroundStyle::Solid{"#0a0b0c"}},
        {BackgroundStyle::Gradient{"#000", "\tweird\"", -30.5}},
        {BackgroundStyle::Image{"/home/u/.local/share/velquin/wallpapers/é.png"}},
        {BackgroundStyle::Ambient{0.0}},
    };
    for (const auto& s : styles) {
        auto compact = to_compact(s);
        EXPECT_TRUE(compact.starts_with(R"({"kind":)")) << compact;
        auto back = read_text<BackgroundStyle>(compact);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, s) << compact;
        auto pretty = read_stream<BackgroundStyle>(velquin::json::to_pretty(s));
        ASSERT_TRUE(pretty) << pretty.error().text();
        EXPECT_EQ(*pretty, s);
    }
}

}  // namespace
