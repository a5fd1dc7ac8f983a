// The raw-frame encoder: an ffmpeg child that reads uncompressed frames on
// its standard input and writes one output file, optionally with audio taken
// from other files. The export feeds it rendered frames, already in planar
// 4:2:0 for MP4 and WebM (which store 4:2:0, so ffmpeg converts nothing) and
// RGBA for GIF (whose palette is chosen from RGB); the recorder feeds it
// captured BGRA frames. One thread owns an encoder at a
// time; `write_frame` blocks while the pipe is full, so ffmpeg paces the
// writer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "encode/process.hpp"
#include "base/error.hpp"

namespace velquin::encode {

// The encoder of one output.
struct VideoCodec {
    struct X264 {
        uint32_t crf = 0;
        std::string preset;
    };
    struct Hardware {
        uint32_t bitrate_kbps = 0;
        std::string encoder;  // an ffmpeg encoder name such as "h264_videotoolbox"
    };
    struct Vp9 {
        uint32_t crf = 0;
    };
    struct Gif {};

    std::variant<X264, Hardware, Vp9, Gif> v;
};

// The audio of an encode; an encode without a plan is silent.
struct AudioPlan {
    // The first audio stream of `path` from `offset_ms` on, copied as it is.
    struct Single {
        std::string path;
        uint64_t offset_ms = 0;
    };
    // `inputs` become ffmpeg inputs 1, 2, ... (input 0 is the raw video);
    // `filter` is a graph over their audio ending in "[aout]". An empty
    // filter means no audio.
    struct Graph {
        std::vector<std::string> inputs;
        std::string filter;
    };

    std::variant<Single, Graph> v;
};

// Bytes of one raw frame of `width` x `height` pixels in the pixel format
// `pix_fmt`: "yuv420p" (planar 4:2:0, chroma rounded up to whole samples),
// else 4 bytes a pixel ("rgba", "bgra").
uint64_t raw_frame_bytes(std::string_view pix_fmt, uint32_t width, uint32_t height);

// How the audio of an encode is carried, as the codec arguments see it.
enum class AudioMode { None, Graph, Single };

// The codec arguments of an encode: encoder, rate control, pixel format, the
// audio codec and, for MP4, the index at the front.
std::vector<std::string> video_codec_args(const VideoCodec& codec,
                                          std::optional<uint32_t> rate_kbps,
                                          std::optional<uint32_t> threads, AudioMode audio);

class RawEncoder {
public:
    // The argument list of an encode (without the program).
    static std::vector<std::string> command_line(std::string_view pix_fmt, uint32_t width,
                                                 uint32_t height, uint32_t fps,
                                                 const VideoCodec& codec,
                                                 std::optional<uint32_t> rate_kbps,
                                                 std::optional<uint32_t> threads,
                                                 const std::optional<AudioPlan>& audio,
                                                 const std::string& output,
                                                 bool live = false);

    // Starts ffmpeg reading frames of width x height pixels in `pix_fmt`
    // ("rgba", "bgra" or "yuv420p") at `fps`. `rate_kbps` replaces the codec's own rate
    // control (not for GIF); `threads` is used by x264 alone.
    static Result<RawEncoder> start_with(const std::string& ffmpeg, std::string_view pix_fmt,
                                         uint32_t width, uint32_t height, uint32_t fps,
                                         const VideoCodec& codec,
                                         std::optional<uint32_t> rate_kbps,
                                         std::optional<uint32_t> threads,
                                         const std::optional<AudioPlan>& audio,
                                         const std::string& output);

    // A recording's live encode: silent H.264 written as a fragmented MP4,
    // a fragment at least every half second, so that the file holds every
    // completed fragment even when ffmpeg, or this process, is killed or the
    // disk fills up. The child holds `hold_fd` (a lock) while it runs.
    static Result<RawEncoder> start_live(const std::string& ffmpeg, std::string_view pix_fmt,
                                         uint32_t width, uint32_t height, uint32_t fps,
                                         const VideoCodec& codec, const std::string& output,
                                         int hold_fd);

    // Writes one frame of exactly `frame_bytes()` bytes. A frame of another
    // size is refused and leaves the encoder as it was. When ffmpeg has gone,
    // the error carries its exit status and the end of its standard error, and
    // every later write fails with "encoder stdin already closed".
    Status write_frame(std::span<const uint8_t> frame);

    // As write_frame, but hands the frame's pages to the pipe (vmsplice)
    // instead of copying them into it: ffmpeg reads straight from them. The
    // caller leaves the frame unchanged until it has spliced the next one or
    // finished: the pipe, smaller than a frame, then holds none of its pages.
    // Where the pipe could hold a whole frame this copies as write_frame does.
    Status splice_frame(std::span<const uint8_t> frame);

    // Ends the input so that ffmpeg completes the file, and checks how it
    // ended. Called once after the last frame.
    Status finish();

    uint64_t frame_bytes() const { return frame_bytes_; }

    // The ffmpeg child's process id while the encoder holds it, else -1.
    pid_t pid() const { return child_ ? child_->pid() : -1; }

    // Dropping an encoder that was not finished kills ffmpeg (the output stays
    // incomplete) and waits for it.

private:
    RawEncoder(Child child, uint64_t frame_bytes)
        : child_(std::move(child)), frame_bytes_(frame_bytes) {}

    Status put_frame(std::span<const uint8_t> frame, bool splice);

    std::optional<Child> child_;
    uint64_t frame_bytes_ = 0;
    // Whether frames may be spliced: unknown until the first splice asks the
    // pipe its size; off for good once the kernel refuses a splice.
    std::optional<bool> splice_ok_;
};

}  // namespace velquin::encode
