/*
 * Reads a request body up to a limit: a declared length over the limit is refused unread, and
 * otherwise at most one byte past the limit is read, which is enough to tell that the body is too
 * long.
 */
#include "shell/body_limit.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace velquin::shell {

std::optional<std::string> read_limited_body(GInputStream* body, const char* content_length, size_t limit) {
    if (content_length) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(content_length, &end, 10);
        if (errno == ERANGE) return std::nullopt;
        // A header with no digits is ignored and the stream alone decides; a length too large for
        // the type is refused.
        if (end != content_length && n > limit) return std::nullopt;
    }
    std::string out;
    if (!body) return out;
    char buffer[65536];
    for (;;) {
        // Example: with limit 10 and 10 bytes already read, want is 1, so one more byte makes the
        // size 11 and the body is refused.
        const size_t want = std::min(sizeof buffer, limit + 1 - out.size());
        const gssize n = g_input_stream_read(body, buffer, want, nullptr, nullptr);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
        if (out.size() > limit) return std::nullopt;
    }
    return out;
}

}  // namespace velquin::shell
