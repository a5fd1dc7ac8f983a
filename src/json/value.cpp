#include "value.hpp"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "../utf8.hpp"

namespace velquin::json {

namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidNumber = "invalid number";

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Maps an ASCII hex digit of either case to 0-15 and anything else to -1, which hex4 turns into an
// invalid-escape error.
int hex_val(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Picks the UTF-8 length from the code point's range and spreads its bits over a lead byte and
// continuation bytes; 0x20AC, for instance, becomes E2 82 AC.
void push_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Parsing must not follow the process locale (GTK switches it to the
// user's, where the decimal separator may be a comma).
locale_t c_locale() {
    // Created on the first call and reused by every number conversion after that.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

// Returns the number as a double for each kind; integers wider than 53 bits lose their low-order
// precision.
double Number::as_f64() const {
    switch (kind) {
        case Kind::PosInt: return static_cast<double>(u);
        case Kind::NegInt: return static_cast<double>(i);
        case Kind::Float: return f;
    }
    return f;
}

std::string ReadError::text() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// ---------------------------------------------------------------- scanner

std::optional<uint8_t> Scanner::skip_ws() {
    // Only space, LF, tab and CR count as whitespace; the returned byte is peeked, not consumed.
    while (i_ < s_.size()) {
        char c = s_[i_];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++i_;
        } else {
            return static_cast<uint8_t>(c);
        }
    }
    return std::nullopt;
}

// Line starts at 1 and rises with each LF before index; column is the byte distance from the last
// line start, found by rescanning from offset 0 each time an error is built.
size_t Scanner::position_line_col(size_t index, size_t& column) const {
    size_t start_of_line = 0;
    size_t line = 1;
    for (size_t k = 0; k < index; ++k) {
        if (s_[k] == '\n') {
            start_of_line = k + 1;
            ++line;
        }
    }
    column = index - start_of_line;
    return line;
}

// Called after the offending byte was consumed, so the column equals that byte's 1-based column.
ReadError Scanner::error(std::string message) const {
    ReadError e{std::move(message)};
    e.line = position_line_col(i_, e.column);
    return e;
}

// Uses i_ + 1 so that a peeked byte reports the same 1-based column that error() gives a consumed
// one; the min keeps the index inside the input at end of text.
ReadError Scanner::peek_error(std::string message) const {
    ReadError e{std::move(message)};
    e.line = position_line_col(std::min(s_.size(), i_ + 1), e.column);
    return e;
}

ReadError Scanner::fix(ReadError e) const {
    if (e.line == 0) e.line = position_line_col(i_, e.column);
    return e;
}

// Fails when the decremented remaining depth reaches zero; parse_value calls leave() once a
// container's members have been read.
Res<void> Scanner::enter() {
    if (--depth_left_ == 0) return std::unexpected(peek_error("recursion limit exceeded"));
    return {};
}

// Checks the remaining letters of a keyword after its first letter was consumed; EOF and a wrong
// byte are both reported at the byte just read.
Res<void> Scanner::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        auto c = next();
        if (!c) return std::unexpected(error(kEofValue));
        if (*c != static_cast<uint8_t>(expected)) return std::unexpected(error("expected ident"));
    }
    return {};
}

// Expects the opening quote to be consumed already; returns the decoded contents with escapes
// resolved and leaves the cursor just after the closing quote.
Res<std::string> Scanner::parse_string_body() {
    std::string out;
    // Folds exactly four hex digits high nibble first, so "00e9" gives 0xE9.
    auto hex4 = [&]() -> Res<uint32_t> {
        uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            auto c = next();
            if (!c) return std::unexpected(error(kEofString));
            int v = hex_val(*c);
            if (v < 0) return std::unexpected(error("invalid escape"));
            n = (n << 4) | static_cast<uint32_t>(v);
        }
        return n;
    };
    for (;;) {
        // Copy the run of plain bytes in one go.
        size_t start = i_;
        // Scans ahead without copying, so an unescaped run is appended in a single call once the
        // run ends.
        while (i_ < s_.size()) {
            uint8_t c = static_cast<uint8_t>(s_[i_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            if (c < 0x80) {
                ++i_;
                continue;
            }
            // Non-ASCII sequences are measured by utf8_len and skipped whole; a length of zero is
            // treated as an invalid sequence at i_.
            size_t n = utf8_len(s_, i_);
            if (n == 0) {
                out.append(s_.substr(start, i_ - start));
                // The bad byte is consumed before reporting, so error() puts the column on it.
                ++i_;
                return std::unexpected(error("invalid unicode code point"));
            }
            i_ += n;
        }
        out.append(s_.substr(start, i_ - start));
        // Input ending before the closing quote is reported as EOF rather than as a syntax error.
        if (i_ == s_.size()) return std::unexpected(error(kEofString));
        uint8_t c = static_cast<uint8_t>(s_[i_]);
        if (c == '"') {
            ++i_;
            return out;
        }
        // Raw bytes below 0x20 must be escaped inside JSON strings; consuming the byte first puts
        // the error column on it.
        if (c < 0x20) {
            ++i_;
            return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        // Backslash.
        ++i_;
        auto e = next();
        if (!e) return std::unexpected(error(kEofString));
        switch (*e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto n1 = hex4();
                if (!n1) return std::unexpected(n1.error());
                uint32_t cp = *n1;
                // A unit in DC00-DFFF is only accepted as the second half of a pair, so one
                // appearing first is rejected.
                if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return std::unexpected(error("lone leading surrogate in hex escape"));
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    auto p = peek();
                    if (!p) return std::unexpected(error(kEofString));
                    if (*p != '\\') return std::unexpected(error("unexpected end of hex escape"));
                    eat();
                    p = peek();
                    if (!p) return std::unexpected(error(kEofString));
                    if (*p != 'u') return std::unexpected(error("unexpected end of hex escape"));
                    eat();
                    auto n2 = hex4();
                    if (!n2) return std::unexpected(n2.error());
                    if (*n2 < 0xDC00 || *n2 > 0xDFFF) {
                        return std::unexpected(error("lone leading surrogate in hex escape"));
                    }
                    cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000;
                }
                if (cp > 0x10FFFF) return std::unexpected(error("invalid unicode code point"));
                push_utf8(out, cp);
                break;
            }
            default:
                return std::unexpected(error("invalid escape"));
        }
    }
}

// The slice starts after any minus sign, so strtod_l sees an unsigned literal and the sign is
// applied afterwards; the C locale keeps '.' as the decimal point.
Res<double> Scanner::finish_real(size_t start, bool positive) {
    // The syntax has been checked; the conversion rounds correctly.
    std::string text(s_.substr(start, i_ - start));
    double v = strtod_l(text.c_str(), nullptr, c_locale());
    // Only overflow to infinity is rejected here.
    if (std::isinf(v)) return std::unexpected(error("number out of range"));
    return positive ? v : -v;
}

// Integer digits accumulate into a uint64 significand. A fraction, an exponent or an overflowing
// significand sends the whole slice through finish_real instead, so it becomes a Float.
Res<Number> Scanner::parse_number(bool positive) {
    size_t start = i_;
    auto first = next();
    if (!first) return std::unexpected(error(kEofValue));
    bool overflow = false;
    uint64_t significand = 0;
    if (*first == '0') {
        // A leading zero may not be followed by another digit, so "01" fails while "0", "0.5" and
        // "0e1" pass.
        if (is_digit(peek_or_null())) return std::unexpected(peek_error(kInvalidNumber));
    } else if (*first >= '1' && *first <= '9') {
        significand = *first - '0';
        while (is_digit(peek_or_null())) {
            uint64_t digit = peek_or_null() - '0';
            // Tests before multiplying, so the significand never wraps. With significand
            // 1844674407370955161, digit 6 exceeds (UINT64_MAX - 6) / 10 = 1844674407370955160 and
            // sets overflow, while digit 5 still fits and gives UINT64_MAX.
            if (!overflow && significand > (UINT64_MAX - digit) / 10) overflow = true;
            if (!overflow) significand = significand * 10 + digit;
            eat();
        }
    } else {
        return std::unexpected(error(kInvalidNumber));
    }

    bool real = overflow;
    if (peek_or_null() == '.') {
        eat();
        bool digits = false;
        while (is_digit(peek_or_null())) {
            eat();
            digits = true;
        }
        // A dot needs at least one digit after it: "1.x" is an invalid number, and "1." at the end
        // of input is EOF.
        if (!digits) {
            if (peek()) return std::unexpected(peek_error(kInvalidNumber));
            return std::unexpected(peek_error(kEofValue));
        }
        real = true;
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
        eat();
        if (peek_or_null() == '+' || peek_or_null() == '-') eat();
        uint8_t c = 0;
        if (auto n = next()) c = *n;
        // The exponent needs a digit after its optional sign; at end of input c stays 0, which
        // also fails the digit test.
        if (!is_digit(c)) return std::unexpected(error(kInvalidNumber));
        while (is_digit(peek_or_null())) eat();
        real = true;
    }
    if (real) {
        auto v = finish_real(start, positive);
        if (!v) return std::unexpected(v.error());
        return Number::real(*v);
    }
    if (positive) return Number::pos(significand);
    // -0 and magnitudes beyond the signed range are reals.
    if (significand == 0 || significand > uint64_t(INT64_MAX) + 1) {
        return Number::real(-static_cast<double>(significand));
    }
    // 2^63 itself cannot be negated as an int64, so it maps straight to INT64_MIN.
    if (significand == uint64_t(INT64_MAX) + 1) return Number::neg(INT64_MIN);
    return Number::neg(-static_cast<int64_t>(significand));
}

// Skips whitespace, then consumes the colon between an object key and its value.
Res<void> Scanner::parse_colon() {
    auto p = skip_ws();
    if (!p) return std::unexpected(peek_error(kEofObject));
    if (*p != ':') return std::unexpected(peek_error("expected `:`"));
    eat();
    return {};
}

// Before an element or member: skips the separator and says whether one
// follows; `next` is then the byte it starts with.
Res<bool> Scanner::has_next(bool& first, char close, const char* eof, const char* expected_sep,
                            std::optional<uint8_t>& next) {
    auto p = skip_ws();
    if (!p) return std::unexpected(peek_error(eof));
    // A closing byte here means there are no more members; it is left for end_seq or end_map to
    // consume.
    if (*p == static_cast<uint8_t>(close)) return false;
    // A comma is required and consumed only before the second and later items; for the first item
    // the byte stays in place for the value parser.
    if (*p == ',' && !first) {
        eat();
        p = skip_ws();
    } else if (first) {
        first = false;
    } else {
        return std::unexpected(peek_error(expected_sep));
    }
    if (!p) return std::unexpected(peek_error(kEofValue));
    // A close right after a comma, as in "[1,]", is a trailing comma.
    if (*p == static_cast<uint8_t>(close)) return std::unexpected(peek_error("trailing comma"));
    next = p;
    return true;
}

Res<bool> Scanner::seq_has_next(bool& first) {
    std::optional<uint8_t> next;
    return has_next(first, ']', kEofList, "expected `,` or `]`", next);
}

Res<bool> Scanner::map_has_next(bool& first) {
    std::optional<uint8_t> next;
    auto more = has_next(first, '}', kEofObject, "expected `,` or `}`", next);
    // Passes errors and end-of-container through unchanged, and otherwise requires the member to
    // start with a quote.
    if (!more || !*more || *next == '"') return more;
    return std::unexpected(peek_error("key must be a string"));
}

// Consumes the closing bracket. Where the close is not next, a comma followed by ']' is reported
// as a trailing comma and anything else as trailing characters.
Res<void> Scanner::end_seq() {
    auto p = skip_ws();
    if (!p) return std::unexpected(peek_error(kEofList));
    if (*p == ']') {
        eat();
        return {};
    }
    if (*p == ',') {
        eat();
        auto q = skip_ws();
        if (q && *q == ']') return std::unexpected(peek_error("trailing comma"));
    }
    return std::unexpected(peek_error("trailing characters"));
}

// Like end_seq for objects, but a comma before the close is always reported as a trailing comma
// without looking further.
Res<void> Scanner::end_map() {
    auto p = skip_ws();
    if (!p) return std::unexpected(peek_error(kEofObject));
    if (*p == '}') {
        eat();
        return {};
    }
    if (*p == ',') return std::unexpected(peek_error("trailing comma"));
    return std::unexpected(peek_error("trailing characters"));
}

// Rejects anything other than whitespace after the top-level value.
Res<void> Scanner::end() {
    if (skip_ws()) return std::unexpected(peek_error("trailing characters"));
    return {};
}

// Returns an empty optional, not an error, when input ended or the byte cannot start a scalar, so
// the caller chooses the message; on success the scalar's bytes are consumed.
Res<std::optional<Value>> Scanner::parse_scalar() {
    auto p = peek();
    if (!p) return std::optional<Value>{};
    auto ident = [&](std::string_view rest, Value v) -> Res<std::optional<Value>> {
        eat();
        if (auto r = parse_ident(rest); !r) return std::unexpected(r.error());
        return std::optional<Value>(std::move(v));
    };
    switch (*p) {
        case 'n': return ident("ull", Value(nullptr));
        case 't': return ident("rue", Value(true));
        case 'f': return ident("alse", Value(false));
        case '"': {
            eat();
            auto s = parse_string_body();
            if (!s) return std::unexpected(s.error());
            return std::optional<Value>(Value(std::move(*s)));
        }
        default:
            break;
    }
    if (*p != '-' && !is_digit(*p)) return std::optional<Value>{};
    // p was captured before eat, so it still shows whether a minus was taken, and parse_number
    // gets the sign from it.
    if (*p == '-') eat();
    auto n = parse_number(*p != '-');
    if (!n) return std::unexpected(n.error());
    return std::optional<Value>(Value(*n));
}

// Containers spend one depth level around their member loop; scalars spend none.
Res<Value> Scanner::parse_value() {
    auto p = skip_ws();
    if (!p) return std::unexpected(peek_error(kEofValue));
    if (*p == '[') {
        if (auto r = enter(); !r) return std::unexpected(r.error());
        eat();
        Array arr;
        bool first = true;
        for (;;) {
            auto more = seq_has_next(first);
            if (!more) return std::unexpected(more.error());
            // The loop ends only when seq_has_next sees ']', which end_seq then consumes.
            if (!*more) break;
            auto v = parse_value();
            if (!v) return std::unexpected(v.error());
            arr.push_back(std::move(*v));
        }
        leave();
        if (auto r = end_seq(); !r) return std::unexpected(r.error());
        return Value(std::move(arr));
    }
    if (*p == '{') {
        if (auto r = enter(); !r) return std::unexpected(r.error());
        eat();
        Object obj;
        bool first = true;
        for (;;) {
            auto more = map_has_next(first);
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            eat();  // the opening quote of the key
            auto key = parse_string_body();
            if (!key) return std::unexpected(key.error());
            if (auto r = parse_colon(); !r) return std::unexpected(r.error());
            auto v = parse_value();
            if (!v) return std::unexpected(v.error());
            // A repeated key overwrites the earlier member's value, so the last occurrence wins.
            obj.insert_or_assign(std::move(*key), std::move(*v));
        }
        leave();
        if (auto r = end_map(); !r) return std::unexpected(r.error());
        return Value(std::move(obj));
    }
    auto scalar = parse_scalar();
    if (!scalar) return std::unexpected(scalar.error());
    // A byte that starts no value, such as a stray ':', is reported as expected value at that
    // byte.
    if (!*scalar) return std::unexpected(peek_error(kExpectedValue));
    return std::move(**scalar);
}

// Names a container without consuming it, or parses and consumes a scalar so its value can be
// shown in the message. Syntax errors from that parse are returned as they are, since they already
// carry a position.
ReadError Scanner::peek_invalid_type(std::string_view expected) {
    auto p = peek();
    if (p && *p == '[') return fix(invalid_type("sequence", expected));
    if (p && *p == '{') return fix(invalid_type("map", expected));
    auto scalar = parse_scalar();
    if (!scalar) return scalar.error();
    if (!*scalar) return peek_error(kExpectedValue);
    return fix(invalid_type(describe(**scalar), expected));
}

// The text must hold exactly one value with only whitespace around it.
Res<Value> parse(std::string_view text) {
    Scanner sc(text);
    auto v = sc.parse_value();
    if (!v) return v;
    if (auto r = sc.end(); !r) return std::unexpected(r.error());
    return v;
}

// ---------------------------------------------------------------- errors

std::string describe(const Number& n) {
    // Formats a number for error text by kind, such as "integer `-3`" or "floating point `1.5`";
    // floats use the same layout the writer emits.
    switch (n.kind) {
        case Number::Kind::PosInt: return "integer `" + std::to_string(n.u) + "`";
        case Number::Kind::NegInt: return "integer `" + std::to_string(n.i) + "`";
        case Number::Kind::Float: return "floating point `" + format_f64(n.f) + "`";
    }
    return {};
}

std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string describe(const Value& v) {
    // Tests each kind in turn; a value that is none of null, bool, number, string or array is
    // described as a map.
    if (v.is_null()) return "null";
    if (auto b = v.as_bool()) return *b ? "boolean `true`" : "boolean `false`";
    if (auto n = v.as_number()) return describe(*n);
    if (auto s = v.as_string()) return describe_string(*s);
    if (v.as_array()) return "sequence";
    return "map";
}

ReadError invalid_type(std::string_view found, std::string_view expected) {
    // These builders leave line at 0, so the scanner can attach the cursor position later.
    return ReadError{"invalid type: " + std::string(found) + ", expected " + std::string(expected)};
}

ReadError invalid_value(std::string_view found, std::string_view expected) {
    return ReadError{"invalid value: " + std::string(found) + ", expected " + std::string(expected)};
}

ReadError invalid_length(size_t len, std::string_view expected) {
    return ReadError{"invalid length " + std::to_string(len) + ", expected " + std::string(expected)};
}

ReadError missing_field(std::string_view key) {
    return ReadError{"missing field `" + std::string(key) + "`"};
}

ReadError duplicate_field(std::string_view key) {
    return ReadError{"duplicate field `" + std::string(key) + "`"};
}

// Lists the accepted names: none gives "there are no variants", one gives "`a`", two give "`a` or
// `b`", and three or more give "one of `a`, `b`, `c`". names must point to count entries.
ReadError unknown_variant(std::string_view given, const std::string_view* names, size_t count) {
    std::string list;
    if (count == 0) {
        list = "there are no variants";
    } else if (count == 1) {
        list = "`" + std::string(names[0]) + "`";
    } else if (count == 2) {
        list = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    } else {
        list = "one of ";
        for (size_t k = 0; k < count; ++k) {
            if (k) list += ", ";
            list += "`" + std::string(names[k]) + "`";
        }
    }
    return ReadError{"unknown variant `" + std::string(given) + "`, expected " + list};
}

// ---------------------------------------------------------------- writing

namespace {

// Lays out shortest round-trip digits given in scientific form
// ([-]d[.ddd]e±XX) the way reals are written.
void append_real_layout(std::string& out, const char* sci, const char* end) {
    // Splits the scientific text into a sign, the mantissa digits without the dot, and the
    // exponent; "1.2345e+02" gives digits 12345, exp10 2 and point 3.
    const char* p = sci;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[32];
    int len = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[len++] = *p;
    }
    int exp10 = 0;
    // p rests on the 'e'. from_chars does not accept a leading '+', so a plus is skipped, while a
    // minus is left for it to parse.
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exp10);
    // Value = 0.digits * 10^point.
    int point = exp10 + 1;
    // Exponents from -5 to 15 are written in plain notation: digits 12345 with point 3 yield
    // "123.45", 1e-03 yields "0.001", and 1e+02 yields "100.0", so an integral real still shows a
    // fraction.
    if (exp10 >= -5 && exp10 <= 15) {
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<size_t>(-point), '0');
            out.append(digits, static_cast<size_t>(len));
        } else if (point >= len) {
            out.append(digits, static_cast<size_t>(len));
            out.append(static_cast<size_t>(point - len), '0');
            out += ".0";
        } else {
            out.append(digits, static_cast<size_t>(point));
            out += '.';
            out.append(digits + point, static_cast<size_t>(len - point));
        }
    } else {
        // Outside that range, one digit stays before the dot and the exponent loses to_chars' zero
        // padding: "1.5e-07" becomes "1.5e-7", while "1e+20" stays "1e+20".
        out += digits[0];
        if (len > 1) {
            out += '.';
            out.append(digits + 1, static_cast<size_t>(len - 1));
        }
        out += exp10 < 0 ? "e-" : "e+";
        char e[8];
        auto er = std::to_chars(e, e + sizeof e, exp10 < 0 ? -exp10 : exp10);
        out.append(e, er.ptr);
    }
}

}  // namespace

