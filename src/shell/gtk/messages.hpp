// Small readers and writers for the JSON text of the page's messages, shared
// by the bridge and the window operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace velquin::shell::gtk {

// `s` as a JSON string literal, quotes included.
inline std::string quoted(std::string_view s) {
    std::string out;
    json::append_escaped(out, s);
    return out;
}

// The number under `key`, none when absent or not a number.
inline std::optional<double> number(const json::Object& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->second.as_number()) return std::nullopt;
    return it->second.as_number()->as_f64();
}

}  // namespace velquin::shell::gtk
