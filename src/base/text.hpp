// General text helpers: Unicode and ASCII white-space trimming, lowercase
// keys for ordering, ASCII case folding and case-insensitive equality, UTF-8
// repair and Latin-1 conversion.
#pragma once

#include <string>
#include <string_view>

namespace velquin::text {

// Drops characters with the Unicode White_Space property at both ends.
std::string_view trim(std::string_view s);

// The text with every character mapped by the Unicode lowercase mapping.
std::string lowercase(std::string_view s);

bool equal_ignore_ascii_case(std::string_view a, std::string_view b);

// "A".."Z" mapped to "a".."z"; every other byte kept as it is.
char ascii_lower(char c);
std::string ascii_lower(std::string_view s);

// Drops ASCII white space (space, tab, line feed, vertical tab, form feed,
// carriage return) at both ends.
std::string_view trim_ascii(std::string_view s);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view s);

// Latin-1 bytes as UTF-8 text.
std::string latin1_to_utf8(std::string_view s);

}  // namespace velquin::text