void append_f64(std::string& out, double v) {
    // Non-finite doubles have no JSON form and are written as null; all others use the shortest
    // digits that read back as the same double.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char sci[64];
    auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    append_real_layout(out, sci, res.ptr);
}

void append_f32(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char sci[32];
    // Shortest digits are chosen at float precision, so 0.1f prints "0.1" rather than the digits
    // of its widened double.
    auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    append_real_layout(out, sci, res.ptr);
}

std::string format_f64(double v) {
    std::string out;
    append_f64(out, v);
    return out;
}

void append_escaped(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the pending run before writing the escape; run then moves past the escaped byte.
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

// Indents two spaces for each open container.
void Writer::newline_indent() {
    out_ += '\n';
    out_.append(has_items_.size() * 2, ' ');
}

// Places a comma and, in pretty mode, a new line before a value inside a container. A value right
// after key() skips this because key() already did it, and a top-level value gets nothing.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_items_.empty()) return;
    // has_items_ holds one flag per open container, set once that container's first member is
    // written, so only later members get a comma.
    if (has_items_.back()) out_ += ',';
    has_items_.back() = true;
    if (pretty_) newline_indent();
}

void Writer::begin_object() {
    before_value();
    out_ += '{';
    has_items_.push_back(false);
}

// Requires an open object, since it reads has_items_.back(). It does the separator work itself and
// sets after_key_ so the following value does not repeat it.
void Writer::key(std::string_view k) {
    if (has_items_.back()) out_ += ',';
    has_items_.back() = true;
    if (pretty_) newline_indent();
    append_escaped(out_, k);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
}

