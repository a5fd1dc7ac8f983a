/*
 * Splits a recording into a picture-only copy and, when it has sound, a sound-only copy in a cache
 * folder, with ffmpeg copying the streams. Cached files are named by a hash of the recording's
 * path, size and change time. split_for_preview reuses a complete pair if one is there. Otherwise
 * it writes work files under a per-call suffix, renames them into place, removes what is left over
 * and prunes the folder. prune ranks recordings by their picture's change time, which touch
 * refreshes on each cache hit.
 */
#include "preview_media.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "base/media_path.hpp"
#include "base/siphash.hpp"
#include "encode/ffmpeg.hpp"
#include "encode/process.hpp"

namespace velquin::services {

namespace {

namespace fs = std::filesystem;

// Work files older than this belong to a split that died with its program.
constexpr auto kStaleWork = std::chrono::hours(1);

// The name of one version of the recording: 16 hex digits hashed from the path, the size and the
// nanosecond change time, so a rewritten recording gets new names and its old copies age out
// through prune.
std::string key_of(const std::string& recording, const struct stat& st) {
    SipHasher<1, 3> h(0, 0);
    h.write(recording);
    h.write_u64_le(static_cast<uint64_t>(st.st_size));
    h.write_u64_le(static_cast<uint64_t>(st.st_mtim.tv_sec));
    h.write_u64_le(static_cast<uint64_t>(st.st_mtim.tv_nsec));
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h.finish()));
    return buf;
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Marks a recording's copies as just used, so that pruning keeps them.
void touch(const fs::path& p) {
    std::error_code ec;
    fs::last_write_time(p, fs::file_time_type::clock::now(), ec);
}

// Leaves the copies of the `kPreviewCacheKeep` most recently used
// recordings, and work files that may still be written.
void prune(const fs::path& dir) {
    std::error_code ec;
    std::map<std::string, fs::file_time_type> newest;  // key -> its last use
    std::vector<fs::path> stale_work;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const auto name = entry.path().filename().string();
        const auto time = entry.last_write_time(ec);
        if (ec) continue;
        // A split still running may own a younger work file, so only work files older than
        // kStaleWork are removed.
        if (name.find(".part-") != std::string::npos) {
            if (now - time > kStaleWork) stale_work.push_back(entry.path());
            continue;
        }
        // The key is the name up to its first dot; a name without a dot is left alone.
        const auto dot = name.find('.');
        if (dot == std::string::npos) continue;
        // A recording's last use is its picture's time; a sound or mark
        // left without a picture goes first.
        auto [it, added] = newest.try_emplace(name.substr(0, dot), fs::file_time_type::min());
        if (name.ends_with(".mp4")) it->second = std::max(it->second, time);
    }
    for (const auto& p : stale_work) fs::remove(p, ec);
    // Example with kPreviewCacheKeep 3 and five keys: the descending sort puts the most recent use
    // first, and keys four and five lose all three of their files. A key with only a sound file or
    // a mark keeps the minimum time, so it sorts last.
    if (newest.size() <= kPreviewCacheKeep) return;
    std::vector<std::pair<fs::file_time_type, std::string>> by_use;
    for (const auto& [key, time] : newest) by_use.emplace_back(time, key);
    std::sort(by_use.begin(), by_use.end(), std::greater<>());
    for (size_t i = kPreviewCacheKeep; i < by_use.size(); ++i) {
        for (const char* ext : {".mp4", ".m4a", ".nosound"}) fs::remove(dir / (by_use[i].second + ext), ec);
    }
}

}  // namespace

std::vector<std::string> preview_copy_names(const std::string& recording) {
    struct stat st {};
    if (::stat(recording.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const std::string key = key_of(recording, st);
    return {key + ".mp4", key + ".m4a", key + ".nosound"};
}

Result<PreviewMedia> split_for_preview(const std::string& ffmpeg, const std::string& recording,
                                       const std::string& cache_dir) {
    struct stat st {};
    if (::stat(recording.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail("the recording " + recording + " cannot be read");
    }
    const fs::path dir(cache_dir);
    const std::string key = key_of(recording, st);
    const fs::path picture = dir / (key + ".mp4");
    const fs::path sound = dir / (key + ".m4a");
    const fs::path no_sound = dir / (key + ".nosound");
    auto copies = [&](bool with_sound) {
        return PreviewMedia{picture.string(), with_sound ? std::optional(sound.string()) : std::nullopt};
    };
    if (is_file(picture)) {
        const bool cached_sound = is_file(sound);
        // A picture alone does not count as a finished copy: the sound file or the no-sound mark
        // must be there too, because the picture is renamed first.
        if (cached_sound || is_file(no_sound)) {
            touch(picture);
            return copies(cached_sound);
        }
    }

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("could not make the preview's cache folder " + cache_dir + ": " + ec.message());
    const std::string input = ffmpeg_file_input(recording);
    const bool has_sound = encode::probe_has_audio(ffmpeg, input);
    static std::atomic<uint64_t> serial{0};
    // The process id plus a counter shared by all threads keeps the work names of concurrent
    // splits apart, in this process or in another.
    const std::string work = ".part-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const fs::path picture_work = dir / (key + ".mp4" + work);
    const fs::path sound_work = dir / (key + ".m4a" + work);
    // A single ffmpeg run writes both outputs: the first video stream without audio to the picture
    // file and, when the probe found sound, the first audio stream to the sound file.
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-i", input,
                                     "-map", "0:v:0", "-c", "copy", "-an", "-movflags", "+faststart",
                                     "-f", "mp4", picture_work.string()};
    if (has_sound) {
        args.insert(args.end(), {"-map", "0:a:0", "-c", "copy", "-vn", "-movflags", "+faststart", "-f", "mp4",
                                 sound_work.string()});
    }
    auto child = encode::Child::spawn(ffmpeg, args,
                                      {.in = encode::Stdio::Null, .out = encode::Stdio::Null, .err = encode::Stdio::Drained});
    Status done = child ? encode::wait_checked(std::move(*child), "split") : Status(std::move(child).error());
    if (done) {
        fs::rename(picture_work, picture, ec);
        if (!ec && has_sound) fs::rename(sound_work, sound, ec);
        // The mark of a recording without sound is an empty file, written after the picture is in
        // place.
        if (!ec && !has_sound) std::ofstream(no_sound).flush();
        if (ec) done = fail("could not keep the preview's copy in " + cache_dir + ": " + ec.message());
    }
    // Work files are removed whatever the outcome: after a failure they are partial, and after the
    // renames there is usually nothing left to remove.
    std::error_code ignored;
    fs::remove(picture_work, ignored);
    fs::remove(sound_work, ignored);
    if (!done) return std::move(done).error().context("splitting " + recording + " for the preview");
    // Pruning runs only after a successful split, and the new picture's fresh time keeps it among
    // the kept.
    prune(dir);
    return copies(has_sound);
}

}  // namespace velquin::services
