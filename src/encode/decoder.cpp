#include "encode/decoder.hpp"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "base/frame_memory.hpp"
#include "encode/encoder.hpp"
#include "encode/ffmpeg.hpp"

namespace velquin::encode {

namespace {

constexpr int kFramePipeBytes = 1 << 20;

// ffmpeg writes a frame into the pipe 32 KB at a time. A reader that takes
// each write as it lands is woken hundreds of times a frame, and both sides
// spin on the pipe's lock while the other copies. So a large read first waits,
// in short sleeps, until the pipe holds half its size (or all that is still
// needed): ffmpeg then fills it while this thread sleeps. After kMaxWaits
// sleeps the read goes ahead with what there is (and sees the end of the
// stream as usual).
constexpr size_t kFillBytes = kFramePipeBytes / 2;
constexpr int kMaxWaits = 40;
constexpr long kWaitNs = 250'000;

// Sleeps until `fd` (a pipe) holds at least `want` bytes, or its writer has
// closed it, or kMaxWaits sleeps have passed, or it cannot tell.
void wait_for_bytes(int fd, size_t want) {
    for (int i = 0; i < kMaxWaits; ++i) {
        int avail = 0;
        if (::ioctl(fd, FIONREAD, &avail) != 0 || static_cast<size_t>(avail) >= want) return;
        // Once the writer is gone nothing more comes: read what is left.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) != 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
        const timespec pause{0, kWaitNs};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

std::vector<std::string> RawDecoder::command_line(const std::string& input, uint32_t out_width,
                                                  uint32_t out_height, uint32_t src_width,
                                                  uint32_t src_height, uint32_t fps,
                                                  uint64_t start_ms, uint64_t duration_ms,
                                                  std::string_view pix_fmt) {
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error"};
    // Before the input, so that ffmpeg seeks in the file instead of decoding
    // up to the start.
    if (start_ms != 0) args.insert(args.end(), {"-ss", std::to_string(start_ms) + "ms"});
    args.insert(args.end(), {"-i", input});
    if (duration_ms != 0) args.insert(args.end(), {"-t", std::to_string(duration_ms) + "ms"});
    std::string filter = "fps=" + std::to_string(fps);
    if (out_width != src_width || out_height != src_height)
        filter += ",scale=" + std::to_string(out_width) + ":" + std::to_string(out_height);
    args.insert(args.end(), {"-vf", filter, "-f", "rawvideo", "-pix_fmt", std::string(pix_fmt), "-an", "-"});
    return args;
}

Result<RawDecoder> RawDecoder::start(const std::string& ffmpeg, const std::string& input,
                                     uint32_t out_width, uint32_t out_height, uint32_t src_width,
                                     uint32_t src_height, uint32_t fps, uint64_t start_ms,
                                     uint64_t duration_ms, std::string_view pix_fmt) {
    auto args = command_line(input, out_width, out_height, src_width, src_height, fps, start_ms,
                             duration_ms, pix_fmt);
    Child child = VQ_TRY(Child::spawn(ffmpeg, args,
                                      {.in = Stdio::Null,
                                       .out = Stdio::Pipe,
                                       .err = Stdio::Drained,
                                       .pipe_size = kFramePipeBytes})
                             .context("spawning ffmpeg decoder"));
    UniqueFd out = child.take_stdout();
    if (!out) return fail("decoder stdout missing");
    return RawDecoder(std::move(child), std::move(out), raw_frame_bytes(pix_fmt, out_width, out_height));
}

RawDecoder::RawDecoder(Child child, UniqueFd out, uint64_t frame_bytes)
    : child_(std::move(child)), out_(std::move(out)), rbuf_(kBufferBytes), frame_bytes_(frame_bytes) {}

ssize_t RawDecoder::read_some(uint8_t* dst, size_t len) {
    if (rpos_ < rlen_) {
        size_t n = std::min(len, rlen_ - rpos_);
        std::memcpy(dst, rbuf_.data() + rpos_, n);
        rpos_ += n;
        return static_cast<ssize_t>(n);
    }
    // A request at least as large as the buffer goes straight to the pipe.
    if (len >= rbuf_.size()) {
        wait_for_bytes(out_.get(), std::min(len, kFillBytes));
        return ::read(out_.get(), dst, len);
    }
    ssize_t n = ::read(out_.get(), rbuf_.data(), rbuf_.size());
    if (n <= 0) return n;
    rpos_ = 0;
    rlen_ = static_cast<size_t>(n);
    size_t take = std::min(len, rlen_);
    std::memcpy(dst, rbuf_.data(), take);
    rpos_ = take;
    return static_cast<ssize_t>(take);
}

Result<bool> RawDecoder::read_frame(std::span<uint8_t> buf) {
    size_t got = 0;
    while (got < buf.size()) {
        ssize_t n = read_some(buf.data() + got, buf.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::os(errno).context("reading decoded frame"));
        }
        if (n == 0) {
            at_end_ = true;
            if (got == 0) return false;
            return fail("decoder stream ended mid-frame (" + std::to_string(got) + " bytes)");
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

Status RawDecoder::finish() {
    if (!child_) return {};
    Child child = std::move(*child_);
    child_.reset();
    if (at_end_) {
        out_.reset();
        return wait_checked(std::move(child), "decode");
    }
    // The caller needs no more frames. Closing the pipe alone would make
    // ffmpeg fail on its next write and read as a failed decode; stopping it
    // first ends it quietly. A decoder that had already ended by itself is
    // judged by its own status.
    child.kill();
    out_.reset();
    auto status = child.wait();
    if (status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) return {};
    return wait_checked(std::move(child), "decode");
}

SourceReader::SourceReader(RawDecoder decoder, uint32_t fps, double start_ms)
    : buf_(frame_buffer(decoder.frame_bytes())),
      decoder_(std::move(decoder)),
      next_pts_ms_(start_ms),
      frame_ms_(1000.0 / static_cast<double>(fps)) {}

Result<bool> SourceReader::advance_to(double target_ms) {
    if (ended_ && !has_ahead_) return have_;
    const double t = target_ms + 0.000001;
    if (have_ && (t < next_pts_ms_ || std::isnan(t))) {
        // A frame given away is replaced by the one read ahead, which only
        // an advance to the instant take_frame was told of brings in.
        if (given_) return fail("the held frame was handed on and nothing replaces it");
        return true;
    }
    for (;;) {
        bool got = true;
        if (has_ahead_) {
            std::swap(buf_, ahead_);
            has_ahead_ = false;
        } else {
            got = VQ_TRY(decoder_.read_frame(buf_));
        }
        if (!got) {
            ended_ = true;
            return have_;
        }
        have_ = true;
        given_ = false;
        next_pts_ms_ += frame_ms_;
        if (!(next_pts_ms_ <= t)) return true;
    }
}

Status SourceReader::take_frame(std::vector<uint8_t>& out, double next_ms) {
    if (out.size() != buf_.size()) return fail("a frame buffer of another size");
    if (given_) return fail("the held frame was handed on already");
    const double t = next_ms + 0.000001;
    const bool replaced = have_ && !std::isnan(t) && !(t < next_pts_ms_);
    if (replaced && !has_ahead_ && !ended_) {
        if (ahead_.size() != buf_.size()) ahead_ = frame_buffer(buf_.size());
        has_ahead_ = VQ_TRY(decoder_.read_frame(ahead_));
        if (!has_ahead_) ended_ = true;
    }
    if (replaced && has_ahead_) {
        std::swap(out, buf_);
        given_ = true;
        return {};
    }
    std::copy(buf_.begin(), buf_.end(), out.begin());
    return {};
}

}  // namespace velquin::encode
