/*
 * Holds the one compiled copy of the recent-project entry's JSON code.
 */
#include "recent_project.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::RecentProject);

}  // namespace velquin::json
