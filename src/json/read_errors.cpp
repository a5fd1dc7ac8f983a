// The texts of failed reads: how a found value is named, and the record-level
// errors (invalid type or value, missing or repeated field, unknown variant).
#include "value.hpp"

#include <cstdio>
#include <string>

namespace velquin::json {

std::string ReadError::text() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string describe(const Number& n) {
    switch (n.kind) {
        case Number::Kind::PosInt: return "integer `" + std::to_string(n.u) + "`";
        case Number::Kind::NegInt: return "integer `" + std::to_string(n.i) + "`";
        case Number::Kind::Float: return "floating point `" + format_f64(n.f) + "`";
    }
    // Reached only for a kind outside the three cases, and gives an empty description.
    return {};
}

std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string describe(const Value& v) {
    if (v.is_null()) return "null";
    if (auto b = v.as_bool()) return *b ? "boolean `true`" : "boolean `false`";
    if (auto n = v.as_number()) return describe(*n);
    if (auto s = v.as_string()) return describe_string(*s);
    // Checks run null, boolean, number, string, array; anything left is named "map" without
    // looking further.
    if (v.as_array()) return "sequence";
    return "map";
}

ReadError invalid_type(std::string_view found, std::string_view expected) {
    return ReadError{"invalid type: " + std::string(found) + ", expected " + std::string(expected)};
}

ReadError invalid_value(std::string_view found, std::string_view expected) {
    return ReadError{"invalid value: " + std::string(found) + ", expected " + std::string(expected)};
}

ReadError invalid_length(size_t len, std::string_view expected) {
    return ReadError{"invalid length " + std::to_string(len) + ", expected " + std::string(expected)};
}

ReadError missing_field(std::string_view key) {
    return ReadError{"missing field `" + std::string(key) + "`"};
}

ReadError duplicate_field(std::string_view key) {
    return ReadError{"duplicate field `" + std::string(key) + "`"};
}

// names must point to count entries. Three names give "unknown variant `x`, expected one of `a`,
// `b`, `c`", and two give "`a` or `b`".
ReadError unknown_variant(std::string_view given, const std::string_view* names, size_t count) {
    std::string list;
    if (count == 0) {
        list = "there are no variants";
    } else if (count == 1) {
        list = "`" + std::string(names[0]) + "`";
    } else if (count == 2) {
        list = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    } else {
        list = "one of ";
        for (size_t k = 0; k < count; ++k) {
            if (k) list += ", ";
            list += "`" + std::string(names[k]) + "`";
        }
    }
    return ReadError{"unknown variant `" + std::string(given) + "`, expected " + list};
}

}  // namespace velquin::json
