// Declaring a record or an enumeration once gives it both reading paths, the
// array form and both written forms.
//
//   template <> struct json::RecordDecl<RecordingMeta> {
//       static constexpr std::string_view name = "RecordingMeta";
//       static constexpr auto fields = std::make_tuple(
//           json::field("videoPath", &RecordingMeta::video_path),
//           json::field("cursorCaptured", &RecordingMeta::cursor_captured, json::Presence::Default));
//   };
//
// The key table order is the written order. A `Default` key takes the value the
// record's default constructor gives the member; an `std::optional` member is
// nullable unless declared otherwise.
#pragma once

#include <array>
#include <string>
#include <tuple>
#include <utility>

#include "codec.hpp"

namespace velquin::json {

// Only Required makes an absent object key an error. Default, Nullable and NullableArrayRequired
// keys may be absent and keep what T{} gives them. Presence does not decide whether null is
// accepted; that is up to the member's codec.
enum class Presence {
    Required,
    Default,
    Nullable,
    // Nullable in an object, but an array form must still reach it.
    NullableArrayRequired,
};

template <class C, class M>
struct Field {
    std::string_view key;
    M C::*member;
    Presence presence;
};

template <class M>
struct IsOptional : std::false_type {};
template <class M>
struct IsOptional<std::optional<M>> : std::true_type {};

// The member type fixes the presence at compile time, so std::optional<std::string> gives Nullable
// and double gives Required.
template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member) {
    return {key, member, IsOptional<M>::value ? Presence::Nullable : Presence::Required};
}

template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member, Presence presence) {
    return {key, member, presence};
}

template <class T>
struct RecordDecl;

template <class T>
concept DeclaredRecord = requires {
    RecordDecl<T>::name;
    RecordDecl<T>::fields;
};

template <class E>
struct EnumDecl;

template <class E>
concept DeclaredEnum = requires { EnumDecl<E>::names; };

