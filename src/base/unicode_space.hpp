// Unicode white space (the White_Space property) for text that comes from
// other programs: transcripts and recognised screen text. Bytes that are not
// valid UTF-8 are never white space.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "utf8.hpp"

namespace velquin {

inline bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

namespace detail {

// The code point starting at s[i] and its length in bytes; an invalid byte
// reads as U+FFFD of length 1.
inline char32_t decode_at(std::string_view s, size_t i, size_t& len) {
    len = utf8_len(s, i);
    if (len == 0) {
        len = 1;
        return 0xFFFD;
    }
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
    switch (len) {
        case 1: return b(0);
        case 2: return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
                   (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// Length of the white-space character that ends at s[end - 1], or 0.
inline size_t space_before(std::string_view s, size_t end) {
    size_t n = 1;
    while (n < 4 && n < end && (static_cast<uint8_t>(s[end - n]) & 0xC0) == 0x80) ++n;
    if (utf8_len(s, end - n) != n) return 0;
    size_t len = 0;
    return is_unicode_space(decode_at(s, end - n, len)) ? n : 0;
}

}  // namespace detail

// True when the text begins with a white-space character.
inline bool starts_with_unicode_space(std::string_view s) {
    if (s.empty()) return false;
    size_t len = 0;
    return is_unicode_space(detail::decode_at(s, 0, len));
}

inline std::string_view trim_unicode_space(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t len = 0;
        if (!is_unicode_space(detail::decode_at(s, begin, len))) break;
        begin += len;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t n = detail::space_before(s, end);
        if (n == 0) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

// The words of the text: the pieces between runs of white space, none empty.
inline std::vector<std::string_view> split_unicode_space(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    size_t start = 0;
    bool in_word = false;
    while (i < s.size()) {
        size_t len = 0;
        bool space = is_unicode_space(detail::decode_at(s, i, len));
        if (space && in_word) {
            words.push_back(s.substr(start, i - start));
            in_word = false;
        } else if (!space && !in_word) {
            start = i;
            in_word = true;
        }
        i += len;
    }
    if (in_word) words.push_back(s.substr(start));
    return words;
}

}  // namespace velquin
