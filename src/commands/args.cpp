/*
 * Builds the rejection texts for argument reading and finds request headers. `lookup_failure`
 * decides, before any type reader runs, whether a key can be read at all.
 */
#include "args.hpp"
#include "base/text.hpp"

namespace velquin::commands {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += detail;
    return out;
}

std::optional<std::string> lookup_failure(std::string_view command, std::string_view key,
                                          const Request& request) {
    // A byte payload has no members, so it is rejected before any key lookup.
    if (request.bytes()) {
        return "command " + std::string(command) + " expected a value for key " + std::string(key) +
               " but the IPC call used a bytes payload";
    }
    // A JSON payload that is not an object is reported as a missing key, the same as an absent
    // member.
    const json::Object* members = request.json() ? request.json()->as_object() : nullptr;
    if (!members || members->find(std::string(key)) == members->end()) {
        return "command " + std::string(command) + " missing required key " + std::string(key);
    }
    return std::nullopt;
}

std::optional<std::string_view> Request::header(std::string_view name) const {
    // A linear scan returns the first match, so the earliest of duplicate headers wins.
    for (const auto& [k, v] : headers) {
        if (velquin::text::equal_ignore_ascii_case(k, name)) return std::string_view(v);
    }
    return std::nullopt;
}

}  // namespace velquin::commands
