// One request line of `velquin-cli session`, read from its stream a byte at a
// time (the stream reads in blocks) without ever holding more of it than the
// limits allow. The top-level "body" string (Base64) is decoded as it
// arrives, so a raw body is held once, as bytes, and no further than its
// command's limit; the rest of the line is held up to `max_text`. A line over
// either is read on to its end and dropped, so the next line is read as
// usual.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>

namespace velquin::shell {

struct RequestLine {
    // The line without its newline; a top-level "body" string is left empty
    // ("body":"") here, its bytes are in `body`. Empty when `too_long`.
    std::string text;
    // The line had a top-level "body" string: its decoded bytes.
    bool has_body = false;
    std::string body;
    // That string is no Base64 (standard alphabet, padding optional).
    bool body_invalid = false;
    // The decoded body passed the limit: not held.
    bool body_over_limit = false;
    // The rest of the line passed `max_text`: not held.
    bool too_long = false;
    // The text of the last top-level "id" value as the line wrote it
    // (without the white space around it), once a ',' or '}' at the top
    // level has ended it; whether it is JSON is not checked here. Empty
    // when there is none, or when the line was too long to hold and the id
    // was longer than 256 characters.
    std::string id;
};

// The body limit for a command name, or for a body read before its
// "cmd" (nullptr).
using BodyLimitOf = std::function<size_t(const std::string* cmd)>;

// The next line; nothing at the end of the input. A last line without a
// newline is a line.
std::optional<RequestLine> read_request_line(std::streambuf& in, const BodyLimitOf& body_limit, size_t max_text);

}  // namespace velquin::shell
