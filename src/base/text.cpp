/*
 * Implements the helpers on UTF-8 by checking each sequence with utf8_len, decoding it to one code
 * point, changing it and re-encoding it. The Unicode trim stops at the first invalid byte, and
 * lowercase copies invalid bytes through unchanged. The ASCII helpers work byte by byte and never
 * look at UTF-8 structure.
 */
#include "text.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "utf8.hpp"

namespace velquin::text {

namespace {

// Decodes the valid sequence at s[i] (the caller checked it with utf8_len).
char32_t decode(std::string_view s, size_t i, size_t n) {
    // n comes from utf8_len, so the n bytes exist and each continuation byte carries 6 payload
    // bits; for example C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
    switch (n) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        default:
            return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    }
}

void encode(char32_t c, std::string& out) {
    // The byte count follows the code point's size; for example 0xE9 takes the two-byte branch and
    // becomes C3 A9.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_white_space(char32_t c) {
    // The characters with the White_Space property, the same set is_unicode_space lists.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The C.UTF-8 locale's case tables cover Unicode's simple case mappings; made
// once and never changed, so any thread may use it.
locale_t utf8_locale() {
    // A null result from newlocale is cached as well; lowercase then leaves every non-ASCII
    // character unchanged.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

std::string_view trim(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t n = utf8_len(s, begin);
        // Stops at an invalid byte (length 0) as well as at the first character that is not white
        // space.
        if (n == 0 || !is_white_space(decode(s, begin, n))) break;
        begin += n;
    }
    size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last sequence.
        size_t start = end - 1;
        while (start > begin && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
        // Stepping back over continuation bytes can land on a stray byte or on a sequence that
        // does not end exactly at end; the length test stops trimming in both cases.
        size_t n = utf8_len(s, start);
        if (n != end - start || !is_white_space(decode(s, start, n))) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string lowercase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    locale_t loc = utf8_locale();
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8_len(s, i);
        // Invalid bytes are copied as they are, so the output is no more valid than the input.
        if (n == 0) {
            out.push_back(s[i]);
            ++i;
            continue;
        }
        char32_t c = decode(s, i, n);
        // ASCII is folded directly, without the locale.
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        } else if (loc != static_cast<locale_t>(0)) {
            c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
        }
        encode(c, out);
        i += n;
    }
    return out;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
    // Strings of different byte length never match, and non-ASCII bytes must be identical.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::string_view trim_ascii(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string sanitize_utf8(std::string_view s) { return to_utf8_lossy(s); }

std::string latin1_to_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Each byte's value is its Latin-1 code point, so 0xE9 becomes C3 A9 while ASCII bytes stay
    // single.
    for (char ch : s) encode(static_cast<uint8_t>(ch), out);
    return out;
}

}  // namespace velquin::text
