// One entry of the recent-projects list ("recent-projects.json"): a project
// file the user saved or opened, newest first in the list.
#pragma once

#include <cstdint>
#include <string>

#include "../json/record.hpp"

namespace velquin {

struct RecentProject {
    std::string path;  // the project file, as text
    std::string name;  // the project's name when the entry was recorded
    uint64_t saved_at_ms = 0;  // when it was recorded, ms since the UNIX epoch
    bool operator==(const RecentProject&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct RecordDecl<velquin::RecentProject> {
    using T = velquin::RecentProject;
    static constexpr std::string_view name = "RecentProject";
    static constexpr auto fields =
        std::make_tuple(field("path", &T::path), field("name", &T::name), field("savedAtMs", &T::saved_at_ms));
};

// Its JSON code is compiled once, in recent_project.cpp.
VELQUIN_JSON_EXTERN(velquin::RecentProject);

}  // namespace velquin::json
