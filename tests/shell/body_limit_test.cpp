// A raw body from the page is never read further than its limit plus one
// byte, and one declared too long is not read at all: the stream's position
// afterwards tells how much was taken.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <string>

#include "shell/body_limit.hpp"

namespace velquin::shell {
namespace {

TEST(BodyLimit, ABodyIsReadNoFurtherThanOneBytePastItsLimit) {
    struct Case {
        size_t size;
        const char* declared;
        size_t limit;
        bool accepted;
        goffset most_read;  // bytes the read may take from the stream
    };
    constexpr size_t MiB = 1 << 20;
    const Case cases[] = {
        {1000, "1000", 1000, true, 1000},
        {0, "0", 16, true, 0},
        {1000, nullptr, 1000, true, 1000},
        // Declared over the limit: refused before any byte is read.
        {40 * MiB, "41943040", 16 * MiB, false, 0},
        {1000, "18446744073709551616000", 16 * MiB, false, 0},
        // Declared small (or not at all) but longer: read up to limit + 1.
        {40 * MiB, nullptr, 16 * MiB, false, 16 * MiB + 1},
        {40 * MiB, "10", 16 * MiB, false, 16 * MiB + 1},
        {1001, "garbage", 1000, false, 1001},
    };
    for (const Case& c : cases) {
        const std::string data(c.size, 'x');
        GBytes* bytes = g_bytes_new(data.data(), data.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        auto out = read_limited_body(stream, c.declared, c.limit);
        const goffset read = g_seekable_tell(G_SEEKABLE(stream));
        EXPECT_EQ(out.has_value(), c.accepted) << c.size << " / " << (c.declared ? c.declared : "-");
        if (out) {
            EXPECT_EQ(out->size(), c.size);
        }
        EXPECT_LE(read, c.most_read) << c.size << " / " << (c.declared ? c.declared : "-");
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }
    EXPECT_EQ(read_limited_body(nullptr, nullptr, 10), std::string());
}

}  // namespace
}  // namespace velquin::shell
