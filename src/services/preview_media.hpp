// The editor's preview plays a recording's picture and its sound on two
// separate elements. WebKit's media pipeline runs a file that has a sound
// track on the sound card's clock, even when the element is muted, and after
// a seek and play that clock can start far ahead: the pipeline then waits,
// "playing", for ever, and the picture stands. A file without a sound track
// runs on the system clock, so the picture the preview draws from cannot be
// held by the sound; the sound plays from a file of its own and is kept in
// step with the picture (a stall there costs a moment of sound, no more).
//
// Both files are copies of the recording's streams (no re-encoding), kept in
// a cache folder of their own under a name made from the recording's path,
// size and time of change: a recording that changes gets new copies, and the
// oldest copies make way beyond `kPreviewCacheKeep` recordings. The
// recording itself is never touched, and exports read it as before.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "types/command_records.hpp"

namespace velquin::services {

// Recordings whose copies the cache keeps: each copy is as large as its
// recording, and a long one can take gigabytes.
inline constexpr size_t kPreviewCacheKeep = 3;

// The picture and sound of `recording`, split into `cache_dir` (made when
// missing) unless copies of this version of the file are there already.
// Blocks while ffmpeg copies; safe to call from several threads at once
// (each writes its own work files and the last rename wins).
Result<PreviewMedia> split_for_preview(const std::string& ffmpeg, const std::string& recording,
                                       const std::string& cache_dir);

// The names in the cache folder of the copies of the present version of
// `recording` (a canonical path), whether or not they exist: its picture,
// its sound and the mark of a recording without sound. None when the
// recording cannot be read.
std::vector<std::string> preview_copy_names(const std::string& recording);

}  // namespace velquin::services
