#include "camera_frames.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/fs_path.hpp"
#include "base/fs_util.hpp"
#include "encode/ffmpeg.hpp"

namespace velquin::services {

namespace {

uint32_t be16(std::string_view b, size_t at) {
    return (uint32_t{static_cast<unsigned char>(b[at])} << 8) | static_cast<unsigned char>(b[at + 1]);
}

bool is_frame_header(unsigned char marker) {
    // SOF0..SOF15 except the table and arithmetic-coding markers between them.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> jpeg_size(std::string_view b) {
    if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8)
        return std::nullopt;
    // A cut-off image would leave the decoder waiting for the rest.
    if (static_cast<unsigned char>(b[b.size() - 2]) != 0xFF || static_cast<unsigned char>(b[b.size() - 1]) != 0xD9)
        return std::nullopt;
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
        const unsigned char marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // data before any frame header
        const uint32_t length = be16(b, at + 2);
        if (length < 2 || at + 2 + length > b.size()) return std::nullopt;
        if (is_frame_header(marker)) {
            if (length < 7) return std::nullopt;
            const uint32_t height = be16(b, at + 5);
            const uint32_t width = be16(b, at + 7);
            if (width == 0 || height == 0) return std::nullopt;
            return std::pair{width, height};
        }
        at += 2 + length;
    }
    return std::nullopt;
}

uint64_t frames_before(uint64_t ms, uint32_t fps) {
    // Frame i starts at i * 1000 / fps: count the starts below or at `ms`.
    return ms * fps / 1000 + 1;
}

std::vector<std::string> camera_clip_command_line(uint32_t width, uint32_t height, uint32_t fps,
                                                  const std::string& output) {
    const uint32_t w = std::max<uint32_t>(2, width & ~1u);
    const uint32_t h = std::max<uint32_t>(2, height & ~1u);
    const std::string rate = std::to_string(fps);
    return {"-hide_banner", "-loglevel", "error", "-y",
            "-f", "jpeg_pipe", "-framerate", rate, "-i", "-",
            // Every image at the first one's size, whatever the camera does later.
            "-vf", "scale=" + std::to_string(w) + ":" + std::to_string(h) + ",format=yuv420p",
            "-an", "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-r", rate,
            // A keyframe every second, so that the editor seeks the clip quickly.
            "-g", rate,
            "-movflags", "+faststart", output};
}

CameraFrameClip::CameraFrameClip(encode::Child child, std::string path)
    : child_(std::make_unique<encode::Child>(std::move(child))), pid_(child_->pid()), path_(std::move(path)) {}

CameraFrameClip::~CameraFrameClip() {
    if (thread_.joinable() || (child_ && !reaped_)) discard();
}

Result<std::unique_ptr<CameraFrameClip>> CameraFrameClip::start(const std::string& ffmpeg, const std::string& path,
                                                                std::string_view first_jpeg, uint64_t at_ms) {
    if (first_jpeg.size() > kMaxCameraFrameBytes) return fail("camera frame is larger than 16 MiB");
    auto size = jpeg_size(first_jpeg);
    if (!size) return fail("camera frame is not a JPEG image");
    // The first image stands for the clip from its start up to its time.
    if (at_ms > kMaxCameraGapMs) return fail("camera frame time jumps more than 10 minutes ahead");
    // ffmpeg would follow a link planted under the clip's name.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(Error::os(errno));
    auto child = encode::Child::spawn(ffmpeg, camera_clip_command_line(size->first, size->second, kCameraClipFps, path),
                                      {.in = encode::Stdio::Pipe, .out = encode::Stdio::Null,
                                       .err = encode::Stdio::Drained});
    if (!child) return std::unexpected(std::move(child.error()).context("spawning ffmpeg camera encoder"));
    std::unique_ptr<CameraFrameClip> clip(new CameraFrameClip(std::move(*child), path));
    auto thread = Thread::start("camera-frames", [c = clip.get()] { c->write_loop(); });
    if (!thread) {
        clip->discard();
        return std::unexpected(std::move(thread.error()).context("starting the camera frame writer"));
    }
    clip->thread_ = std::move(*thread);
    return clip;
}

Status CameraFrameClip::fill_to(uint64_t frames, const std::string& image) {
    while (written_ < frames) {
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return fail("the camera clip was discarded");
        }
        VQ_CHECK(write_all(child_->stdin_fd(), image).context("writing camera frame"));
        ++written_;
    }
    return {};
}

void CameraFrameClip::write_loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return cancelled_ || closed_ || !jobs_.empty(); });
            if (cancelled_ || jobs_.empty()) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            if (job.image) queued_bytes_ -= job.image->size();
        }
        Status done;
        if (job.image) {
            // The gap up to this image shows the previous one; the first
            // image also stands for the clip's start.
            if (written_ > 0 && job.to_frame > 0) done = fill_to(job.to_frame - 1, last_);
            if (done) {
                last_ = std::move(*job.image);
                done = fill_to(job.to_frame, last_);
            }
        } else {
            done = fill_to(job.to_frame, last_);
        }
        if (!done) {
            std::lock_guard lock(mutex_);
            if (!failed_) failed_ = std::move(done.error());
            jobs_.clear();
            queued_bytes_ = 0;
            break;
        }
    }
    // ffmpeg sees the end of its input and completes the file (or has been
    // killed by a cancel).
    child_->close_stdin();
}

