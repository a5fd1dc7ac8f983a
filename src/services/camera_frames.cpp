#include "camera_frames.hpp"

#include <unistd.h>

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
    : child_(std::make_unique<encode::Child>(std::move(child))), path_(std::move(path)) {}

Result<CameraFrameClip> CameraFrameClip::start(const std::string& ffmpeg, const std::string& path,
                                               std::string_view first_jpeg) {
    auto size = jpeg_size(first_jpeg);
    if (!size) return fail("camera frame is not a JPEG image");
    // ffmpeg would follow a link planted under the clip's name.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(Error::os(errno));
    auto child = encode::Child::spawn(ffmpeg, camera_clip_command_line(size->first, size->second, kCameraClipFps, path),
                                      {.in = encode::Stdio::Pipe, .out = encode::Stdio::Null,
                                       .err = encode::Stdio::Drained});
    if (!child) return std::unexpected(std::move(child.error()).context("spawning ffmpeg camera encoder"));
    return CameraFrameClip(std::move(*child), path);
}

Status CameraFrameClip::fill_to(uint64_t frames) {
    while (written_ < frames) {
        if (!child_->stdin_open()) return fail("camera encoder input is closed");
        if (auto w = write_all(child_->stdin_fd(), last_); !w) {
            child_->close_stdin();
            return std::unexpected(std::move(w.error()).context("writing camera frame"));
        }
        ++written_;
    }
    return {};
}

Status CameraFrameClip::add(std::string_view jpeg, uint64_t at_ms) {
    if (jpeg.size() > kMaxCameraFrameBytes) return fail("camera frame is larger than 16 MiB");
    if (!jpeg_size(jpeg)) return fail("camera frame is not a JPEG image");
    const uint64_t target = frames_before(at_ms, kCameraClipFps);
    const uint64_t shown_ms = written_ * 1000 / kCameraClipFps;
    if (written_ > 0 && at_ms > shown_ms + kMaxCameraGapMs)
        return fail("camera frame time jumps more than 10 minutes ahead");
    if (target <= written_) return {};  // too late for a frame of its own
    // The gap up to this image shows the previous one; the first image also
    // stands for the clip's start.
    if (written_ > 0) VQ_CHECK(fill_to(target - 1));
    last_.assign(jpeg);
    return fill_to(target);
}

Result<std::string> CameraFrameClip::finish(uint64_t duration_ms, const std::string& target) && {
    const uint64_t shown_ms = written_ * 1000 / kCameraClipFps;
    const uint64_t end_ms = std::min(duration_ms, shown_ms + kMaxCameraGapMs);
    // Round the duration to the nearest frame.
    const uint64_t frames = (end_ms * kCameraClipFps + 500) / 1000;
    Status filled = fill_to(frames);
    Status done = encode::wait_checked(std::move(*child_), "camera encode");
    child_.reset();
    if (!done || !filled) {
        ::unlink(path_.c_str());
        VQ_CHECK(done);
        VQ_CHECK(filled);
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

void CameraFrameClip::discard() && {
    if (child_) {
        child_->kill();
        (void)child_->wait();
        child_.reset();
    }
    ::unlink(path_.c_str());
}

Status CameraFrames::add(const std::string& work_path, std::string_view jpeg, uint64_t at_ms, bool first) {
    std::lock_guard lock(mutex_);
    if (first) {
        if (jpeg.size() > kMaxCameraFrameBytes) return fail("camera frame is larger than 16 MiB");
        if (!jpeg_size(jpeg)) return fail("camera frame is not a JPEG image");
        if (clip_) {
            std::move(*clip_).discard();
            clip_.reset();
        }
        auto ffmpeg = encode::locate_ffmpeg();
        if (!ffmpeg) return fail(std::string(encode::kFfmpegNotFound));
        clip_.emplace(VQ_TRY(CameraFrameClip::start(*ffmpeg, work_path, jpeg)));
    } else if (!clip_) {
        return fail("no camera clip is being recorded");
    }
    return clip_->add(jpeg, at_ms);
}

Result<std::string> CameraFrames::finish(uint64_t duration_ms, const std::string& target) {
    std::lock_guard lock(mutex_);
    if (!clip_) return fail("no camera clip is being recorded");
    CameraFrameClip clip = std::move(*clip_);
    clip_.reset();
    return std::move(clip).finish(duration_ms, target);
}

void CameraFrames::discard() {
    std::lock_guard lock(mutex_);
    if (!clip_) return;
    std::move(*clip_).discard();
    clip_.reset();
}

}  // namespace velquin::services
