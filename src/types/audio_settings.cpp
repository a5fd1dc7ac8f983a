/*
 * Compiles the JSON code for MusicTrack and AudioSettings once.
 */
#include "audio_settings.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::MusicTrack);
VELQUIN_JSON_INSTANTIATE(velquin::AudioSettings);

}  // namespace velquin::json
