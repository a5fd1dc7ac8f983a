// How large a raw body each command that takes one may be: the shell reads a
// body no further than its limit, so that an oversized one is refused at
// once instead of being read whole first.
#pragma once

#include <cstddef>
#include <string_view>

namespace velquin::commands {

struct BodyLimit {
    size_t bytes;
    // The command's own text for a larger body.
    std::string_view refusal;
};

// The limit of `command`: a camera clip chunk 64 MiB, a camera frame 16 MiB;
// any other name (it takes no raw body and is refused by the dispatcher)
// 1 MiB.
BodyLimit raw_body_limit(std::string_view command);

// The largest of those limits (a camera clip chunk's).
size_t largest_raw_body_limit();

}  // namespace velquin::commands