namespace detail {

// The comma fold calls f on each field in tuple order with its index, so every walk below visits
// keys in declaration order.
template <class Tuple, class F, size_t... I>
void for_each_field(const Tuple& t, F&& f, std::index_sequence<I...>) {
    (f(std::get<I>(t), I), ...);
}

template <class Tuple, class F>
void for_each_field(const Tuple& t, F&& f) {
    for_each_field(t, std::forward<F>(f), std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

}  // namespace detail

// The members are defined below the class, not inside it, so that they are not
// inline: a record's header declares its codec `extern` (VELQUIN_JSON_EXTERN)
// and only the record's own source file compiles it (VELQUIN_JSON_INSTANTIATE).
template <DeclaredRecord T>
struct Codec<T, void> {
    using Decl = RecordDecl<T>;
    // N sizes the seen arrays and bounds the array form; it is the number of declared keys.
    static constexpr size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(Decl::fields)>>;

    // For a record named RecordingMeta with two keys, these give "struct RecordingMeta" and
    // "struct RecordingMeta with 2 elements".
    static std::string expected() { return "struct " + std::string(Decl::name); }
    static std::string array_expected() {
        return "struct " + std::string(Decl::name) + " with " + std::to_string(N) + " elements";
    }

    // Linear search over the keys, giving the first matching index, or -1 for a key the record
    // does not declare.
    static int find(std::string_view key);

    // Reads field `idx` of `out` with `read(codec)`; returns its error, if any.
    template <class Read>
    static Res<void> read_field(T& out, size_t idx, Read&& read);

    static Res<void> check_missing(const std::array<bool, N>& seen);

    // The array form: key `i` past the end takes its absent value, unless it
    // must be present.
    static bool needed_in_array(size_t i);

    static Res<T> from_value(const Value& v);
    static Res<T> visit_map(Scanner& sc, T& out);
    static Res<T> visit_seq(Scanner& sc, T& out);
    static Res<T> from_stream(Scanner& sc);
    static void write(Writer& w, const T& v);
};

template <DeclaredRecord T>
int Codec<T, void>::find(std::string_view key) {
    int found = -1;
    detail::for_each_field(Decl::fields, [&](const auto& f, size_t i) {
        if (found < 0 && f.key == key) found = static_cast<int>(i);
    });
    return found;
}

template <DeclaredRecord T>
template <class Read>
Res<void> Codec<T, void>::read_field(T& out, size_t idx, Read&& read) {
    // The walk visits every field but acts only on idx, because only inside the lambda is the
    // member type M known, which picks Codec<M>. The member is assigned only when the read
    // succeeds.
    Res<void> status;
    detail::for_each_field(Decl::fields, [&](const auto& f, size_t i) {
        if (i != idx) return;
        using M = std::remove_cvref_t<decltype(out.*(f.member))>;
        auto r = read(Codec<M>{});
        if (!r) {
            status = std::unexpected(r.error());
        } else {
            out.*(f.member) = std::move(*r);
        }
    });
    return status;
}

template <DeclaredRecord T>
Res<void> Codec<T, void>::check_missing(const std::array<bool, N>& seen) {
    // Keys are checked in declaration order, and only the first missing Required key is reported.
    Res<void> status;
    detail::for_each_field(Decl::fields, [&](const auto& f, size_t i) {
        if (status && !seen[i] && f.presence == Presence::Required) {
            status = std::unexpected(missing_field(f.key));
        }
    });
    return status;
}

template <DeclaredRecord T>
bool Codec<T, void>::needed_in_array(size_t i) {
    // A Default or Nullable key may be cut off the end of an array, and an index not below N gives
    // false.
    bool needed = false;
    detail::for_each_field(Decl::fields, [&](const auto& f, size_t k) {
        if (k == i) {
            needed = f.presence == Presence::Required ||
                     f.presence == Presence::NullableArrayRequired;
        }
    });
    return needed;
}

template <DeclaredRecord T>
Res<T> Codec<T, void>::from_value(const Value& v) {
    // T is default-constructed first, so absent keys keep the values T{} gives; this is how
    // Default keys get their value.
    T out{};
    if (auto o = v.as_object()) {
        std::array<bool, N> seen{};
        // Unknown keys are skipped, and on this path no duplicate check is made.
        for (const auto& [key, member] : *o) {
            int idx = find(key);
            if (idx < 0) continue;
            auto r = read_field(out, static_cast<size_t>(idx),
                                [&](auto codec) { return decltype(codec)::from_value(member); });
            if (!r) return std::unexpected(r.error());
            seen[static_cast<size_t>(idx)] = true;
        }
        if (auto r = check_missing(seen); !r) return std::unexpected(r.error());
        return out;
    }
    if (auto a = v.as_array()) {
        for (size_t i = 0; i < N; ++i) {
            // A short array fails at the first needed index past its end. For example, [x] for a
            // record whose second key is Required gives "invalid length 1, expected struct ...
            // with 2 elements".
            if (i >= a->size()) {
                if (needed_in_array(i)) return std::unexpected(invalid_length(i, array_expected()));
                continue;
            }
            auto r = read_field(out, i,
                                [&](auto codec) { return decltype(codec)::from_value((*a)[i]); });
            if (!r) return std::unexpected(r.error());
        }
        // Extra elements are checked only after all N fields were read, so a bad field's error
        // comes first. [a, b, c] for two keys gives "invalid length 3, expected fewer elements in
        // array".
        if (a->size() > N) return std::unexpected(invalid_length(a->size(), "fewer elements in array"));
        return out;
    }
    return std::unexpected(invalid_type(describe(v), expected()));
}

template <DeclaredRecord T>
Res<T> Codec<T, void>::visit_map(Scanner& sc, T& out) {
    // Unlike the value path, a known key given twice is rejected here, checked before its colon is
    // read. Unknown keys are read with parse_value and dropped, whether repeated or not.
    std::array<bool, N> seen{};
    bool first = true;
    for (;;) {
        auto more = sc.map_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        sc.eat();
        auto key = sc.parse_string_body();
        if (!key) return std::unexpected(key.error());
        int idx = find(*key);
        if (idx >= 0 && seen[static_cast<size_t>(idx)]) {
            return std::unexpected(duplicate_field(*key));
        }
        if (auto r = sc.parse_colon(); !r) return std::unexpected(r.error());
        if (idx < 0) {
            auto skipped = sc.parse_value();
            if (!skipped) return std::unexpected(skipped.error());
            continue;
        }
        auto r = read_field(out, static_cast<size_t>(idx),
                            [&](auto codec) { return decltype(codec)::from_stream(sc); });
        if (!r) return std::unexpected(r.error());
        seen[static_cast<size_t>(idx)] = true;
    }
    if (auto r = check_missing(seen); !r) return std::unexpected(r.error());
    return std::move(out);
}

template <DeclaredRecord T>
Res<T> Codec<T, void>::visit_seq(Scanner& sc, T& out) {
    bool first = true;
    // At most N elements are read here, and any beyond them are left for end_seq in from_stream.
    // No missing-key check runs: needed_in_array alone decides which trailing elements may be
    // absent.
    for (size_t i = 0; i < N; ++i) {
        auto more = sc.seq_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) {
            if (needed_in_array(i)) return std::unexpected(invalid_length(i, array_expected()));
            continue;
        }
        auto r = read_field(out, i, [&](auto codec) { return decltype(codec)::from_stream(sc); });
        if (!r) return std::unexpected(r.error());
    }
    return std::move(out);
}

template <DeclaredRecord T>
Res<T> Codec<T, void>::from_stream(Scanner& sc) {
    auto p = sc.skip_ws();
    if (!p) return std::unexpected(sc.peek_error("EOF while parsing a value"));
    if (*p != '{' && *p != '[') return std::unexpected(sc.peek_invalid_type(expected()));
    // The same record can be read from an object or from an array in key order.
    bool is_map = *p == '{';
    if (auto r = sc.enter(); !r) return std::unexpected(r.error());
    sc.eat();
    T out{};
    Res<T> ret = is_map ? visit_map(sc, out) : visit_seq(sc, out);
    sc.leave();
    // The container is closed even after a failure, so the failure's
    // position is the one after the closing bracket when it follows.
    auto closed = is_map ? sc.end_map() : sc.end_seq();
    // A field error takes precedence over a closing error and goes through sc.fix.
    if (!ret) return std::unexpected(sc.fix(ret.error()));
    if (!closed) return std::unexpected(closed.error());
    return ret;
}

template <DeclaredRecord T>
void Codec<T, void>::write(Writer& w, const T& v) {
    // Always the object form: every key is written in declaration order, including Default keys
    // and empty optionals, which the optional codec writes as null.
    w.begin_object();
    detail::for_each_field(Decl::fields, [&](const auto& f, size_t) {
        using M = std::remove_cvref_t<decltype(v.*(f.member))>;
        w.key(f.key);
        Codec<M>::write(w, v.*(f.member));
    });
    w.end_object();
}

// ---------------------------------------------------------------- enumerations

// An enumeration's values are 0, 1, 2, ... in the order of `names`.
template <DeclaredEnum E>
struct Codec<E, void> {
    // With names {"a", "b"}, value 1 is written as "b", and "b" reads back as 1.
    static constexpr auto& names = EnumDecl<E>::names;

