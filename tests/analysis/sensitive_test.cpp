// Which recognised lines are sensitive, how their boxes are padded, and how
// boxes of consecutive frames become blur regions.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "json/record.hpp"
#include "analysis/sensitive.hpp"

namespace velquin::ocr {
namespace {

TEST(IsSensitive, Table) {
    struct Case {
        std::string text;
        bool sensitive;
    };
    const Case cases[] = {
        // e-mail addresses
        {"mail jane.doe@example.com now", true},
        {"a@b.co", true},
        {"x@y.z", false},                   // five bytes: never sensitive
        {"  \t a@b.c  ", false},            // trimmed to five bytes
        {"jane@localhost", false},          // no dot and top-level part
        {"jane@example.c", false},          // top-level part of one letter
        // card numbers
        {"4111 1111 1111 1111", true},
        {"4111-1111-1111-1111", true},
        {"4111111111111111", true},
        {"card 4111 1111 1111 11", true},   // three groups of four and two digits
        {"4111 1111 1111 1", false},
        {"4111  1111 1111 1111", false},    // two separators in a row
        {"x4111111111111111", false},       // no word boundary before it
        {"\xd9\xa4\xd9\xa1\xd9\xa1\xd9\xa1 1111 1111 1111", true},  // Arabic-Indic digits are digits
        // access-token prefixes: sensitive from 12 bytes on
        {"ghp_12345678", true},
        {"ghp_1234567", false},
        {"key: \"sk-abcdefghi\",", true},   // quotes and punctuation stripped first
        {"(AKIAABCDEFGH)", true},
        {"github_pat_x", true},
        {"Github_pat_x", false},            // prefixes are case-sensitive
        {"eyJhbGciOiJI", true},
        // key-like strings: 24 letters, digits and + - / = _ with both kinds
        {"abcdefghijklmnopqrstuvw1", true},
        {"abcdefghijklmnopqrstuv1", false},   // 23 characters
        {"abcdefghijklmnopqrstuvwx", false},  // no digit
        {"123456789012345678901234", false},  // no letter
        {"abcdefghijk.mnopqrstuvw1", false},  // "." is outside the set
        {"AbC+dEf/GhI=jKl_mNo-pQr9", true},
        {"<<abcdefghijklmnopqrstuvw1>>", true},
        {"the quick brown fox jumps", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_sensitive(c.text), c.sensitive) << c.text;
}

TEST(IsSensitive, PrefixList) {
    EXPECT_EQ(kTokenPrefixes.size(), 24u);
    std::set<std::string_view> unique(kTokenPrefixes.begin(), kTokenPrefixes.end());
    EXPECT_EQ(unique.size(), 24u);
    for (std::string_view p : kTokenPrefixes) {
        EXPECT_GE(p.size(), 3u);
        EXPECT_LE(p.size(), 11u);
        std::string word = std::string(p) + std::string(12 - std::min<size_t>(p.size(), 11), 'q');
        EXPECT_TRUE(is_sensitive(word)) << word;
    }
}

TEST(PadBox, GrowsAndClamps) {
    OcrBox b = pad_box({"t", 0.004, 0.5, 0.2, 0.995}, 3000);
    EXPECT_EQ(b.t_ms, 3000u);
    EXPECT_DOUBLE_EQ(b.x, 0.0);  // clamped; the width is not shortened
    EXPECT_DOUBLE_EQ(b.y, 0.492);
    EXPECT_DOUBLE_EQ(b.w, 0.216);
    EXPECT_DOUBLE_EQ(b.h, 1.0);
}

std::string merged(const std::vector<OcrBox>& boxes, uint64_t duration) {
    return json::to_compact(merge_boxes(boxes, kSampleIntervalMs, duration));
}

TEST(MergeBoxes, SameLineInConsecutiveFrames) {
    std::vector<OcrBox> boxes = {{0, 0.25, 0.25, 0.5, 0.125},
                                 {1000, 0.25, 0.25, 0.5, 0.125},
                                 {2000, 0.25, 0.25, 0.5, 0.125}};
    EXPECT_EQ(merged(boxes, 3000),
              R"([{"id":"blur-0","startMs":0,"endMs":3000,"x":0.25,"y":0.25,"w":0.5,"h":0.125}])");
    EXPECT_EQ(merged(boxes, 2500),
              R"([{"id":"blur-0","startMs":0,"endMs":2500,"x":0.25,"y":0.25,"w":0.5,"h":0.125}])");
}

TEST(MergeBoxes, DurationZeroAndShortRecordings) {
    std::vector<OcrBox> one = {{0, 0.25, 0.25, 0.5, 0.5}};
    EXPECT_EQ(merged(one, 0),
              R"([{"id":"blur-0","startMs":0,"endMs":1,"x":0.25,"y":0.25,"w":0.5,"h":0.5}])");
    EXPECT_EQ(merged(one, 700),
              R"([{"id":"blur-0","startMs":0,"endMs":700,"x":0.25,"y":0.25,"w":0.5,"h":0.5}])");
    // A frame beyond the duration: its start is pulled back to its end.
    std::vector<OcrBox> late = {{5000, 0.25, 0.25, 0.5, 0.5}};
    EXPECT_EQ(merged(late, 3000),
              R"([{"id":"blur-0","startMs":3000,"endMs":3000,"x":0.25,"y":0.25,"w":0.5,"h":0.5}])");
}

TEST(MergeBoxes, ReachInTime) {
    // A region ending at 1000 takes a box at 2500 but not one at 2600.
    std::vector<OcrBox> near = {{0, 0.25, 0.25, 0.5, 0.5}, {2500, 0.25, 0.25, 0.5, 0.5}};
    EXPECT_EQ(merged(near, 10000),
              R"([{"id":"blur-0","startMs":0,"endMs":3500,"x":0.25,"y":0.25,"w":0.5,"h":0.5}])");
    std::vector<OcrBox> far = {{0, 0.25, 0.25, 0.5, 0.5}, {2600, 0.25, 0.25, 0.5, 0.5}};
    EXPECT_EQ(merged(far, 10000),
              R"([{"id":"blur-0","startMs":0,"endMs":1000,"x":0.25,"y":0.25,"w":0.5,"h":0.5},)"
              R"({"id":"blur-1","startMs":2100,"endMs":3600,"x":0.25,"y":0.25,"w":0.5,"h":0.5}])");
}

TEST(MergeBoxes, OverlapRule) {
    // Ratio 0.4 exactly (intersection 0.4 x 1 over the smaller area 1) stays apart.
    std::vector<OcrBox> exact = {{0, 0.0, 0.0, 1.0, 1.0}, {1000, 0.6, 0.0, 1.0, 1.0}};
    EXPECT_EQ(merge_boxes(exact, 1000, 5000).size(), 2u);
    // Just above 0.4 merges into the bounding rectangle.
    std::vector<OcrBox> above = {{0, 0.0, 0.0, 1.0, 1.0}, {1000, 0.5, 0.0, 1.0, 1.0}};
    EXPECT_EQ(merged(above, 5000),
              R"([{"id":"blur-0","startMs":0,"endMs":2000,"x":0.0,"y":0.0,"w":1.5,"h":1.0}])");
    // Touching edges do not merge.
    std::vector<OcrBox> touch = {{0, 0.0, 0.0, 0.5, 0.5}, {0, 0.5, 0.0, 0.5, 0.5}};
    EXPECT_EQ(merge_boxes(touch, 1000, 5000).size(), 2u);
    // A small box inside a large one: measured against the smaller area.
    std::vector<OcrBox> inside = {{0, 0.0, 0.0, 1.0, 1.0}, {0, 0.5, 0.5, 0.125, 0.125}};
    EXPECT_EQ(merge_boxes(inside, 1000, 5000).size(), 1u);
}

TEST(MergeBoxes, FirstMatchingRegionAndNoSecondPass) {
    // The third box overlaps both regions: the first one made takes it, and
    // the grown region is not merged with the second.
    std::vector<OcrBox> boxes = {{0, 0.0, 0.0, 0.25, 0.25},
                                 {0, 0.5, 0.0, 0.25, 0.25},
                                 {1000, 0.0, 0.0, 0.75, 0.25}};
    EXPECT_EQ(merged(boxes, 5000),
              R"([{"id":"blur-0","startMs":0,"endMs":2000,"x":0.0,"y":0.0,"w":0.75,"h":0.25},)"
              R"({"id":"blur-1","startMs":0,"endMs":1000,"x":0.5,"y":0.0,"w":0.25,"h":0.25}])");
}

}  // namespace
}  // namespace velquin::ocr
