// The webcam clip built from still frames: where the webview cannot record
// video itself, the page sends the camera's frames one by one as JPEG images,
// each stamped with its time in the clip (milliseconds, pauses left out), and
// an ffmpeg child turns them into "camera.mp4" at a constant frame rate.
//
// A frame stands until the next one: a frame stamped t fills the clip's
// frames from the one showing t onwards, repeating the previous image over a
// gap (a slow page) and dropping an image that comes too late for a frame of
// its own. At the end the last image is repeated up to the clip's measured
// duration, so the file lasts as long as the camera was recorded.
//
// The clip begins before the screen recording has a folder, so it is written
// to a work file that the finish moves into the recording folder.
//
// One thread uses a clip at a time; `CameraFrames` guards the one clip of the
// program with a mutex (commands may come from any thread).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "encode/process.hpp"

namespace velquin::services {

// The constant frame rate of the clip.
inline constexpr uint32_t kCameraClipFps = 30;
// The largest image one call may carry.
inline constexpr size_t kMaxCameraFrameBytes = size_t{16} << 20;
// The longest stretch one image may fill: a frame time further ahead of the
// clip so far, or a duration further beyond it, is refused rather than
// written as hours of copies.
inline constexpr uint64_t kMaxCameraGapMs = 10 * 60 * 1000;

// Width and height of a baseline or progressive JPEG image, read from its
// frame header; none when `bytes` is not a JPEG image.
std::optional<std::pair<uint32_t, uint32_t>> jpeg_size(std::string_view bytes);

// How many frames of a clip at `fps` show times below `ms`: frame i shows
// the times from i * 1000 / fps up to the next frame.
uint64_t frames_before(uint64_t ms, uint32_t fps);

// The arguments (without the program) of the encoder reading JPEG images on
// its standard input and writing `output` at `fps`, every image scaled to
// width x height (made even).
std::vector<std::string> camera_clip_command_line(uint32_t width, uint32_t height, uint32_t fps,
                                                  const std::string& output);

class CameraFrameClip {
public:
    // Starts ffmpeg writing the work file `path` (a file or link of that
    // name is removed first), sized after the first image.
    static Result<CameraFrameClip> start(const std::string& ffmpeg, const std::string& path,
                                         std::string_view first_jpeg);

    CameraFrameClip(CameraFrameClip&&) noexcept = default;
    CameraFrameClip& operator=(CameraFrameClip&&) noexcept = default;

    const std::string& path() const { return path_; }
    uint64_t frames_written() const { return written_; }

    // Adds one image stamped `at_ms` of clip time.
    Status add(std::string_view jpeg, uint64_t at_ms);
    // Repeats the last image up to `duration_ms`, ends the file, waits for
    // ffmpeg and moves the file to `target`. Gives `target`; on failure the
    // work file is removed.
    Result<std::string> finish(uint64_t duration_ms, const std::string& target) &&;
    // Stops ffmpeg and removes the partial file.
    void discard() &&;

private:
    CameraFrameClip(encode::Child child, std::string path);
    Status fill_to(uint64_t frames);

    std::unique_ptr<encode::Child> child_;
    std::string path_;
    std::string last_;
    uint64_t written_ = 0;
};

// The one clip of the program.
class CameraFrames {
public:
    // `first`: a new clip into the work file `work_path` (a clip still open
    // is discarded); otherwise the image goes to the open clip.
    Status add(const std::string& work_path, std::string_view jpeg, uint64_t at_ms, bool first);
    // Ends the open clip and moves it to `target`.
    Result<std::string> finish(uint64_t duration_ms, const std::string& target);
    // Discards the open clip; nothing when there is none.
    void discard();

private:
    std::mutex mutex_;
    std::optional<CameraFrameClip> clip_;
};

}  // namespace velquin::services
