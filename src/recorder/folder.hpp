// A recording folder on disk: made exclusively and locked for as long as its
// recording runs, checked for room before anything is recorded into it, and
// finished into "recording.mp4" by a stop or, after a crash, by the next
// start-up.
//
// The lock is a `flock` on the folder itself. The thread "recorder" holds it
// from the folder's creation until its recording is finished, and the live
// encoder (ffmpeg) holds it too, so a folder stays locked while ffmpeg still
// completes its file after this process died. Whoever finds a folder
// unlocked knows nobody records into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encode/process.hpp"
#include "base/error.hpp"

namespace velquin::recorder {

// The temporary name of the final file while it is written.
inline constexpr std::string_view kFinishing = "finishing.mp4";

// A folder this process made (or locked) and holds the lock of.
class FolderClaim {
public:
    // Makes the missing parents, then the folder itself with a call that
    // fails when anything exists at `path`, and locks it. None when
    // something was already there. A full disk fails with the disk-full text
    // (`disk_full_text`).
    static Result<std::optional<FolderClaim>> create(const std::string& path);
    // Locks an existing folder without waiting; none while someone else holds
    // its lock (or it is no folder).
    static std::optional<FolderClaim> try_lock(const std::string& path);

    const std::string& path() const { return path_; }
    int fd() const { return fd_.get(); }

private:
    FolderClaim(std::string path, encode::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    std::string path_;
    encode::UniqueFd fd_;
};

// The least free room a recording starts with.
inline constexpr uint64_t kMinFreeBytes = uint64_t{32} << 20;

// A system error that means nothing more can be written: no space left, the
// user's quota spent, or the file-size limit reached.
bool is_disk_full(int errnum);
// Whether an error's system error number is one of those.
bool is_disk_full(const Error& error);

// "not enough disk space to record in FOLDER: the disk is full (WHY)", WHY
// being the cause's root text; the cause's error number is kept.
Error disk_full_text(const std::string& folder, const Error& cause);

// Refuses a folder on a file system with less than `kMinFreeBytes` free, or
// where a first MiB cannot be written, with the disk-full text.
Status check_room(const std::string& folder);

// Makes the folder's "recording.mp4" from its live file "video_raw.mp4":
// with audio tracks, the video copied and the tracks mixed (padded to
// `video_secs`); without, the live file copied with the index at the front.
// Written under "finishing.mp4" and renamed when complete; then the live
// file and the WAV files are removed. On failure the temporary files stay.
Status finish_files(const std::string& ffmpeg, const std::string& folder,
                    const std::vector<std::string>& tracks, double video_secs);

// Completes the size fields of a WAV file whose writer never finished it,
// from the file's length (whole frames). A file that is no WAV fails.
Status repair_wav(const std::string& path);

// Finishes, as a stop would, every folder of `root` that an interrupted
// recording left: unlocked, with a live file and no "recording.mp4". The
// WAV files are repaired and mixed in, and an empty "cursor.json" is
// written when there is none (the input track lived in the program's
// memory). A folder whose "recording.mp4" is complete gets the sound files
// left beside it mixed in (a recording that ended on a full disk kept them
// there) and loses its leftover temporary files. Failures are logged and
// leave the folder as it was, its sound files included.
// Answers the folders finished.
std::vector<std::string> finish_interrupted(const std::string& root, const std::string& ffmpeg);

}  // namespace velquin::recorder