void Writer::end_object() {
    // Pops before indenting so the closing brace lines up with its opening line. An empty object
    // closes as "{}", and {"a": 1} in pretty mode comes out over three lines with the member
    // indented by two spaces.
    bool items = has_items_.back();
    has_items_.pop_back();
    if (pretty_ && items) newline_indent();
    out_ += '}';
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    has_items_.push_back(false);
}

void Writer::end_array() {
    bool items = has_items_.back();
    has_items_.pop_back();
    if (pretty_ && items) newline_indent();
    out_ += ']';
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void Writer::u64(uint64_t v) {
    before_value();
    // 24 bytes hold the 20 digits of UINT64_MAX, and in i64 the 19 digits plus a sign.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::i64(int64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::f64(double v) {
    before_value();
    append_f64(out_, v);
}

void Writer::string(std::string_view s) {
    before_value();
    append_escaped(out_, s);
}

// Dispatches on the value's kind and recurses through containers, so the output nesting mirrors
// the value; object members come out in the Object's iteration order.
void Writer::value(const Value& v) {
    if (v.is_null()) {
        null();
    } else if (auto b = v.as_bool()) {
        boolean(*b);
    } else if (auto n = v.as_number()) {
        switch (n->kind) {
            case Number::Kind::PosInt: u64(n->u); break;
            case Number::Kind::NegInt: i64(n->i); break;
            case Number::Kind::Float: f64(n->f); break;
        }
    } else if (auto s = v.as_string()) {
        string(*s);
    } else if (auto a = v.as_array()) {
        begin_array();
        for (const auto& e : *a) value(e);
        end_array();
    } else if (auto o = v.as_object()) {
        begin_object();
        for (const auto& [k, e] : *o) {
            key(k);
            value(e);
        }
        end_object();
    }
}

}  // namespace velquin::json
