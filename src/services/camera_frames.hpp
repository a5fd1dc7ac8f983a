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
// `CameraFrames` guards the one clip of the program with a mutex (commands
// may come from any thread); each clip writes on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/thread.hpp"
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
// The images waiting for the encoder at most; more are dropped.
inline constexpr size_t kMaxQueuedCameraBytes = size_t{64} << 20;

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

// A clip being written. The images go to ffmpeg on a thread of the clip's
// own ("camera-frames"), so that a long stretch of repeated images (a slow
// page, a frame stamped far ahead, the end of the clip padded to its
// duration) never holds the caller: `add` only queues, and `cancel` (a
// discard, the program's shutdown) stops the writing between two images.
class CameraFrameClip {
public:
    // Starts ffmpeg writing the work file `path` (a file or link of that
    // name is removed first), sized after the first image. A first image
    // stamped more than `kMaxCameraGapMs` into the clip is refused before
    // anything starts.
    static Result<std::unique_ptr<CameraFrameClip>> start(const std::string& ffmpeg, const std::string& path,
                                                          std::string_view first_jpeg, uint64_t at_ms);
    ~CameraFrameClip();
    CameraFrameClip(const CameraFrameClip&) = delete;
    CameraFrameClip& operator=(const CameraFrameClip&) = delete;

    const std::string& path() const { return path_; }

    // Queues one image stamped `at_ms` of clip time. An image too late for a
    // frame of its own, or arriving while the images already queued exceed
    // `kMaxQueuedCameraBytes`, is dropped (the previous image shows over its
    // time). A failure of the writing thread is answered here.
    Status add(std::string_view jpeg, uint64_t at_ms);
    // Repeats the last image up to `duration_ms`, ends the file, waits for
    // ffmpeg and moves the file to `target`. Gives `target`; on failure (a
    // cancel included) the work file is removed. Blocks while ffmpeg
    // completes the file: not for the thread that answers commands in order.
    Result<std::string> finish(uint64_t duration_ms, const std::string& target);
    // Stops the writing at the next image and ffmpeg at once; from any
    // thread, also while `finish` runs, which then fails.
    void cancel();
    // Stops ffmpeg and removes the partial file.
    void discard();

private:
    struct Job {
        std::shared_ptr<const std::string> image;  // none: repeat the last one
        uint64_t to_frame = 0;                     // frames written after the job
    };
    CameraFrameClip(encode::Child child, std::string path);
    void write_loop();
    Status fill_to(uint64_t frames, const std::string& image);
    void stop_thread();

    std::unique_ptr<encode::Child> child_;
    pid_t pid_ = -1;
    std::string path_;
    uint64_t planned_ = 0;  // frames the queued jobs end at

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    size_t queued_bytes_ = 0;
    bool closed_ = false;     // no more jobs: the thread ends after the queue
    bool cancelled_ = false;  // the thread ends at once
    bool reaped_ = false;     // ffmpeg waited for: its pid may be reused
    std::optional<Error> failed_;
    uint64_t written_ = 0;  // by the thread
    std::string last_;      // by the thread
    Thread thread_;
};

// The one clip of the program.
class CameraFrames {
public:
    // `first`: a new clip into the work file `work_path` (a clip still open,
    // or still finishing, is discarded); otherwise the image goes to the
    // open clip.
    Status add(const std::string& work_path, std::string_view jpeg, uint64_t at_ms, bool first);
    // Ends the open clip and moves it to `target`. Waits for ffmpeg to
    // complete the file; a discard meanwhile makes it fail.
    Result<std::string> finish(uint64_t duration_ms, const std::string& target);
    // Discards the open clip, and cancels a finish under way and waits for
    // it to let go of its files; nothing when there is neither.
    void discard();

private:
    void stop_finishing(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable finished_;
    std::unique_ptr<CameraFrameClip> clip_;
    std::shared_ptr<CameraFrameClip> finishing_;
};

}  // namespace velquin::services