    static std::string_view expected() { return "string or map"; }

    // Linear search; an unknown name yields an error listing all names.
    static Res<E> lookup(std::string_view s) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == s) return static_cast<E>(i);
        }
        return std::unexpected(unknown_variant(s, names.data(), names.size()));
    }

    static Res<E> from_value(const Value& v) {
        if (auto s = v.as_string()) return lookup(*s);
        // The map form is one key naming the variant, with a null value: {"b": null} reads as 1,
        // while {"b": 1} fails with "invalid type: integer `1`, expected unit". The name is looked
        // up before the value is checked, so an unknown name is reported even when the value is
        // not null.
        if (auto o = v.as_object()) {
            if (o->size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
            const auto& [key, member] = *o->begin();
            auto r = lookup(key);
            if (!r) return r;
            if (!member.is_null()) return std::unexpected(invalid_type(describe(member), "unit"));
            return r;
        }
        return std::unexpected(invalid_type(describe(v), expected()));
    }

    static Res<E> read_variant_name(Scanner& sc, std::string_view expected_text) {
        auto p = sc.skip_ws();
        if (!p) return std::unexpected(sc.peek_error("EOF while parsing a value"));
        if (*p != '"') return std::unexpected(sc.peek_invalid_type(expected_text));
        sc.eat();
        auto s = sc.parse_string_body();
        if (!s) return std::unexpected(s.error());
        auto r = lookup(*s);
        // lookup knows nothing of the scanner, so its error goes through sc.fix; a missing opening
        // quote is reported as an invalid type against expected_text.
        if (!r) return std::unexpected(sc.fix(r.error()));
        return r;
    }

    static Res<E> from_stream(Scanner& sc) {
        auto p = sc.skip_ws();
        if (!p) return std::unexpected(sc.peek_error("EOF while parsing a value"));
        // Stream input accepts the same two forms as from_value; any other first character gets
        // the generic "expected value" error rather than an invalid type.
        if (*p == '"') return read_variant_name(sc, "variant identifier");
        if (*p != '{') return std::unexpected(sc.peek_error("expected value"));
        if (auto r = sc.enter(); !r) return std::unexpected(r.error());
        sc.eat();
        auto r = read_variant_name(sc, "variant identifier");
        if (!r) return r;
        if (auto c = sc.parse_colon(); !c) return std::unexpected(c.error());
        // After the colon, only null is accepted as the variant's value.
        auto q = sc.skip_ws();
        if (!q) return std::unexpected(sc.peek_error("EOF while parsing a value"));
        if (*q != 'n') return std::unexpected(sc.peek_invalid_type("unit"));
        sc.eat();
        if (auto c = sc.parse_ident("ull"); !c) return std::unexpected(c.error());
        // leave runs once the null is read and before the closing brace is checked; a missing or
        // wrong closing character is reported through sc.error.
        sc.leave();
        auto close = sc.skip_ws();
        if (!close) return std::unexpected(sc.error("EOF while parsing an object"));
        if (*close != '}') return std::unexpected(sc.error("expected value"));
        sc.eat();
        return r;
    }

    static void write(Writer& w, E v) { w.string(names[static_cast<size_t>(v)]); }
};

// Gives the same string that write emits for v.
template <DeclaredEnum E>
std::string_view enum_name(E v) {
    return EnumDecl<E>::names[static_cast<size_t>(v)];
}

}  // namespace velquin::json

// A record's JSON code is compiled in one object only: its header declares it
// with VELQUIN_JSON_EXTERN(T), so every other file only calls it, and the
// record's own source file compiles it with VELQUIN_JSON_INSTANTIATE(T). Both
// go inside namespace velquin::json, with T named from there.
#define VELQUIN_JSON_RECORD_CODE(PREFIX, T)              \
    PREFIX struct Codec<T>;                              \
    PREFIX Res<T> read_value<T>(const Value&);           \
    PREFIX Res<T> read_text<T>(std::string_view);        \
    PREFIX Res<T> read_stream<T>(std::string_view);      \
    PREFIX std::string write<T>(const T&, Form);         \
    PREFIX std::string to_compact<T>(const T&);          \
    PREFIX std::string to_pretty<T>(const T&)

#define VELQUIN_JSON_EXTERN(T) VELQUIN_JSON_RECORD_CODE(extern template, T)
#define VELQUIN_JSON_INSTANTIATE(T) VELQUIN_JSON_RECORD_CODE(template, T)
