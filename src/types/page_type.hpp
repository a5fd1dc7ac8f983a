// How the page writes a record's type in TypeScript, taken from the C++ member
// types at compile time: integers and doubles are `number`, `bool` is
// `boolean`, strings are `string`, vectors `T[]`, optionals `T | null`. Every
// other type is named by its entry in the record registry, found by the type's
// tag, so a record, enumeration or preset the registry does not list shows up
// as a missing name instead of a made-up one.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "../json/record.hpp"

namespace velquin::json {
template <class E>
struct PresetNames;
}  // namespace velquin::json

namespace velquin::types {

// One address per C++ type.
using TypeTag = const void*;
template <class T>
inline constexpr char type_tag_v = 0;
template <class T>
constexpr TypeTag type_tag() {
    return &type_tag_v<T>;
}

// The registry's names by type tag; a lookup that fails is remembered, so the
// whole text can be refused with every missing name at once.
struct PageNames {
    std::map<TypeTag, std::string_view> names;
    mutable std::set<std::string> missing;
    mutable std::set<std::string> used;

    std::string of(TypeTag tag, std::string_view what) const {
        if (auto it = names.find(tag); it != names.end()) {
            used.emplace(it->second);
            return std::string(it->second);
        }
        missing.emplace(what);
        return std::string(what);
    }
};

template <class T>
std::string_view cxx_name() {
    if constexpr (json::DeclaredRecord<T>) {
        return json::RecordDecl<T>::name;
    } else {
        // "... [with T = velquin::ClickButton; ...]": the part after "T = ".
        std::string_view s = __PRETTY_FUNCTION__;
        s.remove_prefix(std::min(s.size(), s.find("T = ") + 4));
        return s.substr(0, s.find_first_of(";]"));
    }
}

template <class T>
struct PageType {
    static std::string of(const PageNames& n) { return n.of(type_tag<T>(), cxx_name<T>()); }
};

template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
struct PageType<T> {
    static std::string of(const PageNames&) { return "number"; }
};

template <>
struct PageType<bool> {
    static std::string of(const PageNames&) { return "boolean"; }
};

template <>
struct PageType<std::string> {
    static std::string of(const PageNames&) { return "string"; }
};

template <class T>
struct PageType<std::vector<T>> {
    static std::string of(const PageNames& n) {
        std::string inner = PageType<T>::of(n);
        if (inner.find(" | ") != std::string::npos) inner = "(" + inner + ")";
        return inner + "[]";
    }
};

template <class T>
struct PageType<std::optional<T>> {
    static std::string of(const PageNames& n) { return PageType<T>::of(n) + " | null"; }
};

template <class A, class B>
struct PageType<std::pair<A, B>> {
    static std::string of(const PageNames& n) { return "[" + PageType<A>::of(n) + ", " + PageType<B>::of(n) + "]"; }
};

// A JSON value the backend only passes on.
template <>
struct PageType<json::Value> {
    static std::string of(const PageNames&) { return "unknown"; }
};

// An answer without a value.
template <>
struct PageType<void> {
    static std::string of(const PageNames&) { return "null"; }
};

template <class T>
std::string page_type(const PageNames& n) {
    return PageType<std::remove_cvref_t<T>>::of(n);
}

// The keys of a declared record as "key: type" in wire order. Every key is
// written without `?`: the backend writes every key of a record it answers
// with, and the page sends whole records.
template <json::DeclaredRecord T>
std::vector<std::string> page_members(const PageNames& n) {
    std::vector<std::string> out;
    std::apply(
        [&](const auto&... f) {
            (out.push_back(std::string(f.key) + ": " +
                           page_type<decltype(std::declval<T&>().*(f.member))>(n)),
             ...);
        },
        json::RecordDecl<T>::fields);
    return out;
}

// The keys of a record the page sends, as "key: type" in wire order, with a
// `?` on each key the page may leave out (every key that is not `Required`).
template <json::DeclaredRecord T>
std::vector<std::string> page_request_members(const PageNames& n) {
    std::vector<std::string> out;
    std::apply(
        [&](const auto&... f) {
            (out.push_back(std::string(f.key) + (f.presence == json::Presence::Required ? ": " : "?: ") +
                           page_type<decltype(std::declval<T&>().*(f.member))>(n)),
             ...);
        },
        json::RecordDecl<T>::fields);
    return out;
}

// A request record inline: `{ key: type; other?: type }`, or
// `Record<string, never>` for one without keys.
template <json::DeclaredRecord T>
std::string page_request_inline(const PageNames& n) {
    auto members = page_request_members<T>(n);
    if (members.empty()) return "Record<string, never>";
    std::string out = "{ ";
    for (size_t i = 0; i < members.size(); ++i) out += (i ? "; " : "") + members[i];
    return out + " }";
}

// The declaration of a record the page sends, keys it may leave out marked.
template <json::DeclaredRecord T>
std::string page_request_decl(std::string_view name, const PageNames& n) {
    std::string out = "export interface " + std::string(name) + " {\n";
    for (const auto& m : page_request_members<T>(n)) out += "  " + m + ";\n";
    return out + "}\n";
}

inline std::string quoted_union(const auto& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += (i ? " | \"" : "\"") + std::string(names[i]) + "\"";
    return out;
}

// A type whose codec is its own (an internally tagged union) declares its
// page text next to that codec.
template <class T>
struct OwnPageDecl;

// An internally tagged union: `| { TAG: "kind"; key: type; ... }` per kind.
template <class... Alt>
std::string tagged_union_decl(std::string_view name, std::string_view tag, const auto& kind_names,
                              const PageNames& n) {
    std::string out = "export type " + std::string(name) + " =\n";
    size_t i = 0;
    auto one = [&]<class A>() {
        if (i) out += "\n";
        out += "  | { " + std::string(tag) + ": \"" + std::string(kind_names[i++]) + "\"";
        for (const auto& m : page_members<A>(n)) out += "; " + m;
        out += " }";
    };
    (one.template operator()<Alt>(), ...);
    return out + ";\n";
}

// The declaration of one registry entry named `name`.
template <class T>
std::string page_decl(std::string_view name, const PageNames& n) {
    if constexpr (requires { OwnPageDecl<T>::text(name, n); }) {
        return OwnPageDecl<T>::text(name, n);
    } else if constexpr (json::DeclaredEnum<T>) {
        return "export type " + std::string(name) + " = " + quoted_union(json::EnumDecl<T>::names) + ";\n";
    } else if constexpr (requires { json::PresetNames<T>::names; }) {
        return "export type " + std::string(name) + " = " + quoted_union(json::PresetNames<T>::names) + ";\n";
    } else {
        static_assert(json::DeclaredRecord<T>, "a registry entry the page cannot be told about");
        std::string out = "export interface " + std::string(name) + " {\n";
        for (const auto& m : page_members<T>(n)) out += "  " + m + ";\n";
        return out + "}\n";
    }
}

// Whether the entry's declaration is an enumeration of strings.
template <class T>
constexpr bool page_is_enum() {
    return json::DeclaredEnum<T> || requires { json::PresetNames<T>::names; };
}

}  // namespace velquin::types
