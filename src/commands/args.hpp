// Reading a command's JSON arguments: by key, in the declared order, each
// with its type's reader; the first failure rejects the call with
// "invalid args `KEY` for command `NAME`: DETAIL" and nothing else is read.
// No argument is optional: an absent member is "command NAME missing required
// key KEY", a null one fails its type's reader. Members that no argument asks
// for are ignored.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "../json/codec.hpp"
#include "call.hpp"

namespace velquin::commands {

// "invalid args `KEY` for command `NAME`: DETAIL"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail);

// The detail when the key cannot be looked up at all (a raw byte body, a
// payload that is no object, an absent member); nothing when the member is there.
std::optional<std::string> lookup_failure(std::string_view command, std::string_view key,
                                          const Request& request);

template <class T>
std::expected<T, std::string> read_arg(std::string_view command, std::string_view key,
                                       const Request& request) {
    if (auto why = lookup_failure(command, key, request)) {
        return std::unexpected(invalid_args(command, key, *why));
    }
    const auto& members = *request.json()->as_object();
    auto r = json::Codec<T>::from_value(members.find(std::string(key))->second);
    if (!r) return std::unexpected(invalid_args(command, key, r.error().text()));
    return std::move(*r);
}

template <class... A>
using ArgKeys = std::array<std::string_view, sizeof...(A)>;

// All arguments of one call, in order, or the rejection of the first that fails.
template <class... A>
std::expected<std::tuple<A...>, std::string> read_args(std::string_view command, const Request& request,
                                                       const ArgKeys<A...>& keys) {
    std::tuple<std::optional<A>...> slots;
    std::string error;
    auto one = [&]<size_t I>() -> bool {
        using T = std::tuple_element_t<I, std::tuple<A...>>;
        auto r = read_arg<T>(command, keys[I], request);
        if (!r) {
            error = std::move(r.error());
            return false;
        }
        std::get<I>(slots).emplace(std::move(*r));
        return true;
    };
    bool ok = [&]<size_t... I>(std::index_sequence<I...>) {
        return (one.template operator()<I>() && ...);
    }(std::index_sequence_for<A...>{});
    if (!ok) return std::unexpected(std::move(error));
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return std::tuple<A...>(std::move(*std::get<I>(slots))...);
    }(std::index_sequence_for<A...>{});
}

}  // namespace velquin::commands
