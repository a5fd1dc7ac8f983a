// JSON values, the text scanner shared by both reading paths, and the writer.
//
// Reading has two paths with slightly different rules: the value paths parse
// a whole text into a `Value` first (object members end up sorted by key, a
// repeated key keeps its last member), the stream path reads a record straight
// from the text (members in text order, a repeated field is an error). Both use
// the same `Scanner`, so syntax errors and their positions are the same.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace velquin::json {

// A number as the text gave it: a non-negative integer that fits u64, a
// negative integer that fits i64, or anything else as a double.
struct Number {
    enum class Kind { PosInt, NegInt, Float };
    Kind kind = Kind::PosInt;
    uint64_t u = 0;
    int64_t i = 0;
    double f = 0.0;

    static Number pos(uint64_t v) { return {Kind::PosInt, v, 0, 0.0}; }
    static Number neg(int64_t v) { return {Kind::NegInt, 0, v, 0.0}; }
    static Number real(double v) { return {Kind::Float, 0, 0, v}; }
    double as_f64() const;
    bool operator==(const Number&) const = default;
};

class Value;
using Array = std::vector<Value>;
// Ordered by the bytes of the key, which is the order the value paths visit.
using Object = std::map<std::string, Value>;

class Value {
public:
    using Storage = std::variant<std::nullptr_t, bool, Number, std::string, Array, Object>;
    Value() : v_(nullptr) {}
    Value(std::nullptr_t) : v_(nullptr) {}
    Value(bool b) : v_(b) {}
    Value(Number n) : v_(n) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(v_); }
    const bool* as_bool() const { return std::get_if<bool>(&v_); }
    const Number* as_number() const { return std::get_if<Number>(&v_); }
    const std::string* as_string() const { return std::get_if<std::string>(&v_); }
    const Array* as_array() const { return std::get_if<Array>(&v_); }
    const Object* as_object() const { return std::get_if<Object>(&v_); }
    Array* as_array() { return std::get_if<Array>(&v_); }
    Object* as_object() { return std::get_if<Object>(&v_); }

    bool operator==(const Value&) const = default;

private:
    Storage v_;
};

// One line of text from a failed read; parse errors carry a position
// (line from 1, column in bytes from the start of the line).
struct ReadError {
    std::string message;
    size_t line = 0;  // 0: no position
    size_t column = 0;

    std::string text() const;
    Error to_error() const { return Error(text()); }
};

template <class T>
using Res = std::expected<T, ReadError>;

inline std::unexpected<ReadError> read_error(std::string message) {
    return std::unexpected<ReadError>(ReadError{std::move(message)});
}

// Arrays and objects nest at most this deep.
inline constexpr int kMaxDepth = 128;

// A cursor over JSON text with the error positions of the reader: `error`
// points at the last byte consumed, `peek_error` at the next byte.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    std::optional<uint8_t> peek() const {
        if (i_ < s_.size()) return static_cast<uint8_t>(s_[i_]);
        return std::nullopt;
    }
    uint8_t peek_or_null() const { return i_ < s_.size() ? static_cast<uint8_t>(s_[i_]) : 0; }
    void eat() { ++i_; }
    std::optional<uint8_t> next() {
        if (i_ < s_.size()) return static_cast<uint8_t>(s_[i_++]);
        return std::nullopt;
    }
    // Skips white space and returns the next byte without consuming it.
    std::optional<uint8_t> skip_ws();

    ReadError error(std::string message) const;
    ReadError peek_error(std::string message) const;
    // Gives a record-level error the position where reading stands now.
    ReadError fix(ReadError e) const;

    // Depth bookkeeping around one array or object.
    Res<void> enter();
    void leave() { ++depth_left_; }

    // After the opening quote: reads the rest of a string, decoding escapes.
    Res<std::string> parse_string_body();
    // After the first letter of true/false/null.
    Res<void> parse_ident(std::string_view rest);
    // After an optional minus sign: reads the number.
    Res<Number> parse_number(bool positive);
    // Any value, as the value paths hold it.
    Res<Value> parse_value();

    // The value was found where `expected` was wanted: consumes a scalar to
    // describe it and returns the invalid-type error (or a syntax error).
    ReadError peek_invalid_type(std::string_view expected);

    // Nothing but white space may follow the top value.
    Res<void> end();

    // The separators of the containers, with the reader's own errors.
    Res<void> parse_colon();
    // Before an element or member: true when one follows.
    Res<bool> seq_has_next(bool& first);
    Res<bool> map_has_next(bool& first);
    Res<void> end_seq();
    Res<void> end_map();

private:
    // null, true, false, a number or a string at the next byte; none when
    // the next byte starts no scalar.
    Res<std::optional<Value>> parse_scalar();
    Res<bool> has_next(bool& first, char close, const char* eof, const char* expected_sep,
                       std::optional<uint8_t>& next);
    Res<double> finish_real(size_t start, bool positive);
    size_t position_line_col(size_t index, size_t& column) const;

    std::string_view s_;
    size_t i_ = 0;
    int depth_left_ = kMaxDepth + 1;
};

// The value paths: the whole text to one value.
Res<Value> parse(std::string_view text);

// How a value found where another was expected is named in errors.
std::string describe(const Value& v);
std::string describe(const Number& n);
std::string describe_string(std::string_view s);

ReadError invalid_type(std::string_view found, std::string_view expected);
ReadError invalid_value(std::string_view found, std::string_view expected);
ReadError invalid_length(size_t len, std::string_view expected);
ReadError missing_field(std::string_view key);
ReadError duplicate_field(std::string_view key);
ReadError unknown_variant(std::string_view given, const std::string_view* names, size_t count);

// Shortest text that reads back as the same double, in the layout of the
// written form (1.0, 0.00001, 1e-6, 1e+16); null for a value that is not finite.
std::string format_f64(double v);
void append_f64(std::string& out, double v);
// The same layout with the shortest digits of a 32-bit float.
void append_f32(std::string& out, float v);
void append_escaped(std::string& out, std::string_view s);

enum class Form { Compact, Pretty };

// Builds JSON text in the compact or the pretty (two-space) form.
class Writer {
public:
    explicit Writer(Form form) : pretty_(form == Form::Pretty) {}

    void begin_object();
    void key(std::string_view k);
    void end_object();
    void begin_array();
    void end_array();

    void null();
    void boolean(bool b);
    void u64(uint64_t v);
    void i64(int64_t v);
    void f64(double v);
    void string(std::string_view s);
    void value(const Value& v);

    std::string take() { return std::move(out_); }
    const std::string& str() const { return out_; }

private:
    void before_value();
    void newline_indent();

    std::string out_;
    bool pretty_;
    // One entry per open container: whether it has an element yet, and
    // whether the next value follows a key.
    std::vector<bool> has_items_;
    bool after_key_ = false;
};

}  // namespace velquin::json
