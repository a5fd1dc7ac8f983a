// The click sound of an export: a synthetic mouse-click at every recorded
// click that survives the edit, placed on the output timeline and written as a
// 48 kHz mono 16-bit WAV that the encoder mixes into the video's sound.
//
// The file lives in a private folder of its own (a `WorkDir`), made fresh
// for each export and readable by its owner alone, and it is created
// exclusively there, so nothing another user placed in the shared temporary
// folder can be followed, replaced or read in its stead.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"
#include "render/timemap.hpp"
#include "types/cursor_data.hpp"
#include "base/work_dir.hpp"

namespace velquin::exporter {

// Writes the click track to `path`, which must not exist yet. Gives false,
// touching nothing, when no click lies inside the kept time.
Result<bool> write_click_track(const std::string& path, std::span<const ClickEvent> clicks,
                               const render::timemap::TimeMap& map);

// "screenrec-clicks-<process id>.wav" inside the export's private folder.
std::string click_track_path(const WorkDir& dir);

// Removes its file, if it holds one, when dropped; a file already gone or one
// that cannot be removed is no error.
class TempFileGuard {
public:
    TempFileGuard() = default;
    explicit TempFileGuard(std::optional<std::string> path) : path_(std::move(path)) {}

    TempFileGuard(TempFileGuard&& other) noexcept;
    TempFileGuard& operator=(TempFileGuard&& other) noexcept;
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    ~TempFileGuard();

private:
    void remove_quietly();

    std::optional<std::string> path_;
};

}  // namespace velquin::exporter
