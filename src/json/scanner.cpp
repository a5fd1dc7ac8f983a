// The text scanner shared by both reading paths, and the value paths' parse.
#include "value.hpp"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "base/utf8.hpp"

namespace velquin::json {

namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidNumber = "invalid number";

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

int hex_val(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

double Number::as_f64() const {
    switch (kind) {
        case Kind::PosInt: return static_cast<double>(u);
        case Kind::NegInt: return static_cast<double>(i);
        case Kind::Float: return f;
    }
    return f;
}

// ---------------------------------------------------------------- scanner

std::optional<uint8_t> Scanner::skip_ws() {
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

ReadError Scanner::error(std::string message) const {
    ReadError e{std::move(message)};
    e.line = position_line_col(i_, e.column);
    return e;
}

ReadError Scanner::peek_error(std::string message) const {
    ReadError e{std::move(message)};
    e.line = position_line_col(std::min(s_.size(), i_ + 1), e.column);
    return e;
}

ReadError Scanner::fix(ReadError e) const {
    if (e.line == 0) e.line = position_line_col(i_, e.column);
    return e;
}

Res<void> Scanner::enter() {
    if (--depth_left_ == 0) return std::unexpected(peek_error("recursion limit exceeded"));
    return {};
}

Res<void> Scanner::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        auto c = next();
        if (!c) return std::unexpected(error(kEofValue));
        if (*c != static_cast<uint8_t>(expected)) return std::unexpected(error("expected ident"));
    }
    return {};
}

Res<std::string> Scanner::parse_string_body() {
    std::string out;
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
        while (i_ < s_.size()) {
            uint8_t c = static_cast<uint8_t>(s_[i_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            if (c < 0x80) {
                ++i_;
                continue;
            }
            size_t n = utf8_len(s_, i_);
            if (n == 0) {
                out.append(s_.substr(start, i_ - start));
                ++i_;
                return std::unexpected(error("invalid unicode code point"));
            }
            i_ += n;
        }
        out.append(s_.substr(start, i_ - start));
        if (i_ == s_.size()) return std::unexpected(error(kEofString));
        uint8_t c = static_cast<uint8_t>(s_[i_]);
        if (c == '"') {
            ++i_;
            return out;
        }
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

Res<double> Scanner::finish_real(size_t start, bool positive) {
    // The syntax has been checked; the conversion rounds correctly.
    std::string text(s_.substr(start, i_ - start));
    double v = strtod_l(text.c_str(), nullptr, c_locale());
    if (std::isinf(v)) return std::unexpected(error("number out of range"));
    return positive ? v : -v;
}

Res<Number> Scanner::parse_number(bool positive) {
    size_t start = i_;
    auto first = next();
    if (!first) return std::unexpected(error(kEofValue));
    bool overflow = false;
    uint64_t significand = 0;
    if (*first == '0') {
        if (is_digit(peek_or_null())) return std::unexpected(peek_error(kInvalidNumber));
    } else if (*first >= '1' && *first <= '9') {
        significand = *first - '0';
        while (is_digit(peek_or_null())) {
            uint64_t digit = peek_or_null() - '0';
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
    if (significand == uint64_t(INT64_MAX) + 1) return Number::neg(INT64_MIN);
    return Number::neg(-static_cast<int64_t>(significand));
}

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
    if (*p == static_cast<uint8_t>(close)) return false;
    if (*p == ',' && !first) {
        eat();
        p = skip_ws();
    } else if (first) {
        first = false;
    } else {
        return std::unexpected(peek_error(expected_sep));
    }
    if (!p) return std::unexpected(peek_error(kEofValue));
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
    if (!more || !*more || *next == '"') return more;
    return std::unexpected(peek_error("key must be a string"));
}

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

Res<void> Scanner::end() {
    if (skip_ws()) return std::unexpected(peek_error("trailing characters"));
    return {};
}

// Compiled apart from the writer, these two get GCC 12's -Wmaybe-uninitialized
// for the value moved out of an optional that was checked just before; the
// report is false.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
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
    if (*p == '-') eat();
    auto n = parse_number(*p != '-');
    if (!n) return std::unexpected(n.error());
    return std::optional<Value>(Value(*n));
}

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
            obj.insert_or_assign(std::move(*key), std::move(*v));
        }
        leave();
        if (auto r = end_map(); !r) return std::unexpected(r.error());
        return Value(std::move(obj));
    }
    auto scalar = parse_scalar();
    if (!scalar) return std::unexpected(scalar.error());
    if (!*scalar) return std::unexpected(peek_error(kExpectedValue));
    return std::move(**scalar);
}

#pragma GCC diagnostic pop

ReadError Scanner::peek_invalid_type(std::string_view expected) {
    auto p = peek();
    if (p && *p == '[') return fix(invalid_type("sequence", expected));
    if (p && *p == '{') return fix(invalid_type("map", expected));
    auto scalar = parse_scalar();
    if (!scalar) return scalar.error();
    if (!*scalar) return peek_error(kExpectedValue);
    return fix(invalid_type(describe(**scalar), expected));
}

Res<Value> parse(std::string_view text) {
    Scanner sc(text);
    auto v = sc.parse_value();
    if (!v) return v;
    if (auto r = sc.end(); !r) return std::unexpected(r.error());
    return v;
}

}  // namespace velquin::json
