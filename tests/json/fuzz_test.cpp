// Random and mutated texts: the readers never crash or hang, and whatever a
// reader accepts is written and read again as the same record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "types/cursor_data.hpp"
#include "types/recording_meta.hpp"

namespace velquin {
namespace {

// An xorshift64 generator with shifts 13, 7 and 17. A zero state would stay zero forever, so every
// seed used here is nonzero.
struct Rng {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Maps the next value to 0..n−1 by remainder, and returns 0 for n = 0 rather than dividing by
    // zero.
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

// Each record type has an object form and an array form. Both record types draw from all four
// seeds, including the shapes of the other type.
const char* kSeeds[] = {
    R"({"videoPath":"/a/rec-1/recording.mp4","cursorDataPath":"/a/rec-1/cursor.json","width":1920,"height":1080,"fps":30,"durationMs":5000,"hasAudio":true,"cursorReliable":true,"cursorCaptured":false})",
    R"(["/a","/b",2,4,60,1,false,true])",
    R"({"samples":[{"tMs":0,"x":0.5,"y":0.25},{"tMs":16,"x":1.0,"y":0.0}],"clicks":[{"tMs":10,"x":0.1,"y":0.2,"button":"left","isDrag":true,"endTMs":300,"endX":0.5,"endY":0.6},{"tMs":40,"x":0.1,"y":0.2,"button":{"right":null}}],"keys":[{"tMs":5,"key":"\u21b5","shift":true,"ctrl":false,"alt":false,"meta":true}],"scrolls":[{"tMs":7,"x":0.5,"y":0.5,"dx":0,"dy":-1.5e-3}],"windows":[{"tMs":9,"x":-0.1,"y":0,"w":1.2,"h":0.5}]})",
    R"([[[0,0.5,0.5]],[[1,0,0,"middle",false,null,null,null]],[],[[3,0,0,1,1]]])",
};

// Taking sizeof kAlphabet − 1 leaves out the terminating NUL when a character is picked.
const char kAlphabet[] = "{}[],:\"\\0123456789.-+eEtrufalsn xyz\t\n";

std::string mutate(Rng& rng, std::string text) {
    // One to four edits are applied. The position at ranges over 0..size, so an edit can land at
    // the very end of the text.
    int rounds = 1 + static_cast<int>(rng.below(4));
    for (int r = 0; r < rounds; ++r) {
        size_t at = rng.below(text.size() + 1);
        switch (rng.below(6)) {
            case 0:  // delete a range
                // erase clamps the count to what remains, so a range that runs past the end
                // deletes up to the end.
                text.erase(at, rng.below(8));
                break;
            case 1:  // insert characters that matter to the syntax
                for (size_t k = rng.below(4) + 1; k > 0; --k) {
                    text.insert(text.begin() + static_cast<long>(std::min(at, text.size())),
                                kAlphabet[rng.below(sizeof kAlphabet - 1)]);
                }
                break;
            case 2:  // any byte
                text.insert(text.begin() + static_cast<long>(at), static_cast<char>(rng.below(256)));
                break;
            case 3:  // duplicate a range (repeated keys, longer arrays)
                if (!text.empty()) {
                    size_t from = rng.below(text.size());
                    text.insert(at, text.substr(from, rng.below(40)));
                }
                break;
            case 4:  // truncate
                // at never exceeds the current size here, so resize only shortens the text or
                // keeps it as it is.
                text.resize(at);
                break;
            default:  // replace a byte
                if (!text.empty()) text[rng.below(text.size())] = kAlphabet[rng.below(sizeof kAlphabet - 1)];
        }
    }
    return text;
}

// Accepted records are written back and read again unchanged, in both forms
// and along both paths.
template <class T>
void check_round_trip(const T& rec, const std::string& origin) {
    // The compact form of the accepted record is the reference. Each written form, read back by
    // both readers, must rewrite to exactly this text.
    std::string compact = json::to_compact(rec);
    for (auto form : {json::Form::Compact, json::Form::Pretty}) {
        std::string text = json::write(rec, form);
        auto by_value = json::read_text<T>(text);
        auto by_stream = json::read_stream<T>(text);
        ASSERT_TRUE(by_value) << origin << " -> " << text << ": " << by_value.error().text();
        ASSERT_TRUE(by_stream) << origin << " -> " << text << ": " << by_stream.error().text();
        EXPECT_EQ(json::to_compact(*by_value), compact) << origin;
        EXPECT_EQ(json::to_compact(*by_stream), compact) << origin;
    }
}

template <class T>
void fuzz_record(uint64_t seed, int iterations) {
    Rng rng{seed};
    int accepted = 0;
    for (int i = 0; i < iterations; ++i) {
        std::string text = mutate(rng, kSeeds[rng.below(std::size(kSeeds))]);
        for (auto r : {json::read_text<T>(text), json::read_stream<T>(text)}) {
            if (!r) {
                // A refusal is allowed, but it must carry a message.
                EXPECT_FALSE(r.error().message.empty());
                continue;
            }
            ++accepted;
            check_round_trip(*r, text);
            // Returns after the first failure, so one broken round trip does not flood the output
            // with thousands of repeats.
            if (::testing::Test::HasFailure()) return;
        }
    }
    // The mutations are mild enough that some texts still read.
    EXPECT_GT(accepted, 0);
}

TEST(Fuzz, MutatedRecordingMeta) { fuzz_record<RecordingMeta>(0x1234567u, 20000); }
TEST(Fuzz, MutatedCursorRecording) { fuzz_record<CursorRecording>(0xBADC0FFEEu, 20000); }

json::Value random_value(Rng& rng, int depth) {
    // Beyond depth 5 only the five scalar kinds can be chosen, which bounds the nesting. Keys k0
    // to k9 let an object assign the same key twice, and the later value replaces the earlier one.
    switch (rng.below(depth > 5 ? 5 : 7)) {
        case 0: return json::Value(nullptr);
        case 1: return json::Value(rng.below(2) == 1);
        // Shifting right by 0 to 63 bits spreads the unsigned integers over every magnitude.
        case 2: return json::Value(json::Number::pos(rng.next() >> rng.below(64)));
        case 3: {
            // A signed 64-bit value divided by 1 to 1000000 gives finite reals of either sign.
            double d = static_cast<double>(static_cast<int64_t>(rng.next())) / static_cast<double>(1 + rng.next() % 1000000);
            return json::Value(json::Number::real(d));
        }
        case 4: {
            std::string s;
            for (size_t k = rng.below(8); k > 0; --k) {
                // The pieces cover characters the writer must escape (quote, backslash, newline
                // and 0x01), plus two-byte and four-byte UTF-8 sequences.
                const char* pieces[] = {"a", "\"", "\\", "\n", "\x01", "\xC3\xA9", "\xF0\x9F\x98\x80", "/"};
                s += pieces[rng.below(8)];
            }
            return json::Value(s);
        }
        case 5: {
            json::Array a;
            for (size_t k = rng.below(5); k > 0; --k) a.push_back(random_value(rng, depth + 1));
            return json::Value(a);
        }
        default: {
            json::Object o;
            for (size_t k = rng.below(5); k > 0; --k) {
                o["k" + std::to_string(rng.below(10))] = random_value(rng, depth + 1);
            }
            return json::Value(o);
        }
    }
}

TEST(Fuzz, RandomValuesRoundTrip) {
    Rng rng{42};
    for (int i = 0; i < 3000; ++i) {
        json::Value v = random_value(rng, 0);
        for (auto form : {json::Form::Compact, json::Form::Pretty}) {
            json::Writer w(form);
            w.value(v);
            auto back = json::parse(w.str());
            ASSERT_TRUE(back) << w.str() << ": " << back.error().text();
            // Comparing the parsed value with the original checks the writer and the parser
            // against each other, in both forms.
            ASSERT_EQ(*back, v) << w.str();
        }
    }
}

TEST(Fuzz, RandomBytesNeverCrash) {
    Rng rng{7};
    // Three characters in four come from the syntax alphabet and the rest are arbitrary bytes. The
    // results are discarded, so only a crash or a hang fails this test.
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (size_t k = rng.below(64); k > 0; --k) {
            text += rng.below(4) == 0 ? static_cast<char>(rng.below(256))
                                      : kAlphabet[rng.below(sizeof kAlphabet - 1)];
        }
        (void)json::parse(text);
        (void)json::read_stream<CursorRecording>(text);
        (void)json::read_stream<RecordingMeta>(text);
    }
}

}  // namespace
}  // namespace velquin
