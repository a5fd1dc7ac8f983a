/*
 * Compiles, once, the JSON code of the export progress record.
 */
#include "export_progress.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::ExportProgress);

}  // namespace velquin::json
