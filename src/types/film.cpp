/*
 * Compiles, once, the JSON code of the film look and camera operator records.
 */
#include "film.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::FilmEmulation);
VELQUIN_JSON_INSTANTIATE(velquin::CameraOperator);

}  // namespace velquin::json
