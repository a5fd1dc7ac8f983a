#include "encode/encoder.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "encode/ffmpeg.hpp"

namespace velquin::encode {

namespace {

// ffmpeg's YUV encoders need an even width and height; an odd frame loses its
// last column or row.
constexpr std::string_view kEvenCrop = "crop=trunc(iw/2)*2:trunc(ih/2)*2";

constexpr std::string_view kLiveMovflags = "+frag_keyframe+empty_moov+default_base_moof";

// A frame pipe big enough for several rows of a large frame per step.
constexpr int kFramePipeBytes = 1 << 20;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

void push_rate_args(std::vector<std::string>& args, uint64_t rate) {
    // Computed in 64 bits so that no rate wraps around.
    args.insert(args.end(), {"-b:v", std::to_string(rate) + "k", "-maxrate",
                             std::to_string(rate * 3 / 2) + "k", "-bufsize",
                             std::to_string(rate * 3) + "k"});
}

void push_audio_codec_args(std::vector<std::string>& args, AudioMode audio) {
    switch (audio) {
        case AudioMode::Graph: args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"}); break;
        case AudioMode::Single: args.insert(args.end(), {"-c:a", "copy"}); break;
        case AudioMode::None: break;
    }
}

// A recording is cut and sought in the editor: a keyframe at least every
// second (rather than the encoder's default of one per 250 frames) keeps each
// seek to decoding at most a second of video. Software and hardware encoders
// alike take "-g" as their largest keyframe distance.
void push_live_keyframe_args(std::vector<std::string>& args, uint32_t fps) {
    args.insert(args.end(), {"-g", std::to_string(std::max<uint32_t>(1, fps))});
}

}  // namespace

uint64_t raw_frame_bytes(std::string_view pix_fmt, uint32_t width, uint32_t height) {
    if (pix_fmt == "yuv420p")
        return uint64_t{width} * height + 2 * ((uint64_t{width} + 1) / 2) * ((uint64_t{height} + 1) / 2);
    return uint64_t{width} * height * 4;
}

std::vector<std::string> video_codec_args(const VideoCodec& codec,
                                          std::optional<uint32_t> rate_kbps,
                                          std::optional<uint32_t> threads, AudioMode audio) {
    std::vector<std::string> args;
    std::visit(
        Overloaded{
            [&](const VideoCodec::X264& c) {
                args.insert(args.end(), {"-c:v", "libx264", "-preset", c.preset});
                if (threads) args.insert(args.end(), {"-threads", std::to_string(*threads)});
                if (rate_kbps)
                    push_rate_args(args, *rate_kbps);
                else
                    args.insert(args.end(), {"-crf", std::to_string(c.crf)});
                args.insert(args.end(), {"-pix_fmt", "yuv420p"});
                push_audio_codec_args(args, audio);
                args.insert(args.end(), {"-movflags", "+faststart"});
            },
            [&](const VideoCodec::Hardware& c) {
                args.insert(args.end(), {"-c:v", c.encoder});
                if (c.encoder.find("nvenc") != std::string::npos)
                    args.insert(args.end(), {"-preset", "p5", "-rc", "vbr"});
                else if (c.encoder.find("qsv") != std::string::npos)
                    args.insert(args.end(), {"-preset", "medium"});
                push_rate_args(args, rate_kbps ? *rate_kbps : c.bitrate_kbps);
                args.insert(args.end(), {"-pix_fmt", "yuv420p"});
                push_audio_codec_args(args, audio);
                args.insert(args.end(), {"-movflags", "+faststart"});
            },
            [&](const VideoCodec::Vp9& c) {
                args.insert(args.end(), {"-c:v", "libvpx-vp9", "-row-mt", "1", "-cpu-used", "4"});
                if (rate_kbps)
                    args.insert(args.end(), {"-b:v", std::to_string(*rate_kbps) + "k"});
                else
                    args.insert(args.end(), {"-crf", std::to_string(c.crf), "-b:v", "0"});
                args.insert(args.end(), {"-pix_fmt", "yuv420p"});
                if (audio == AudioMode::Graph)
                    args.insert(args.end(), {"-c:a", "libopus", "-b:a", "128k"});
                else if (audio == AudioMode::Single)
                    args.insert(args.end(), {"-c:a", "copy"});
            },
            [&](const VideoCodec::Gif&) {},
        },
        codec.v);
    return args;
}

std::vector<std::string> RawEncoder::command_line(std::string_view pix_fmt, uint32_t width,
                                                  uint32_t height, uint32_t fps,
                                                  const VideoCodec& codec,
                                                  std::optional<uint32_t> rate_kbps,
                                                  std::optional<uint32_t> threads,
                                                  const std::optional<AudioPlan>& audio,
                                                  const std::string& output, bool live) {
    std::vector<std::string> args = {
        "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
        std::string(pix_fmt), "-s", std::to_string(width) + "x" + std::to_string(height), "-r",
        std::to_string(fps), "-i", "-"};
    const std::string crop(kEvenCrop);

    const bool gif = std::holds_alternative<VideoCodec::Gif>(codec.v);
    const AudioPlan::Single* single = nullptr;
    const AudioPlan::Graph* graph = nullptr;
    if (audio && !gif) {
        single = std::get_if<AudioPlan::Single>(&audio->v);
        graph = std::get_if<AudioPlan::Graph>(&audio->v);
        if (graph && graph->filter.empty()) graph = nullptr;
    }

    AudioMode mode = AudioMode::None;
    if (gif) {
        args.insert(args.end(),
                    {"-filter_complex",
                     "[0:v]" + crop +
                         ",split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse="
                         "dither=bayer:bayer_scale=4"});
    } else if (single) {
        mode = AudioMode::Single;
        if (single->offset_ms != 0)
            args.insert(args.end(), {"-ss", std::to_string(single->offset_ms) + "ms"});
        args.insert(args.end(), {"-i", single->path, "-filter_complex", "[0:v]" + crop + "[vout]",
                                 "-map", "[vout]", "-map", "1:a:0", "-shortest"});
    } else if (graph) {
        mode = AudioMode::Graph;
        for (const auto& input : graph->inputs) args.insert(args.end(), {"-i", input});
        // The padded audio never ends by itself. Inside the same complex graph
        // as the video, this ffmpeg then keeps encoding audio for ever once the
        // frames have ended, "-shortest" notwithstanding; with the video on a
        // simple graph of its own, the end of the frames ends the file.
        args.insert(args.end(), {"-filter_complex", graph->filter + ";[aout]apad[aout_padded]",
                                 "-map", "0:v:0", "-vf", crop, "-map", "[aout_padded]",
                                 "-shortest"});
    } else {
        args.insert(args.end(), {"-vf", crop});
    }

    auto codec_args = video_codec_args(codec, gif ? std::nullopt : rate_kbps, threads, mode);
    args.insert(args.end(), codec_args.begin(), codec_args.end());
    if (live) {
        // The index at the front needs a complete file; a live file instead
        // starts with an empty index and carries its own in every fragment.
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-movflags") args[i + 1] = std::string(kLiveMovflags);
        // Every fragment goes to the file as soon as it is complete, small
        // ones (a still screen) included.
        args.insert(args.end(), {"-frag_duration", "500000", "-flush_packets", "1", "-f", "mp4"});
        push_live_keyframe_args(args, fps);
    }
    args.push_back(output);
    return args;
}

Result<RawEncoder> RawEncoder::start_with(const std::string& ffmpeg, std::string_view pix_fmt,
                                          uint32_t width, uint32_t height, uint32_t fps,
                                          const VideoCodec& codec,
                                          std::optional<uint32_t> rate_kbps,
                                          std::optional<uint32_t> threads,
                                          const std::optional<AudioPlan>& audio,
                                          const std::string& output) {
    auto args = command_line(pix_fmt, width, height, fps, codec, rate_kbps, threads, audio, output);
    Child child = VQ_TRY(Child::spawn(ffmpeg, args,
                                      {.in = Stdio::Pipe,
                                       .out = Stdio::Null,
                                       .err = Stdio::Drained,
                                       .pipe_size = kFramePipeBytes})
                             .context("spawning ffmpeg encoder"));
    return RawEncoder(std::move(child), raw_frame_bytes(pix_fmt, width, height));
}

Result<RawEncoder> RawEncoder::start_live(const std::string& ffmpeg, std::string_view pix_fmt,
                                          uint32_t width, uint32_t height, uint32_t fps,
                                          const VideoCodec& codec, const std::string& output,
                                          int hold_fd) {
    auto args = command_line(pix_fmt, width, height, fps, codec, std::nullopt, std::nullopt,
                             std::nullopt, output, true);
    Child child = VQ_TRY(Child::spawn(ffmpeg, args,
                                      {.in = Stdio::Pipe,
                                       .out = Stdio::Null,
                                       .err = Stdio::Drained,
                                       .pipe_size = kFramePipeBytes,
                                       .hold_fd = hold_fd})
                             .context("spawning ffmpeg encoder"));
    return RawEncoder(std::move(child), uint64_t{width} * height * 4);
}

Status RawEncoder::write_frame(std::span<const uint8_t> frame) { return put_frame(frame, false); }

Status RawEncoder::splice_frame(std::span<const uint8_t> frame) { return put_frame(frame, true); }

Status RawEncoder::put_frame(std::span<const uint8_t> frame, bool splice) {
    if (frame.size() != frame_bytes_)
        return fail("frame size mismatch: got " + std::to_string(frame.size()) +
                    " bytes, expected " + std::to_string(frame_bytes_));
    if (!child_ || !child_->stdin_open()) return fail("encoder stdin already closed");

    const int fd = child_->stdin_fd();
    if (splice && !splice_ok_) {
        // Only a pipe smaller than a frame is sure to have let go of a
        // frame's pages once the next frame is in.
        const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
        splice_ok_ = capacity > 0 && static_cast<uint64_t>(capacity) < frame_bytes_;
    }
    splice = splice && *splice_ok_;

    const uint8_t* p = frame.data();
    size_t left = frame.size();
    int write_errno = 0;
    while (left > 0) {
        ssize_t n;
        if (splice) {
            iovec part{const_cast<uint8_t*>(p), left};
            n = ::vmsplice(fd, &part, 1, 0);
        } else {
            n = ::write(fd, p, left);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (splice && (errno == EINVAL || errno == ENOSYS)) {
                // No splicing here: copy the rest, and from now on.
                splice = false;
                splice_ok_ = false;
                continue;
            }
            write_errno = errno;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (write_errno == 0) return {};

    // ffmpeg has gone (or cannot take input): reap it and say how it ended.
    Child child = std::move(*child_);
    child_.reset();
    child.close_stdin();
    Error error = Error::os(write_errno);
    const std::string what = "writing frame to ffmpeg";
    auto status = child.wait();
    std::string text = stderr_text(child.take_stderr_tail());
    if (status) {
        std::string context = what + " (ffmpeg exited " + exit_status_text(*status) + ")";
        if (!text.empty()) context += ": " + text;
        error.add_context(std::move(context));
    } else {
        error.add_context(text.empty() ? what : what + ": " + text);
    }
    // The broken pipe is only how ffmpeg's end showed here: the cause is the
    // system error it reports, when it reports one.
    if (const std::optional<int> errnum = no_room_error(text)) error.set_os_error(*errnum);
    return std::unexpected(std::move(error));
}

Status RawEncoder::finish() {
    if (!child_) return {};
    child_->close_stdin();
    Child child = std::move(*child_);
    child_.reset();
    return wait_checked(std::move(child), "encode");
}

}  // namespace velquin::encode
