// The readers of the speech-to-text programs' output: whisper.cpp JSON with
// its sub-word tokens, openai-whisper JSON with seconds, SRT files and their
// time stamps. Results are compared as the JSON the command would answer.
#include <gtest/gtest.h>

#include <string>

#include "analysis/captions.hpp"
#include "json/record.hpp"

namespace velquin {
namespace {

// Each helper runs one reader and serializes its result with json::to_compact, so every test
// compares one string; an input the reader rejects serializes as "[]".
std::string cpp(std::string_view text) { return json::to_compact(captions::parse_cpp_json(text)); }
std::string oa(std::string_view text) { return json::to_compact(captions::parse_openai_json(text)); }
std::string srt(std::string_view text) { return json::to_compact(captions::parse_srt(text)); }

TEST(WhisperCppJson, TokensMergeIntoWords) {
    const char* doc = R"({"systeminfo":"x","transcription":[
      {"timestamps":{"from":"00:00:00,000","to":"00:00:02,000"},"offsets":{"from":0,"to":2000},
       "text":" Hello, world",
       "tokens":[{"text":"[_BEG_]","offsets":{"from":0,"to":0},"id":50364,"p":0.9},
                 {"text":" Hel","offsets":{"from":0,"to":300}},
                 {"text":"lo","offsets":{"from":300,"to":700}},
                 {"text":",","offsets":{"from":650,"to":600}},
                 {"text":" ","offsets":{"from":700,"to":800}},
                 {"text":"","offsets":{"from":800,"to":800}},
                 {"text":" world","offsets":{"from":900,"to":1800}},
                 {"text":"[_TT_90]","offsets":{"from":1800,"to":1800}}]}]})";
    // The bracket tokens "[_BEG_]" and "[_TT_90]", the lone space and the empty token make no
    // word; " Hel", "lo" and "," join into "Hello," from 0 to 700, so the comma's backwards
    // offsets (650 to 600) leave the word's end at 700; the segment text loses its leading space.
    EXPECT_EQ(cpp(doc),
              R"([{"id":"cap-0","startMs":0,"endMs":2000,"text":"Hello, world","words":[)"
              R"({"startMs":0,"endMs":700,"text":"Hello,"},{"startMs":900,"endMs":1800,"text":"world"}]}])");
}

TEST(WhisperCppJson, FirstTokenAndBracketTokens) {
    // A first token without a leading space starts a word; "[" alone is text;
    // a token continuing a word keeps the word's start.
    const char* doc = R"({"transcription":[{"offsets":{"from":100,"to":900},"text":"Ok [x",
       "tokens":[{"text":"Ok","offsets":{"from":100,"to":400}},
                 {"text":" [","offsets":{"from":500,"to":600}},
                 {"text":"x","offsets":{"from":550,"to":580}}]}]})";
    // "x" continues the word begun by " [", so "[x" keeps 500 as its start and its end stays 600
    // although "x" ends at 580.
    EXPECT_EQ(cpp(doc),
              R"([{"id":"cap-0","startMs":100,"endMs":900,"text":"Ok [x","words":[)"
              R"({"startMs":100,"endMs":400,"text":"Ok"},{"startMs":500,"endMs":600,"text":"[x"}]}])");
}

TEST(WhisperCppJson, DroppedSegmentsTakeNoNumber) {
    const char* doc = R"({"transcription":[
      {"offsets":{"from":0,"to":0},"text":"zero length"},
      {"offsets":{"from":0,"to":500},"text":" \u3000 "},
      {"offsets":{"from":900,"to":500},"text":"backwards"},
      {"offsets":{"from":1000,"to":2000},"text":" kept "},
      {"offsets":{"from":2000,"to":3000},"text":"also kept"}]})";
    // The zero-length, blank (ASCII spaces around U+3000) and backwards segments are dropped, so
    // the two kept ones are numbered cap-0 and cap-1; " kept " is trimmed, and a segment without
    // tokens has an empty word list.
    EXPECT_EQ(cpp(doc),
              R"([{"id":"cap-0","startMs":1000,"endMs":2000,"text":"kept","words":[]},)"
              R"({"id":"cap-1","startMs":2000,"endMs":3000,"text":"also kept","words":[]}])");
}

TEST(WhisperCppJson, DocumentsThatGiveNothing) {
    const char* cases[] = {
        R"({})",                                                          // no transcription
        R"({"transcription":[]})",
        R"({"transcription":[{"offsets":{"from":0,"to":9},"text":"a","tokens":[{"text":"a"}]}]})",  // token without offsets
        R"({"transcription":[{"offsets":{"from":-1,"to":9},"text":"a"}]})",    // negative
        R"({"transcription":[{"offsets":{"from":0.5,"to":9},"text":"a"}]})",   // fraction
        R"({"transcription":[{"offsets":{"from":0,"to":9},"text":"a","text":"b"}]})",  // repeated key
        R"({"transcription":[{"offsets":{"from":0,"to":9}}]})",           // no text
        R"({"transcription":[{"offsets":{"from":0,"to":9},"text":7}]})",  // wrong type
        R"({"transcription":)",                                           // cut short
        "",
        "not json",
    };
    // Every case has one flaw and yields an empty list: a token with no offsets, a negative or
    // fractional offset, a repeated key, missing or non-string text, cut-short or non-JSON input.
    for (const char* doc : cases) EXPECT_EQ(cpp(doc), "[]") << doc;
}

