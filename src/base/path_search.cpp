/*
 * Walks PATH one colon-separated entry at a time, building "<dir>/<name>" and returning the first
 * candidate that is a regular file.
 */
#include "path_search.hpp"

#include <cstdlib>

#include "media_path.hpp"
#include "utf8.hpp"

namespace velquin {

std::optional<std::string> find_in_path(std::string_view name, EmptyPathEntry empty) {
    const char* env = std::getenv("PATH");
    if (env == nullptr) return std::nullopt;
    std::string_view rest(env);
    if (!is_valid_utf8(rest)) return std::nullopt;
    for (;;) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // With CurrentFolder an empty entry yields the bare name, so "a::b" probes "name" relative
        // to the current folder; with Skip it is passed over.
        if (!dir.empty() || empty == EmptyPathEntry::CurrentFolder) {
            std::string candidate(dir);
            if (!candidate.empty() && candidate.back() != '/') candidate += '/';
            candidate += name;
            if (is_regular_file(candidate)) return candidate;
        }
        // The last entry has no colon after it; a trailing colon leaves one empty final entry,
        // handled by the test above.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace velquin
