/*
 * Compiles, once, the JSON code of a project's output settings record.
 */
#include "export_settings.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::ExportSettings);

}  // namespace velquin::json
