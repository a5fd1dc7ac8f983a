// The raw-frame decoder and the source reader. `RawDecoder` runs ffmpeg to
// turn a media file into RGBA frames at a fixed rate, optionally scaled and
// limited to a time window, and reads them whole from its standard output.
// `SourceReader` puts a clock on a decoder: asked for a source time it holds
// the newest frame at or before it. A decoder and its reader belong to one
// thread at a time (the export's decode thread).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encode/process.hpp"
#include "base/error.hpp"

namespace velquin::encode {

class RawDecoder {
public:
    // The argument list of a decode (without the program). A `start_ms` or
    // `duration_ms` of 0 is not given; the scale step is added only when the
    // output size differs from the source size. The frames come as
    // `pix_fmt`: "rgba", or "yuv420p" for a source that is 4:2:0 already,
    // which ffmpeg then passes on without converting it.
    static std::vector<std::string> command_line(const std::string& input, uint32_t out_width,
                                                 uint32_t out_height, uint32_t src_width,
                                                 uint32_t src_height, uint32_t fps,
                                                 uint64_t start_ms, uint64_t duration_ms,
                                                 std::string_view pix_fmt = "rgba");

    static Result<RawDecoder> start(const std::string& ffmpeg, const std::string& input,
                                    uint32_t out_width, uint32_t out_height, uint32_t src_width,
                                    uint32_t src_height, uint32_t fps, uint64_t start_ms,
                                    uint64_t duration_ms, std::string_view pix_fmt = "rgba");

    // Fills `buf` with the next frame: true when it was read, false when the
    // stream ended cleanly before it. A stream that stops inside a frame is an
    // error.
    Result<bool> read_frame(std::span<uint8_t> buf);

    // Ends the decode and checks it. A decoder whose stream was read to its end
    // is waited for and ffmpeg's own failure is reported; one finished before
    // its end is stopped first, and that stop is not a failure.
    Status finish();

    uint64_t frame_bytes() const { return frame_bytes_; }

    // The ffmpeg child's process id while the decoder holds it, else -1.
    pid_t pid() const { return child_ ? child_->pid() : -1; }

    // Dropping a decoder closes its pipes and stops and reaps ffmpeg.

private:
    RawDecoder(Child child, UniqueFd out, uint64_t frame_bytes);

    // One read of the buffered reader: 0 at the end of the stream, -1 with
    // errno on a failure.
    ssize_t read_some(uint8_t* dst, size_t len);

    static constexpr size_t kBufferBytes = 8192;

    std::optional<Child> child_;
    UniqueFd out_;
    std::vector<uint8_t> rbuf_;
    size_t rpos_ = 0, rlen_ = 0;
    uint64_t frame_bytes_ = 0;
    bool at_end_ = false;  // the stream's end has been seen
};

class SourceReader {
public:
    // A reader whose first frame has the source time `start_ms`.
    SourceReader(RawDecoder decoder, uint32_t fps, double start_ms = 0.0);

    // Makes `frame()` the newest frame whose time is at or before `target_ms`
    // (with a tolerance of 1e-6 ms), reading and skipping frames as needed;
    // the first frame is always taken, and the last stays once the stream has
    // ended. True when a frame is held afterwards.
    Result<bool> advance_to(double target_ms);

    // Puts the held frame into `out`, a buffer of the frame's size. When the
    // next advance, to `next_ms` (NaN: there is none), replaces the frame
    // anyway, the two buffers are exchanged instead of copied; the frame
    // that replaces it is read ahead first, so that the end of the stream
    // (where the held frame would stay) is known before it leaves. The next
    // call is then `advance_to(next_ms)`.
    Status take_frame(std::vector<uint8_t>& out, double next_ms);

    // Ends the decode (see `RawDecoder::finish`).
    Status finish() { return decoder_.finish(); }

    // The frame held at present: zero-filled until the first frame is read.
    const std::vector<uint8_t>& frame() const { return buf_; }
    std::vector<uint8_t>& frame() { return buf_; }
    bool have() const { return have_; }
    bool ended() const { return ended_; }
    double next_pts_ms() const { return next_pts_ms_; }
    double frame_ms() const { return frame_ms_; }
    RawDecoder& decoder() { return decoder_; }

private:
    std::vector<uint8_t> buf_;
    std::vector<uint8_t> ahead_;  // the next frame, when read ahead
    RawDecoder decoder_;
    double next_pts_ms_;
    double frame_ms_;
    bool have_ = false;
    bool ended_ = false;
    bool has_ahead_ = false;
    bool given_ = false;  // the held frame went out by take_frame
};

}  // namespace velquin::encode
