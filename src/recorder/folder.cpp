/*
 * Creates, locks, checks and finishes recording folders. `FolderClaim::create` makes a folder with
 * a call that fails if anything is there and takes a blocking `flock` on it; `try_lock` takes a
 * non-blocking one, so `finish_interrupted` passes over folders another holder keeps. `check_room`
 * measures free space, then writes a probe MiB to surface quotas and size limits. `finish_files`
 * turns the live file and WAV tracks into the final file under a temporary name and a rename.
 * `finish_folder` runs that same path for folders a crash left, after `repair_wav` has fixed the
 * WAV headers.
 */
#include "recorder/folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "encode/ffmpeg.hpp"
#include "base/log.hpp"
#include "recorder/cursor_data_writer.hpp"
#include "recorder/recorder.hpp"

namespace velquin::recorder {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "velquin_lib::recorder";

std::string file_in(const std::string& folder, std::string_view name) {
    return (fs::path(folder) / fs::path(name)).string();
}

// `lstat` does not follow links, so a symlink counts as existing even when its target is gone.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The error_code overload swallows every failure, and a missing file is no error at all.
void remove_quietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// `O_DIRECTORY` and `O_NOFOLLOW` make the open fail on a plain file or a symlink, so neither can
// be claimed. The lock lives as long as the returned descriptor: closing it releases the `flock`.
std::optional<encode::UniqueFd> lock_folder(const std::string& path, bool wait) {
    encode::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    // Without `wait`, `LOCK_NB` makes a held lock fail at once instead of blocking; only EINTR is
    // retried.
    while (::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return fd;
}

uint32_t read_le32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// WAV size fields are 32 bits, so larger values are clamped: a 5 GiB length is written as
// 0xffffffff.
bool write_le32(int fd, off_t at, uint64_t value) {
    const uint32_t v = static_cast<uint32_t>(std::min<uint64_t>(value, 0xffffffffu));
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    // `pwrite` writes at the given offset without moving the file position; a short write counts
    // as failure.
    return ::pwrite(fd, b, 4, at) == 4;
}

// The sound tracks left in a folder, repaired; a file that is no WAV is left
// out (and left where it is).
std::vector<std::string> kept_tracks(const std::string& folder) {
    std::vector<std::string> tracks;
    for (const std::string& wav : {file_in(folder, kMicWav), file_in(folder, kSystemWav)}) {
        if (!exists(wav)) continue;
        // A track that cannot be repaired is skipped but not deleted, so a later attempt can still
        // use it.
        if (auto repaired = repair_wav(wav); !repaired) {
            log::warn(kTarget, "leaving out " + wav + ": " + err_str(repaired.error()));
            continue;
        }
        // Only repaired files that `wav_has_audio` accepts go into the mix.
        if (audio::wav_has_audio(wav)) tracks.push_back(wav);
    }
    return tracks;
}

// A recording that ended on a full disk became its live file, the sound
// kept beside it; it is mixed in now. The mix takes the video of the
// recording alone, so a recording that has its sound already (the clean-up
// after the final rename was interrupted) comes out the same. A mix that
// fails keeps the sound files for the next try.
Status mix_kept_sound(const std::string& folder, const std::string& ffmpeg, const std::vector<std::string>& tracks) {
    const std::string recording = file_in(folder, kRecording);
    const std::string finishing = file_in(folder, kFinishing);
    // When the probe fails, 0.0 goes to the mixer as the padding length; otherwise one second past
    // the video's length.
    const auto length = encode::probe_duration_secs(ffmpeg, recording);
    if (auto mixed = encode::mux_audio_mix(ffmpeg, recording, tracks, finishing, length ? *length + 1.0 : 0.0);
        !mixed) {
        remove_quietly(finishing);
        return std::unexpected(std::move(mixed.error()).context("mixing the kept sound into " + recording));
    }
    std::error_code ec;
    // The rename replaces the existing recording with the mixed one in one step, so an
    // interruption leaves either the old or the new file.
    fs::rename(finishing, recording, ec);
    if (ec) {
        remove_quietly(finishing);
        return std::unexpected(Error::os(ec.value()).context("finalizing recording file"));
    }
    return {};
}

// Finishes one interrupted folder, locked by the caller.
Status finish_folder(const std::string& folder, const std::string& ffmpeg) {
    const std::string raw = file_in(folder, kRawVideo);
    const std::string recording = file_in(folder, kRecording);
    const std::string cursor = file_in(folder, kCursorData);

    // With no final file, the live file must be finished. Zero counted frames fails before
    // anything is written or removed.
    if (!exists(recording)) {
        const std::vector<std::string> tracks = kept_tracks(folder);
        const uint64_t frames = VQ_TRY(encode::count_video_frames(ffmpeg, raw));
        if (frames == 0) return fail("the live file holds no frame");
        // The live file's own length: its frame rate is not known here, but
        // the padding only has to reach past the video, which -shortest cuts.
        const auto length = encode::probe_duration_secs(ffmpeg, raw);
        VQ_CHECK(finish_files(ffmpeg, folder, tracks, length ? *length + 1.0 : 0.0));
    } else {
        // The final file was complete (it is renamed into place only then);
        // sound files beside it are mixed in before they go.
        if (const std::vector<std::string> tracks = kept_tracks(folder); !tracks.empty())
            VQ_CHECK(mix_kept_sound(folder, ffmpeg, tracks));
        // Only after the final file is confirmed do the live file, the WAVs and any half-written
        // temporary go.
        for (const auto& name : {kRawVideo, kMicWav, kSystemWav, kFinishing}) remove_quietly(file_in(folder, name));
    }
    // The cursor track lived only in memory, so an interrupted folder gets an empty cursor file.
    if (!exists(cursor)) VQ_CHECK(write_cursor_data(cursor, CursorRecording{}));
    return {};
}

}  // namespace

Result<std::optional<FolderClaim>> FolderClaim::create(const std::string& path) {
    const fs::path folder(path);
    if (folder.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(folder.parent_path(), ec);
        if (ec) {
            if (is_disk_full(ec.value())) return disk_full_text(path, Error::os(ec.value()));
            return std::unexpected(Error::os(ec.value()));
        }
    }
    // `mkdir` is the exclusive step: EEXIST answers none rather than an error, so the caller can
    // pick another name.
    if (::mkdir(path.c_str(), 0777) != 0) {
        const int e = errno;
        if (e == EEXIST) return std::optional<FolderClaim>();
        if (is_disk_full(e)) return disk_full_text(path, Error::os(e));
        return std::unexpected(Error::os(e));
    }
    // Waiting covers a holder that locked the new folder between the `mkdir` and this call.
    auto fd = lock_folder(path, true);
    if (!fd) return std::unexpected(Error::os(errno));
    return std::optional<FolderClaim>(FolderClaim(path, std::move(*fd)));
}

std::optional<FolderClaim> FolderClaim::try_lock(const std::string& path) {
    auto fd = lock_folder(path, false);
    if (!fd) return std::nullopt;
    return FolderClaim(path, std::move(*fd));
}

bool is_disk_full(int errnum) { return errnum == ENOSPC || errnum == EDQUOT || errnum == EFBIG; }

bool is_disk_full(const Error& error) {
    const std::optional<int> errnum = error.os_error();
    return errnum && is_disk_full(*errnum);
}

// The cause's error number is copied, so `is_disk_full` stays true for the wrapped error.
Error disk_full_text(const std::string& folder, const Error& cause) {
    Error error("not enough disk space to record in " + folder + ": the disk is full (" + cause.root() + ")");
    if (const std::optional<int> errnum = cause.os_error()) error.set_os_error(*errnum);
    return error;
}

Status check_room(const std::string& folder) {
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) == 0) {
        // `f_bavail` counts blocks open to unprivileged users. With 20 MiB free, the check below
        // fails with "20 MiB free, at least 32 MiB needed". A failed `statvfs` skips straight to
        // the write probe.
        const uint64_t free_bytes = uint64_t{vfs.f_bavail} * vfs.f_frsize;
        if (free_bytes < kMinFreeBytes) {
            // Too little room by our own measure is the condition the
            // system would report as no space left.
            Error cause(std::to_string(free_bytes >> 20) + " MiB free, at least " +
                        std::to_string(kMinFreeBytes >> 20) + " MiB needed");
            return disk_full_text(folder, cause.set_os_error(ENOSPC));
        }
    }
    // Free room is not all: a quota or a file-size limit shows only when
    // something is written.
    const std::string probe = file_in(folder, ".room-check");
    // `O_EXCL` and `O_NOFOLLOW` make the open fail if anything already has the probe's name.
    encode::UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        const int e = errno;
        if (is_disk_full(e)) return disk_full_text(folder, Error::os(e));
        return std::unexpected(Error::os(e).context("checking the room in " + folder));
    }
    static const char kZeros[64 * 1024] = {};
    int failed = 0;
    // One MiB goes in 64 KiB chunks (16 writes). EINTR retries, and a write of zero bytes is
    // treated as ENOSPC.
    for (size_t left = size_t{1} << 20; left > 0 && failed == 0;) {
        const ssize_t n = ::write(fd.get(), kZeros, std::min(left, sizeof kZeros));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failed = n < 0 ? errno : ENOSPC;
        else left -= static_cast<size_t>(n);
    }
    // `fsync` forces the blocks to be allocated now, so a file system that allocates late still
    // reports a full disk or quota here.
    if (failed == 0 && ::fsync(fd.get()) != 0) failed = errno;
    // The descriptor is closed and the probe unlinked on every path after the open, success or
    // failure.
    fd.reset();
    ::unlink(probe.c_str());
    if (failed == 0) return {};
    if (is_disk_full(failed)) return disk_full_text(folder, Error::os(failed));
    return std::unexpected(Error::os(failed).context("checking the room in " + folder));
}

