/*
 * Compiles the JSON reading and writing code for AppSettings once.
 */
#include "app_settings.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::AppSettings);

}  // namespace velquin::json
