// The written forms: real numbers in their fixed layout, escaped strings, and
// the compact and pretty writer.
#include "value.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace velquin::json {

namespace {

// Lays out shortest round-trip digits given in scientific form
// ([-]d[.ddd]e±XX) the way reals are written.
void append_real_layout(std::string& out, const char* sci, const char* end) {
    // Example: "1.2345e+02" gives digits "12345" and exp10 2, so point 3 and the text "123.45".
    const char* p = sci;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    // Shortest round-trip digits number at most 17 for a double and 9 for a float, so 32 bytes
    // hold them.
    char digits[32];
    int len = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[len++] = *p;
    }
    int exp10 = 0;
    // p is at the 'e'. A '+' is skipped because from_chars takes no plus sign, while a '-' is kept
    // so that exp10 comes out negative.
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exp10);
    // Value = 0.digits * 10^point.
    int point = exp10 + 1;
    // Exponents from -5 to 15 are written in fixed notation. For example, "1e-05" has point -4 and
    // gives "0.00001", and "1e+00" has point 1 and len 1 and gives "1.0".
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
        out += digits[0];
        if (len > 1) {
            out += '.';
            out.append(digits + 1, static_cast<size_t>(len - 1));
        }
        out += exp10 < 0 ? "e-" : "e+";
        char e[8];
        // The exponent is written again from its absolute value, so the leading zero that the
        // scientific form pads in ("e-06") is dropped.
        auto er = std::to_chars(e, e + sizeof e, exp10 < 0 ? -exp10 : exp10);
        out.append(e, er.ptr);
    }
}

}  // namespace

void append_f64(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char sci[64];
    // to_chars with no precision gives the shortest digits that read back as the same double.
    auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    append_real_layout(out, sci, res.ptr);
}

void append_f32(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char sci[32];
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
    // Bytes that need no escape are copied in runs. Bytes at 0x80 and above, such as UTF-8
    // sequences, pass through unchanged.
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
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

void Writer::newline_indent() {
    out_ += '\n';
    // The indent is two spaces for each container still open.
    out_.append(has_items_.size() * 2, ' ');
}

void Writer::before_value() {
    // The value after a key gets no separator, because key already wrote the comma and the indent.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // A top-level value has no container, so nothing goes before it.
    if (has_items_.empty()) return;
    if (has_items_.back()) out_ += ',';
    has_items_.back() = true;
    if (pretty_) newline_indent();
}

void Writer::begin_object() {
    before_value();
    out_ += '{';
    has_items_.push_back(false);
}

// Precondition: an object is open, since has_items_.back() needs an entry.
void Writer::key(std::string_view k) {
    if (has_items_.back()) out_ += ',';
    has_items_.back() = true;
    if (pretty_) newline_indent();
    append_escaped(out_, k);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
}

void Writer::end_object() {
    bool items = has_items_.back();
    // The entry is popped before the indent, so the closing bracket lines up with its parent. An
    // empty container stays "{}" on one line.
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
        // Members come out in the map's order, which is the byte order of the keys and not the
        // order of any text they were read from.
        for (const auto& [k, e] : *o) {
            key(k);
            value(e);
        }
        end_object();
    }
}

}  // namespace velquin::json
