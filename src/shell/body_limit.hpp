// Reading a request body from the page under a size limit, without ever
// holding more of it than the limit allows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <gio/gio.h>

namespace velquin::shell {

// The body, read to at most `limit` bytes; nothing when it holds more. A
// body whose declared length (`content_length`, the header's text, or null)
// is over the limit is not read at all, and a longer one is read no further
// than one byte past it, so that no body holds the window (and with it every
// other command) while it is read whole. `body` may be null (no body).
std::optional<std::string> read_limited_body(GInputStream* body, const char* content_length, size_t limit);

}  // namespace velquin::shell
