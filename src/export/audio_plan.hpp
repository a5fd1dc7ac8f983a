// What the encoder is given for the sound of an export: nothing (a silent
// video), the recording's own audio stream copied as it is, or an ffmpeg
// filter graph that cuts the voice along the edit, changes its tempo, removes
// noise, sets its volume and mixes it with the music and the click track.
#pragma once

#include <optional>
#include <string>

#include "encode/encoder.hpp"
#include "render/timemap.hpp"
#include "types/export_settings.hpp"
#include "types/project_doc.hpp"

namespace velquin::exporter {

// The audio of an export in `format` over the edit `map`; `click_track` is
// the click WAV when one was written. Files that do not exist (as regular
// files) right now are left out. Every file goes to ffmpeg as a "file:"
// input, so a project's path is never taken for a protocol. Never fails.
std::optional<encode::AudioPlan> audio_plan(ExportFormat format,
                                            const render::timemap::TimeMap& map,
                                            const Project& project,
                                            const std::optional<std::string>& click_track);

}  // namespace velquin::exporter