Status CameraFrameClip::add(std::string_view jpeg, uint64_t at_ms) {
    if (jpeg.size() > kMaxCameraFrameBytes) return fail("camera frame is larger than 16 MiB");
    if (!jpeg_size(jpeg)) return fail("camera frame is not a JPEG image");
    const uint64_t target = frames_before(at_ms, kCameraClipFps);
    const uint64_t shown_ms = planned_ * 1000 / kCameraClipFps;
    if (planned_ > 0 && at_ms > shown_ms + kMaxCameraGapMs)
        return fail("camera frame time jumps more than 10 minutes ahead");
    std::lock_guard lock(mutex_);
    if (failed_) return std::unexpected(*failed_);
    if (cancelled_ || closed_) return fail("no camera clip is being recorded");
    if (target <= planned_) return {};  // too late for a frame of its own
    // An encoder that falls behind drops images rather than holding them
    // all; the previous one shows over their time.
    if (planned_ > 0 && queued_bytes_ + jpeg.size() > kMaxQueuedCameraBytes) return {};
    queued_bytes_ += jpeg.size();
    jobs_.push_back(Job{std::make_shared<const std::string>(jpeg), target});
    planned_ = target;
    wake_.notify_one();
    return {};
}

void CameraFrameClip::stop_thread() {
    if (thread_.joinable()) thread_.join();
}

void CameraFrameClip::cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    // A write into the pipe that waits for ffmpeg ends with it.
    if (!reaped_ && pid_ > 0) ::kill(pid_, SIGKILL);
    wake_.notify_all();
}

Result<std::string> CameraFrameClip::finish(uint64_t duration_ms, const std::string& target) {
    const uint64_t shown_ms = planned_ * 1000 / kCameraClipFps;
    const uint64_t end_ms = std::min(duration_ms, shown_ms + kMaxCameraGapMs);
    // Round the duration to the nearest frame.
    const uint64_t frames = (end_ms * kCameraClipFps + 500) / 1000;
    {
        std::lock_guard lock(mutex_);
        if (frames > planned_) {
            jobs_.push_back(Job{nullptr, frames});
            planned_ = frames;
        }
        closed_ = true;
        wake_.notify_all();
    }
    stop_thread();
    Status done = encode::wait_checked(std::move(*child_), "camera encode");
    std::optional<Error> failed;
    {
        std::lock_guard lock(mutex_);
        reaped_ = true;
        // An encoder that failed tells why the writes failed.
        if (cancelled_) failed = Error("the camera clip was discarded");
        else if (!done) failed = std::move(done.error());
        else if (failed_) failed = *failed_;
    }
    child_.reset();
    if (failed) {
        ::unlink(path_.c_str());
        return std::unexpected(std::move(*failed));
    }
    // A rename replaces a file or a planted link of the target's name
    // itself, never what a link points to.
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        Error e = Error::os(errno);
        ::unlink(path_.c_str());
        return std::unexpected(std::move(e).context("moving the camera clip into the recording folder"));
    }
    return fs_path::to_text(target);
}

void CameraFrameClip::discard() {
    cancel();
    stop_thread();
    if (child_) {
        (void)child_->wait();
        {
            std::lock_guard lock(mutex_);
            reaped_ = true;
        }
        child_.reset();
    }
    ::unlink(path_.c_str());
}

Status CameraFrames::add(const std::string& work_path, std::string_view jpeg, uint64_t at_ms, bool first) {
    std::unique_lock lock(mutex_);
    if (first) {
        if (jpeg.size() > kMaxCameraFrameBytes) return fail("camera frame is larger than 16 MiB");
        if (!jpeg_size(jpeg)) return fail("camera frame is not a JPEG image");
        if (clip_) {
            clip_->discard();
            clip_.reset();
        }
        // The new clip takes the same work file.
        stop_finishing(lock);
        auto ffmpeg = encode::locate_ffmpeg();
        if (!ffmpeg) return fail(std::string(encode::kFfmpegNotFound));
        clip_ = VQ_TRY(CameraFrameClip::start(*ffmpeg, work_path, jpeg, at_ms));
    } else if (!clip_) {
        return fail("no camera clip is being recorded");
    }
    return clip_->add(jpeg, at_ms);
}

Result<std::string> CameraFrames::finish(uint64_t duration_ms, const std::string& target) {
    std::shared_ptr<CameraFrameClip> clip;
    {
        std::unique_lock lock(mutex_);
        if (!clip_) return fail("no camera clip is being recorded");
        stop_finishing(lock);
        clip = std::shared_ptr<CameraFrameClip>(std::move(clip_));
        finishing_ = clip;
    }
    auto result = clip->finish(duration_ms, target);
    {
        std::lock_guard lock(mutex_);
        if (finishing_ == clip) finishing_.reset();
    }
    finished_.notify_all();
    return result;
}

void CameraFrames::stop_finishing(std::unique_lock<std::mutex>& lock) {
    if (!finishing_) return;
    finishing_->cancel();
    finished_.wait(lock, [&] { return finishing_ == nullptr; });
}

void CameraFrames::discard() {
    std::unique_lock lock(mutex_);
    if (clip_) {
        clip_->discard();
        clip_.reset();
    }
    stop_finishing(lock);
}

}  // namespace velquin::services
