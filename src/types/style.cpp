/*
 * Reads and writes BackgroundStyle as JSON in two accepted shapes: an object whose "kind" member
 * names the alternative beside that alternative's keys, or an array whose first element is the
 * kind string followed by the alternative's values in declared field order. Both from_value and
 * from_stream find the kind first and set everything else aside as plain values. They then
 * dispatch through with_kind to read_members or read_elements, which fill the chosen alternative
 * using the RecordDecl entries declared here. Writing produces only the object form. The file also
 * compiles StyleSettings' JSON code and builds the page text for the tagged union.
 */
#include "style.hpp"

#include <utility>
#include <vector>

namespace velquin::json {

namespace {

using velquin::BackgroundStyle;

// The enumerators follow the variant's alternatives in the same order, because with_kind maps each
// one to an alternative and write turns variant indices into names.
enum class BackgroundKind { Solid, Gradient, Image, Ambient };

}  // namespace

template <>
struct EnumDecl<BackgroundKind> {
    // write indexes this array with v.kind.index(), so the order must stay Solid, Gradient, Image,
    // Ambient; for example, a Gradient has index 1 and is written as "gradient".
    static constexpr std::array<std::string_view, 4> names = {"solid", "gradient", "image", "ambient"};
};

// Each kind's own keys, declared like a record so that reading them follows
// the record rules; `name` is how the array form names the kind in errors.
template <>
struct RecordDecl<BackgroundStyle::Solid> {
    using T = BackgroundStyle::Solid;
    // Used only in read_elements' length error, for example "struct variant BackgroundStyle::Solid
    // with 1 element".
    static constexpr std::string_view name = "BackgroundStyle::Solid";
    static constexpr auto fields = std::make_tuple(field("color", &T::color));
};

template <>
struct RecordDecl<BackgroundStyle::Gradient> {
    using T = BackgroundStyle::Gradient;
    static constexpr std::string_view name = "BackgroundStyle::Gradient";
    // The field order here is also the element order of the array form: ["gradient", from, to,
    // angleDeg].
    static constexpr auto fields =
        std::make_tuple(field("from", &T::from), field("to", &T::to), field("angleDeg", &T::angle_deg));
};

template <>
struct RecordDecl<BackgroundStyle::Image> {
    using T = BackgroundStyle::Image;
    static constexpr std::string_view name = "BackgroundStyle::Image";
    static constexpr auto fields = std::make_tuple(field("path", &T::path));
};

template <>
struct RecordDecl<BackgroundStyle::Ambient> {
    using T = BackgroundStyle::Ambient;
    static constexpr std::string_view name = "BackgroundStyle::Ambient";
    // This is the only kind field declared with Presence::Default; read_elements asks
    // needed_in_array before it rejects an array that stops before such a field.
    static constexpr auto fields = std::make_tuple(field("intensity", &T::intensity, Presence::Default));
};

namespace {

// One name serves as the object key, as the missing-field name when no kind is found (including
// for an empty array) and as the tag in the page text.
constexpr std::string_view kTag = "kind";
// The expected-type text reported when the kind is not a string.
constexpr std::string_view kVariantIdentifier = "variant identifier";

using Members = std::vector<std::pair<std::string, Value>>;

// The kind's keys from the members set aside, in the order they were visited.
// A repeated key can only come from the stream path.
template <class V>
Res<V> read_members(const Members& members) {
    using C = Codec<V>;
    V out{};
    std::array<bool, C::N> seen{};
    for (const auto& [key, value] : members) {
        int idx = C::find(key);
        // Keys that the kind does not declare are skipped without error, so "angleDeg" next to
        // kind "solid" is ignored.
        if (idx < 0) continue;
        auto i = static_cast<size_t>(idx);
        // A key seen twice fails here, before its second value is read.
        if (seen[i]) return std::unexpected(duplicate_field(key));
        auto r = C::read_field(out, i, [&](auto codec) { return decltype(codec)::from_value(value); });
        if (!r) return std::unexpected(r.error());
        seen[i] = true;
    }
    // check_missing decides which declared fields left unseen are errors.
    if (auto r = C::check_missing(seen); !r) return std::unexpected(r.error());
    return out;
}

// The kind's values of the array form (the elements after the kind string).
template <class V>
Res<V> read_elements(const Value* values, size_t count) {
    using C = Codec<V>;
    V out{};
    for (size_t i = 0; i < C::N; ++i) {
        // A short array passes only if every field from i onward is not needed in the array form;
        // the loop keeps checking the later fields instead of stopping at the first gap.
        if (i >= count) {
            if (!C::needed_in_array(i)) continue;
            std::string expected = "struct variant " + std::string(RecordDecl<V>::name) + " with " +
                                   std::to_string(C::N) + (C::N == 1 ? " element" : " elements");
            // For example, ["gradient","#000"] gives count 1; at i = 1, "to" is needed, so this
            // reports length 1 against "struct variant BackgroundStyle::Gradient with 3 elements".
            return std::unexpected(invalid_length(i, expected));
        }
        auto r = C::read_field(out, i, [&](auto codec) { return decltype(codec)::from_value(values[i]); });
        if (!r) return std::unexpected(r.error());
    }
    // Surplus elements are reported only after every declared field has been read, so a bad field
    // value wins; ["solid","#fff",1] fails with invalid_length(2, ...).
    if (count > C::N) return std::unexpected(invalid_length(count, "fewer elements in array"));
    return out;
}

// Turns the runtime kind into a compile-time alternative type through std::type_identity, so one
// generic lambda serves every alternative; wrap then lifts the alternative's result into
// BackgroundStyle.
template <class F>
Res<BackgroundStyle> with_kind(BackgroundKind kind, F&& read) {
    auto wrap = [](auto r) -> Res<BackgroundStyle> {
        if (!r) return std::unexpected(r.error());
        return BackgroundStyle{std::move(*r)};
    };
    switch (kind) {
        case BackgroundKind::Solid: return wrap(read(std::type_identity<BackgroundStyle::Solid>{}));
        case BackgroundKind::Gradient: return wrap(read(std::type_identity<BackgroundStyle::Gradient>{}));
        case BackgroundKind::Image: return wrap(read(std::type_identity<BackgroundStyle::Image>{}));
        case BackgroundKind::Ambient: return wrap(read(std::type_identity<BackgroundStyle::Ambient>{}));
    }
    // Reached only for a kind value outside the four enumerators, which is reported as a missing
    // "kind".
    return std::unexpected(missing_field(kTag));
}

Res<BackgroundStyle> read_kind_members(BackgroundKind kind, const Members& members) {
    return with_kind(kind, [&](auto t) { return read_members<typename decltype(t)::type>(members); });
}

Res<BackgroundStyle> read_kind_elements(BackgroundKind kind, const Value* values, size_t count) {
    return with_kind(kind,
                     [&](auto t) { return read_elements<typename decltype(t)::type>(values, count); });
}

// The kind on the value paths: a string only (no one-member object form).
Res<BackgroundKind> kind_from_value(const Value& v) {
    auto s = v.as_string();
    // A number, object or other non-string is refused here; unknown strings are refused by lookup.
    if (!s) return std::unexpected(invalid_type(describe(v), kVariantIdentifier));
    return Codec<BackgroundKind>::lookup(*s);
}

}  // namespace

Res<BackgroundStyle> Codec<BackgroundStyle>::from_value(const Value& v) {
    if (auto o = v.as_object()) {
        std::optional<BackgroundKind> kind;
        Members members;
        for (const auto& [key, member] : *o) {
            // The kind may stand anywhere among the members; every other member is kept until the
            // kind is known.
            if (key == kTag) {
                auto k = kind_from_value(member);
                // An invalid kind fails before any other member is read.
                if (!k) return std::unexpected(k.error());
                kind = *k;
            } else {
                members.emplace_back(key, member);
            }
        }
        if (!kind) return std::unexpected(missing_field(kTag));
        return read_kind_members(*kind, members);
    }
    if (auto a = v.as_array()) {
        // [] has no kind string, so it fails as a missing "kind".
        if (a->empty()) return std::unexpected(missing_field(kTag));
        auto kind = kind_from_value(a->front());
        if (!kind) return std::unexpected(kind.error());
        // The elements after the kind string are passed as a pointer and count into the same
        // array.
        return read_kind_elements(*kind, a->data() + 1, a->size() - 1);
    }
    return std::unexpected(invalid_type(describe(v), expected()));
}

Res<BackgroundStyle> Codec<BackgroundStyle>::from_stream(Scanner& sc) {
    auto p = sc.skip_ws();
    if (!p) return std::unexpected(sc.peek_error("EOF while parsing a value"));
    // Any token other than an object or array opener is refused before anything is consumed.
    if (*p != '{' && *p != '[') return std::unexpected(sc.peek_invalid_type(expected()));
    bool is_map = *p == '{';
    // Every successful enter is matched by the leave after the loop, including when the loop stops
    // with an error.
    if (auto r = sc.enter(); !r) return std::unexpected(r.error());
    sc.eat();

    // Everything but the kind is set aside as plain values and read once the
    // kind is known.
    std::optional<BackgroundKind> kind;
    Members members;
    std::vector<Value> values;
    // The loop records the first error here and breaks, so the container is still closed below.
    Res<void> status;
    bool first = true;
    for (;;) {
        // first tells the scanner whether a separator must come before the next entry.
        auto more = is_map ? sc.map_has_next(first) : sc.seq_has_next(first);
        if (!more) {
            status = std::unexpected(more.error());
            break;
        }
        if (!*more) break;
        if (is_map) {
            sc.eat();
            auto key = sc.parse_string_body();
            if (!key) {
                status = std::unexpected(key.error());
                break;
            }
            // A second "kind" is refused as soon as its key is read; repeated other keys are
            // stored and caught later by read_members.
            if (*key == kTag && kind) {
                status = std::unexpected(duplicate_field(kTag));
                break;
            }
            if (auto c = sc.parse_colon(); !c) {
                status = std::unexpected(c.error());
                break;
            }
            if (*key == kTag) {
                // The kind is read straight from the stream as a variant name rather than stored
                // as a Value.
                auto k = Codec<BackgroundKind>::read_variant_name(sc, kVariantIdentifier);
                if (!k) {
                    status = std::unexpected(k.error());
                    break;
                }
                kind = *k;
                // continue keeps the kind out of members.
                continue;
            }
            auto v = sc.parse_value();
            if (!v) {
                status = std::unexpected(v.error());
                break;
            }
            members.emplace_back(std::move(*key), std::move(*v));
        } else if (!kind) {
            auto k = Codec<BackgroundKind>::read_variant_name(sc, kVariantIdentifier);
            if (!k) {
                status = std::unexpected(k.error());
                break;
            }
            kind = *k;
        } else {
            auto v = sc.parse_value();
            if (!v) {
                status = std::unexpected(v.error());
                break;
            }
            values.push_back(std::move(*v));
        }
    }
    // Leave and close run even after an error; a loop error still takes precedence over a closing
    // error.
    sc.leave();
    auto closed = is_map ? sc.end_map() : sc.end_seq();
    if (!status) return std::unexpected(sc.fix(status.error()));
    // A closing error is returned as the scanner gave it, without going through sc.fix.
    if (!closed) return std::unexpected(closed.error());
    // {} or [] closes cleanly and then fails here.
    if (!kind) return std::unexpected(sc.fix(missing_field(kTag)));
    // The kind's fields are read only after the whole container has been consumed, so syntax
    // errors come before field errors.
    auto r = is_map ? read_kind_members(*kind, members)
                    : read_kind_elements(*kind, values.data(), values.size());
    if (!r) return std::unexpected(sc.fix(r.error()));
    return r;
}

void Codec<BackgroundStyle>::write(Writer& w, const BackgroundStyle& v) {
    w.begin_object();
    w.key(kTag);
    // The variant index selects the name, which puts "kind" first in the output.
    w.string(EnumDecl<BackgroundKind>::names[v.kind.index()]);
    std::visit(
        [&](const auto& k) {
            using V = std::remove_cvref_t<decltype(k)>;
            // Every declared field is written in declaration order with its own codec, so an
            // Ambient's intensity is written even when it holds the default.
            detail::for_each_field(RecordDecl<V>::fields, [&](const auto& f, size_t) {
                using M = std::remove_cvref_t<decltype(k.*(f.member))>;
                w.key(f.key);
                Codec<M>::write(w, k.*(f.member));
            });
        },
        v.kind);
    w.end_object();
}

// This is the single compilation of StyleSettings' JSON code that the header declares extern.
VELQUIN_JSON_INSTANTIATE(velquin::StyleSettings);

}  // namespace velquin::json

namespace velquin::types {

std::string OwnPageDecl<BackgroundStyle>::text(std::string_view name, const PageNames& names) {
    using Kinds = decltype(BackgroundStyle::kind);
    // Expands the variant's alternatives into a pack so that tagged_union_decl receives them in
    // variant order, together with the "kind" tag and the matching names.
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return tagged_union_decl<std::variant_alternative_t<I, Kinds>...>(
            name, json::kTag, json::EnumDecl<json::BackgroundKind>::names, names);
    }(std::make_index_sequence<std::variant_size_v<Kinds>>{});
}

}  // namespace velquin::types