Status finish_files(const std::string& ffmpeg, const std::string& folder, const std::vector<std::string>& tracks,
                    double video_secs) {
    const std::string raw = file_in(folder, kRawVideo);
    const std::string finishing = file_in(folder, kFinishing);
    if (!tracks.empty()) {
        // Audio shorter than the video (a device that went away) is padded
        // with silence, so the mix never cuts the video short.
        VQ_CHECK(encode::mux_audio_mix(ffmpeg, raw, tracks, finishing, video_secs).context("muxing audio"));
    } else {
        VQ_CHECK(encode::remux_faststart(ffmpeg, raw, finishing).context("finalizing recording file"));
    }
    std::error_code ec;
    // The live file and the WAVs are removed only after the rename succeeds. Any earlier failure
    // leaves them for `finish_interrupted`.
    fs::rename(finishing, file_in(folder, kRecording), ec);
    if (ec) return std::unexpected(Error::os(ec.value()).context("finalizing recording file"));
    remove_quietly(raw);
    remove_quietly(file_in(folder, kMicWav));
    remove_quietly(file_in(folder, kSystemWav));
    return {};
}

Status repair_wav(const std::string& path) {
    // `O_NONBLOCK` keeps a FIFO at this path from blocking the open; the regular-file check then
    // rejects it.
    encode::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::unexpected(Error::os(errno).context("opening " + path));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(Error::os(errno).context("reading " + path));
    if (!S_ISREG(st.st_mode)) return fail(path + " is not a regular file");
    unsigned char head[4096];
    // Only the first 4096 bytes are searched for chunks, so a "data" chunk that starts later ends
    // in "has no sample data".
    const ssize_t n = ::pread(fd.get(), head, sizeof head, 0);
    if (n < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return fail(path + " is not a WAV file");
    uint32_t block = 0;
    for (size_t at = 12; at + 8 <= static_cast<size_t>(n);) {
        const uint32_t size = read_le32(head + at + 4);
        // The channel count sits 10 bytes into the chunk (after the 8-byte header and the 2-byte
        // format tag). The block size assumes 16-bit samples.
        if (std::memcmp(head + at, "fmt ", 4) == 0 && at + 22 <= static_cast<size_t>(n)) {
            const uint32_t channels = uint32_t{head[at + 10]} | uint32_t{head[at + 11]} << 8;
            block = channels * 2;
        }
        if (std::memcmp(head + at, "data", 4) == 0) {
            if (block == 0) return fail(path + " has no sample format");
            // The data length comes from the file's real size, rounded down to whole frames.
            // Stereo (block 4), data header at 36, file of 1046 bytes: 1002 becomes 1000 at offset
            // 40, and the RIFF size at 4 becomes 1038.
            const uint64_t data = static_cast<uint64_t>(st.st_size) - (at + 8);
            const uint64_t whole = data / block * block;
            if (!write_le32(fd.get(), static_cast<off_t>(at + 4), whole) ||
                !write_le32(fd.get(), 4, static_cast<uint64_t>(st.st_size) - 8))
                return std::unexpected(Error::os(errno).context("repairing " + path));
            return {};
        }
        // Chunks are padded to even length, so an odd size skips one more byte.
        at += 8 + size + (size & 1);
    }
    return fail(path + " has no sample data");
}

std::vector<std::string> finish_interrupted(const std::string& root, const std::string& ffmpeg) {
    std::vector<std::string> finished;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        const std::string name = entry.path().filename().string();
        // Only real "rec-" directories are considered; symlinks are never followed into.
        if (!name.starts_with("rec-") || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
        const std::string folder = entry.path().string();
        const bool has_raw = exists(file_in(folder, kRawVideo));
        const bool has_recording = exists(file_in(folder, kRecording));
        const bool has_cursor = exists(file_in(folder, kCursorData));
        const bool has_sound = exists(file_in(folder, kMicWav)) || exists(file_in(folder, kSystemWav));
        // Skipped: folders with no live file that either have no final file, or have one with a
        // cursor file and no sound left. Those are empty or already finished.
        if (!has_raw && (!has_recording || (has_cursor && !has_sound))) continue;
        // A folder somebody records into (or finishes) right now is theirs.
        auto claim = FolderClaim::try_lock(folder);
        // The claim is released at the end of each pass, so the folder is unlocked again after
        // finishing or failing.
        if (!claim) continue;
        if (auto done = finish_folder(folder, ffmpeg); !done) {
            log::warn(kTarget, "could not finish the interrupted recording in " + folder + ": " + err_str(done.error()));
            continue;
        }
        log::info(kTarget, "finished the interrupted recording in " + folder);
        finished.push_back(folder);
    }
    return finished;
}

}  // namespace velquin::recorder