TEST(OpenAiWhisperJson, SecondsBecomeMilliseconds) {
    const char* doc = R"({"text":" Hi there","language":"en","segments":[
      {"id":0,"seek":0,"start":2.0625,"end":2.4994,"text":" Hi there",
       "words":[{"word":" Hi","start":2.0625,"end":2.2,"probability":0.9},
                {"word":"  ","start":2.2,"end":2.3},
                {"word":" there","start":2.3,"end":2.4994}]},
      {"start":3.0001,"end":3.0004,"text":"same millisecond"},
      {"start":-1,"end":1e30,"text":"clamped","words":[]},
      {"start":5,"end":6,"text":"no words"}]})";
    // 2.0625 s is 2062.5 ms and rounds to 2063; 2.4994 s gives 2499. 3.0001 and 3.0004 both land
    // on 3000 ms, a zero-length segment that is dropped and takes no number. -1 clamps to 0 and
    // 1e30 saturates at the u64 maximum. The blank word "  " is left out.
    EXPECT_EQ(oa(doc),
              R"([{"id":"cap-0","startMs":2063,"endMs":2499,"text":"Hi there","words":[)"
              R"({"startMs":2063,"endMs":2200,"text":"Hi"},{"startMs":2300,"endMs":2499,"text":"there"}]},)"
              R"({"id":"cap-1","startMs":0,"endMs":18446744073709551615,"text":"clamped","words":[]},)"
              R"({"id":"cap-2","startMs":5000,"endMs":6000,"text":"no words","words":[]}])");
}

TEST(OpenAiWhisperJson, DocumentsThatGiveNothing) {
    const char* cases[] = {
        R"({})",
        R"({"segments":[{"start":0,"end":1}]})",
        R"({"segments":[{"start":"0","end":1,"text":"a"}]})",
        R"({"segments":[{"start":0,"end":1,"text":"a","words":[{"word":"a","start":0}]}]})",
        R"([)",
    };
    // A segment without text, a start given as a string, a word missing its end and an unclosed
    // array each give an empty list.
    for (const char* doc : cases) EXPECT_EQ(oa(doc), "[]") << doc;
}

TEST(SrtReader, CuesAndLineEnds) {
    const std::string lf =
        "1\n00:00:01,000 --> 00:00:02,500\nFirst line\nsecond line\n\n"
        "2\n00:00:03,000-->00:00:04,000\n  Indented  \n\n";
    // Builds the CRLF copy by putting '\r' before every '\n', so both inputs must read to the same
    // cues.
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const char* want =
        R"([{"id":"cap-0","startMs":1000,"endMs":2500,"text":"First line second line","words":[]},)"
        R"({"id":"cap-1","startMs":3000,"endMs":4000,"text":"Indented","words":[]}])";
    // The lines of a cue join with one space; "-->" needs no spaces around it, and the indented
    // line is trimmed.
    EXPECT_EQ(srt(lf), want);
    EXPECT_EQ(srt(crlf), want);
}

TEST(SrtReader, BadCuesAreSkippedOneByOne) {
    const std::string text =
        "1\n00:00:02,000 --> 00:00:01,000\nbackwards\n\n"
        "2\n00:00:01,000 --> 00:00:02,000\n   \n\t\n\n"
        "3\nno time line here\n\n"
        "4\n00:00:01,000 --> 00:00:02,000 X1:10\nposition after the end\n\n"
        "5\n00:01 --> 00:00:02,000\nshort start\n\n"
        "6\n00:00:05,000 --> 00:00:06,000\nkept\n";
    // Each of the first five cues fails on its own (reversed times, blank text, no time line, text
    // after the end time, a two-part start), and only cue 6 survives as cap-0.
    EXPECT_EQ(srt(text), R"([{"id":"cap-0","startMs":5000,"endMs":6000,"text":"kept","words":[]}])");
    EXPECT_EQ(srt(""), "[]");
}

TEST(SrtReader, TimeLineNeedNotComeFirst) {
    // Lines before the time line are ignored; a second arrow ends the end time.
    EXPECT_EQ(srt("\n\nnote\n7\n00:00:00,100 --> 00:00:00,200 --> junk\ntext"),
              R"([{"id":"cap-0","startMs":100,"endMs":200,"text":"text","words":[]}])");
}

TEST(SrtTimestamp, Forms) {
    struct Case {
        const char* text;
        std::optional<uint64_t> ms;
    };
    // 1:02:03.25 is 3600000 + 120000 + 3250 = 3723250 ms. A fourth part is ignored, a comma or dot
    // fraction is taken as seconds, and "0.0005" s rounds to 1 ms. Hours too large for the range
    // saturate, yet digits beyond u64 fail. Negative hours fail while negative seconds clamp to 0.
    const Case cases[] = {
        {"00:00:01,500", 1500},
        {"1:02:03.25", 3'723'250},
        {"00:01", std::nullopt},
        {"00:00:01,5", 1500},
        {"01:02:03:04", 3'723'000},
        {"  00:00:00,0005 ", 1},          // half a millisecond rounds up
        {"+1:+2:+3", 3'723'000},
        {"0:0:-1", 0},                     // negative seconds count as 0
        {"0: 1 : 2.5", 62'500},            // parts are trimmed
        {"0:0:1e3", 1'000'000},
        {"0:0:inf", UINT64_MAX},
        {"99999999999999:0:0", UINT64_MAX},  // hours beyond the range saturate
        {"-1:0:0", std::nullopt},
        {"a:0:0", std::nullopt},
        {"0:0:", std::nullopt},
        {"0:0:x", std::nullopt},
        {"0:0:1,5,5", std::nullopt},
        {"0:0:++1", std::nullopt},
        {"18446744073709551616:0:0", std::nullopt},  // not a u64
        {"", std::nullopt},
    };
    // parse_timestamp returns std::optional, so nullopt cases compare directly, and each failure
    // message names its input.
    for (const auto& c : cases) EXPECT_EQ(captions::parse_timestamp(c.text), c.ms) << c.text;
}

}  // namespace
}  // namespace velquin
