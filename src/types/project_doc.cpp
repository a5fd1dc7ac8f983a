/*
 * Holds the one compiled copy of the project and export-request JSON code.
 */
#include "project_doc.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::Project);
VELQUIN_JSON_INSTANTIATE(velquin::ExportRequest);

}  // namespace velquin::json
