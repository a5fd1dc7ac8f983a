/*
 * Compiles, once, the JSON code of the records that commands take or give, which the header
 * declares extern so that other files reuse it.
 */
#include "command_records.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::RegionRect);
VELQUIN_JSON_INSTANTIATE(velquin::StartRecordingOptions);
VELQUIN_JSON_INSTANTIATE(velquin::CaptureTarget);
VELQUIN_JSON_INSTANTIATE(velquin::RecordingAsset);
VELQUIN_JSON_INSTANTIATE(velquin::BackgroundPreset);
VELQUIN_JSON_INSTANTIATE(velquin::FfmpegStatus);
VELQUIN_JSON_INSTANTIATE(velquin::MediaServerInfo);
VELQUIN_JSON_INSTANTIATE(velquin::PreviewMedia);

}  // namespace velquin::json
