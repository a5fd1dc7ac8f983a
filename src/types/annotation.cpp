/*
 * Compiles the JSON reading and writing code for Annotation once.
 */
#include "annotation.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::Annotation);

}  // namespace velquin::json
