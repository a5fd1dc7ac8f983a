// Mapping between records and JSON. Every type that is read or written has a
// `Codec<T>` with four members:
//   expected()          what an invalid-type error says the type expects
//   from_value(v)       the value paths (project files, command arguments)
//   from_stream(sc)     the stream path (settings, cursor data, recents)
//   write(w, x)         both written forms
// Records and enumerations get theirs from a declaration (see record.hpp).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "value.hpp"

namespace velquin::json {

// Only declared: a type with no matching specialization below or in record.hpp fails to compile
// where its codec is used.
template <class T, class Enable = void>
struct Codec;

// ---------------------------------------------------------------- integers

// The stream path's number: anything else is the invalid-type error.
inline Res<Number> stream_number(Scanner& sc, std::string_view expected) {
    // Whitespace is skipped first. Running out of text is a plain EOF error, while any other
    // non-number first character, such as a quote or a brace, becomes the invalid-type error
    // naming what the caller expected.
    auto p = sc.skip_ws();
    if (!p) return std::unexpected(sc.peek_error("EOF while parsing a value"));
    // The minus sign is consumed here, and the flag tells parse_number whether the number was
    // positive.
    if (*p == '-') {
        sc.eat();
        return sc.parse_number(false);
    }
    if (*p >= '0' && *p <= '9') return sc.parse_number(true);
    return std::unexpected(sc.peek_invalid_type(expected));
}

template <class T>
struct IntName;
// These are the names integer errors quote, as in "expected u32".
template <> struct IntName<uint32_t> { static constexpr std::string_view name = "u32"; };
template <> struct IntName<uint64_t> { static constexpr std::string_view name = "u64"; };
template <> struct IntName<int64_t> { static constexpr std::string_view name = "i64"; };

template <class T>
struct Codec<T, std::enable_if_t<std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t> ||
                                 std::is_same_v<T, int64_t>>> {
    static std::string_view expected() { return IntName<T>::name; }

    // Shared by both reading paths. A positive integer must fit T's maximum, so 5000000000 read as
    // uint32_t gives "invalid value: integer `5000000000`, expected u32". A negative integer is
    // accepted only for int64_t and is an invalid value otherwise.
    static Res<T> from_number(const Number& n) {
        using L = std::numeric_limits<T>;
        switch (n.kind) {
            case Number::Kind::PosInt:
                if (n.u <= static_cast<uint64_t>(L::max())) return static_cast<T>(n.u);
                return std::unexpected(invalid_value(describe(n), expected()));
            case Number::Kind::NegInt:
                if constexpr (std::is_signed_v<T>) return static_cast<T>(n.i);
                return std::unexpected(invalid_value(describe(n), expected()));
            // A floating-point number is never narrowed to an integer, even when it has no
            // fraction; it falls out of the switch to the invalid-type error.
            case Number::Kind::Float:
                break;
        }
        return std::unexpected(invalid_type(describe(n), expected()));
    }
    static Res<T> from_value(const Value& v) {
        if (auto n = v.as_number()) return from_number(*n);
        return std::unexpected(invalid_type(describe(v), expected()));
    }
    static Res<T> from_stream(Scanner& sc) {
        auto n = stream_number(sc, expected());
        if (!n) return std::unexpected(n.error());
        auto r = from_number(*n);
        // The range error is built by from_number, which knows nothing of the scanner, so it goes
        // through sc.fix before returning; errors from stream_number are returned as they are.
        if (!r) return std::unexpected(sc.fix(r.error()));
        return r;
    }
    // uint32_t goes through the u64 writer and int64_t through i64, so each value is written in
    // full.
    static void write(Writer& w, T v) {
        if constexpr (std::is_signed_v<T>) {
            w.i64(v);
        } else {
            w.u64(v);
        }
    }
};

// ---------------------------------------------------------------- f64

template <>
struct Codec<double> {
    static std::string_view expected() { return "f64"; }
    // Every number kind is accepted and converted by as_f64, so the integer 3 reads as 3.0; only
    // non-numbers fail.
    static Res<double> from_value(const Value& v) {
        if (auto n = v.as_number()) return n->as_f64();
        return std::unexpected(invalid_type(describe(v), expected()));
    }
    static Res<double> from_stream(Scanner& sc) {
        auto n = stream_number(sc, expected());
        if (!n) return std::unexpected(n.error());
        return n->as_f64();
    }
    static void write(Writer& w, double v) { w.f64(v); }
};

// ---------------------------------------------------------------- bool

template <>
struct Codec<bool> {
    static std::string_view expected() { return "a boolean"; }
    static Res<bool> from_value(const Value& v) {
        if (auto b = v.as_bool()) return *b;
        return std::unexpected(invalid_type(describe(v), expected()));
    }
    static Res<bool> from_stream(Scanner& sc) {
        auto p = sc.skip_ws();
        if (!p) return std::unexpected(sc.peek_error("EOF while parsing a value"));
        if (*p == 't' || *p == 'f') {
            sc.eat();
            // The first letter is consumed before parse_ident checks the rest of the word; *p
            // still holds that letter, so it also picks the result.
            auto r = sc.parse_ident(*p == 't' ? "rue" : "alse");
            if (!r) return std::unexpected(r.error());
            return *p == 't';
        }
        return std::unexpected(sc.peek_invalid_type(expected()));
    }
    static void write(Writer& w, bool v) { w.boolean(v); }
};

// ---------------------------------------------------------------- string

template <>
struct Codec<std::string> {
    static std::string_view expected() { return "a string"; }
    static Res<std::string> from_value(const Value& v) {
        if (auto s = v.as_string()) return *s;
        return std::unexpected(invalid_type(describe(v), expected()));
    }
    static Res<std::string> from_stream(Scanner& sc) {
        auto p = sc.skip_ws();
        if (!p) return std::unexpected(sc.peek_error("EOF while parsing a value"));
        if (*p == '"') {
            sc.eat();
            return sc.parse_string_body();
        }
        return std::unexpected(sc.peek_invalid_type(expected()));
    }
    static void write(Writer& w, const std::string& v) { w.string(v); }
};

// ---------------------------------------------------------------- Value

// A JSON value kept as it is (for keys whose content the backend only passes on).
template <>
struct Codec<Value> {
    static std::string_view expected() { return "any valid JSON value"; }
    // Both paths take any JSON value; the stream path uses parse_value, the same call record
    // codecs use to skip unknown keys.
    static Res<Value> from_value(const Value& v) { return v; }
    static Res<Value> from_stream(Scanner& sc) { return sc.parse_value(); }
    static void write(Writer& w, const Value& v) { w.value(v); }
};

// ---------------------------------------------------------------- optional

template <class T>
struct Codec<std::optional<T>> {
    // An optional reports its inner type's expectation, so an error for std::optional<uint32_t>
    // still says "expected u32".
    static std::string_view expected() { return Codec<T>::expected(); }
    static Res<std::optional<T>> from_value(const Value& v) {
        if (v.is_null()) return std::optional<T>{};
        auto r = Codec<T>::from_value(v);
        if (!r) return std::unexpected(r.error());
        return std::optional<T>(std::move(*r));
    }
    static Res<std::optional<T>> from_stream(Scanner& sc) {
        auto p = sc.skip_ws();
        // Only a leading 'n' is taken as null; at the end of the text this test is false and the
        // inner codec reports the EOF error. With T = Value, a JSON null becomes an empty
        // optional, never a Value holding null.
        if (p && *p == 'n') {
            sc.eat();
            auto r = sc.parse_ident("ull");
            if (!r) return std::unexpected(r.error());
            return std::optional<T>{};
        }
        auto r = Codec<T>::from_stream(sc);
        if (!r) return std::unexpected(r.error());
        return std::optional<T>(std::move(*r));
    }
    static void write(Writer& w, const std::optional<T>& v) {
        if (v) {
            Codec<T>::write(w, *v);
        } else {
            w.null();
        }
    }
};

// ---------------------------------------------------------------- vector

template <class T>
struct Codec<std::vector<T>> {
    static std::string_view expected() { return "a sequence"; }
    // Elements are read in order, and the first failing element's error is returned as it is; an
    // empty array gives an empty vector.
    static Res<std::vector<T>> from_value(const Value& v) {
        auto a = v.as_array();
        if (!a) return std::unexpected(invalid_type(describe(v), expected()));
        std::vector<T> out;
        out.reserve(a->size());
        for (const auto& e : *a) {
            auto r = Codec<T>::from_value(e);
            if (!r) return std::unexpected(r.error());
            out.push_back(std::move(*r));
        }
        return out;
    }
    static Res<std::vector<T>> from_stream(Scanner& sc) {
        auto p = sc.skip_ws();
        if (!p) return std::unexpected(sc.peek_error("EOF while parsing a value"));
        if (*p != '[') return std::unexpected(sc.peek_invalid_type(expected()));
        // enter can fail before anything is consumed; once it succeeds, leave is called below on
        // every path.
        if (auto r = sc.enter(); !r) return std::unexpected(r.error());
        sc.eat();
        std::vector<T> out;
        bool first = true;
        // A failure inside the loop is held in status instead of returned, so that leave and
        // end_seq still run first.
        Res<void> status;
        for (;;) {
            auto more = sc.seq_has_next(first);
            if (!more) {
                status = std::unexpected(more.error());
                break;
            }
            if (!*more) break;
            auto r = Codec<T>::from_stream(sc);
            if (!r) {
                status = std::unexpected(r.error());
                break;
            }
            out.push_back(std::move(*r));
        }
        sc.leave();
        auto closed = sc.end_seq();
        // An element or separator error wins over a closing error and goes through sc.fix; the
        // closing error is reported only when every element was read.
        if (!status) return std::unexpected(sc.fix(status.error()));
        if (!closed) return std::unexpected(closed.error());
        return out;
    }
    static void write(Writer& w, const std::vector<T>& v) {
        w.begin_array();
        for (const auto& e : v) Codec<T>::write(w, e);
        w.end_array();
    }
};

// ---------------------------------------------------------------- entry points

// A value path: a whole text parsed to a value, then the record read from it.
template <class T>
Res<T> read_value(const Value& v) {
    return Codec<T>::from_value(v);
}

template <class T>
Res<T> read_text(std::string_view text) {
    // Two passes: parse rejects malformed JSON before any type is checked, then from_value maps
    // the parsed tree onto T.
    auto v = parse(text);
    if (!v) return std::unexpected(v.error());
    return Codec<T>::from_value(*v);
}

// The stream path: the record read straight from the text.
template <class T>
Res<T> read_stream(std::string_view text) {
    // The read's own error is returned first; sc.end is consulted only after the value was read,
    // and its error then replaces the result.
    Scanner sc(text);
    auto r = Codec<T>::from_stream(sc);
    if (!r) return r;
    if (auto e = sc.end(); !e) return std::unexpected(e.error());
    return r;
}

template <class T>
std::string write(const T& v, Form form = Form::Compact) {
    Writer w(form);
    Codec<T>::write(w, v);
    return w.take();
}

template <class T>
std::string to_compact(const T& v) {
    return write(v, Form::Compact);
}

template <class T>
std::string to_pretty(const T& v) {
    return write(v, Form::Pretty);
}

}  // namespace velquin::json
