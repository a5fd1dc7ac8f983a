// Number forms: what is written for a double, and that every written form
// reads back as the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "json/codec.hpp"

namespace velquin::json {
namespace {

// Pairs a double with the exact text that format_f64 must produce for it.
struct Form {
    double value;
    const char* text;
};

TEST(NumberForms, WrittenLayout) {
    // In these cases integral values keep a trailing .0 up to 1e15, and 1e16 switches to exponent
    // form. Small values stay decimal down to 0.00001 and use an exponent from 1e-6 on. Exponents
    // carry an explicit sign, and the digits are the shortest that read back, as 0.1 + 0.2 shows.
    const Form cases[] = {
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {123456789012345.6, "123456789012345.6"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.0000015, "1.5e-6"},
        {22.0, "22.0"},
        {1.0, "1.0"},
        {35.0, "35.0"},
        {0.5, "0.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {1.5e-7, "1.5e-7"},
        {2.5e20, "2.5e+20"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1920.0, "1920.0"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-1e-300, "-1e-300"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_f64(c.value), c.text) << c.text;
    }
}

TEST(NumberForms, NotFiniteIsNull) {
    // NaN and both infinities cannot be JSON numbers, so they are written as null.
    EXPECT_EQ(format_f64(std::nan("")), "null");
    EXPECT_EQ(format_f64(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(format_f64(-std::numeric_limits<double>::infinity()), "null");
}

// Every written form reads back to the same bits and is written again the same.
TEST(NumberForms, RoundTripBitForBit) {
    // 9007199254740993.0 is 2^53 + 1, which no double holds exactly, so it reads as a nearby value
    // and must then stay stable. 5e-324 and 2.2250738585072014e-308 are the smallest subnormal and
    // the smallest normal double.
    const char* texts[] = {"1e+16", "1000000000000000.0", "0.00001", "1e-6", "22.0", "-0.0",
                           "0.30000000000000004", "1.7976931348623157e+308", "5e-324",
                           "2.2250738585072014e-308", "123.456", "9007199254740993.0",
                           "4.35", "0.1", "1e+100", "-7.25e-200"};
    for (const char* t : texts) {
        auto v = read_text<double>(t);
        ASSERT_TRUE(v) << t << ": " << v.error().text();
        auto again = read_text<double>(format_f64(*v));
        ASSERT_TRUE(again);
        // memcmp compares bits, so -0.0 must come back as -0.0 and not just as a value equal to
        // 0.0.
        EXPECT_EQ(std::memcmp(&*v, &*again, sizeof(double)), 0) << t;
        EXPECT_EQ(format_f64(*again), format_f64(*v)) << t;
    }
    // Pseudo-random bit patterns, all finite ones.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        // These are the same xorshift steps as in the fuzz generator, used here as raw bit
        // patterns so that every exponent, subnormals included, gets tried.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double d;
        std::memcpy(&d, &state, sizeof d);
        // NaNs and infinities are skipped because they are written as null and cannot read back.
        if (!std::isfinite(d)) continue;
        auto back = read_text<double>(format_f64(d));
        ASSERT_TRUE(back) << format_f64(d);
        ASSERT_EQ(std::memcmp(&d, &*back, sizeof d), 0) << format_f64(d);
    }
}

TEST(NumberForms, IntegersAndTheirLimits) {
    // Each row gives the results expected from the u32, u64 and i64 readers for one text. Integers
    // beyond the u64 and i64 limits are read as floating point and refused as a type mismatch.
    // Texts with a fraction, an exponent or a minus zero are floats even when integral, and 3e1 is
    // reported as 30.0.
    struct Case {
        const char* text;
        const char* u32;
        const char* u64;
        const char* i64;
    };
    // What each integer type makes of a text: the value written back, or the error.
    const Case cases[] = {
        {"0", "0", "0", "0"},
        {"4294967295", "4294967295", "4294967295", "4294967295"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32", "4294967296", "4294967296"},
        {"-1", "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u64", "-1"},
        {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u32",
         "18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
        {"18446744073709551616", "invalid type: floating point `1.8446744073709552e+19`, expected u32",
         "invalid type: floating point `1.8446744073709552e+19`, expected u64",
         "invalid type: floating point `1.8446744073709552e+19`, expected i64"},
        {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u32",
         "invalid value: integer `-9223372036854775808`, expected u64", "-9223372036854775808"},
        {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e+18`, expected u32",
         "invalid type: floating point `-9.223372036854776e+18`, expected u64",
         "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
        {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected u32",
         "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"30.0", "invalid type: floating point `30.0`, expected u32",
         "invalid type: floating point `30.0`, expected u64",
         "invalid type: floating point `30.0`, expected i64"},
        {"3e1", "invalid type: floating point `30.0`, expected u32",
         "invalid type: floating point `30.0`, expected u64",
         "invalid type: floating point `30.0`, expected i64"},
        {"-0", "invalid type: floating point `-0.0`, expected u32",
         "invalid type: floating point `-0.0`, expected u64",
         "invalid type: floating point `-0.0`, expected i64"},
        {"true", "invalid type: boolean `true`, expected u32", "invalid type: boolean `true`, expected u64",
         "invalid type: boolean `true`, expected i64"},
        {"\"7\"", "invalid type: string \"7\", expected u32", "invalid type: string \"7\", expected u64",
         "invalid type: string \"7\", expected i64"},
    };
    // Returns the error text on failure and otherwise the value rewritten in compact form, so both
    // outcomes compare as a single string.
    auto show = [](auto r) -> std::string {
        if (!r) return r.error().text();
        return to_compact(*r);
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(read_text<uint32_t>(c.text)), c.u32) << c.text;
        EXPECT_EQ(show(read_text<uint64_t>(c.text)), c.u64) << c.text;
        EXPECT_EQ(show(read_text<int64_t>(c.text)), c.i64) << c.text;
    }
}

TEST(NumberForms, RealsAcceptEveryNumber) {
    // Integer texts are accepted as reals and rewritten with .0.
    EXPECT_EQ(to_compact(*read_text<double>("5")), "5.0");
    EXPECT_EQ(to_compact(*read_text<double>("-5")), "-5.0");
    EXPECT_EQ(to_compact(*read_text<double>("1E2")), "100.0");
    // Underflow rounds to 0.0 instead of failing. Overflow is refused at column 5, the end of the
    // number.
    EXPECT_EQ(to_compact(*read_text<double>("1e-400")), "0.0");
    EXPECT_EQ(read_text<double>("1e400").error().text(), "number out of range at line 1 column 5");
    // The type error from read_text carries no position, while the one from read_stream below
    // does.
    EXPECT_EQ(read_text<double>("null").error().text(), "invalid type: null, expected f64");
    EXPECT_EQ(read_stream<double>("\"1\"").error().text(),
              "invalid type: string \"1\", expected f64 at line 1 column 3");
}

}  // namespace
}  // namespace velquin::json
