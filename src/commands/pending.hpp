// Argument types whose records are not declared yet.
//
// Each stands in for one record in the command table and reads exactly as far
// as that record's reader would start: a record must be a JSON object or array
// ("invalid type: null, expected struct AppSettings" otherwise) and is kept
// whole as a JSON value. When the record lands, its command's line in the
// table switches to the real type and its body receives the record.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "../json/record.hpp"

namespace velquin::commands {

template <class Tag>
struct PendingRecord {
    json::Value value;
};

struct AppSettingsTag {
    static constexpr std::string_view name = "AppSettings";
};

using AppSettingsArg = PendingRecord<AppSettingsTag>;

}  // namespace velquin::commands

namespace velquin::json {

template <class Tag>
struct Codec<velquin::commands::PendingRecord<Tag>> {
    using T = velquin::commands::PendingRecord<Tag>;
    static std::string expected() { return "struct " + std::string(Tag::name); }
    static Res<T> from_value(const Value& v) {
        if (v.as_object() || v.as_array()) return T{v};
        return std::unexpected(invalid_type(describe(v), expected()));
    }
    static void write(Writer& w, const T& v) { w.value(v.value); }
};

}  // namespace velquin::json
