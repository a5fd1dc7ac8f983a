/*
 * Extracts one frame per sample interval from a recording with an ffmpeg child process into a
 * temporary folder, then reads the frames back in order. It runs each frame through a text
 * recognizer, keeps the padded boxes of lines is_sensitive accepts, and merges them into blur
 * regions. The recognizer is created only once the first frame exists. Frames are deleted one by
 * one as they are read.
 */
#include "text_detect.hpp"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "encode/process.hpp"
#include "base/log.hpp"
#include "base/media_path.hpp"
#include "base/work_dir.hpp"

namespace velquin::ocr {

namespace {

// Frames wider than this are scaled down before recognition.
constexpr int kMaxFrameWidth = 2560;

std::string frame_name(uint64_t k) {
    char buf[32];
    // Six digits, counting from 1, matching the "frame_%06d.png" pattern ffmpeg writes to.
    std::snprintf(buf, sizeof buf, "frame_%06llu.png", static_cast<unsigned long long>(k));
    return buf;
}

}  // namespace

Result<std::vector<BlurRegion>> detect(const std::string& ffmpeg, const std::string& video_path,
                                       uint64_t duration_ms, const RecognizerFactory& recognizer) {
    if (!is_regular_file(video_path)) return fail("recording file not found");

    WorkDir dir = VQ_TRY(WorkDir::create("screenrec-ocr-").context("creating OCR work dir"));

    // With a 1000 ms interval this is "fps=1000/1000", one frame per second. Width is capped at
    // 2560, and the height of -2 keeps the aspect ratio at an even value.
    const std::string filter = "fps=1000/" + std::to_string(kSampleIntervalMs) + ",scale='min(" +
                               std::to_string(kMaxFrameWidth) + ",iw)':-2:flags=bilinear";
    encode::Child::Options options;
    options.in = encode::Stdio::Null;
    options.out = encode::Stdio::Inherit;
    options.err = encode::Stdio::Inherit;
    auto run = [&]() -> Result<int> {
        auto child = VQ_TRY(encode::Child::spawn(
            ffmpeg,
            {"-hide_banner", "-loglevel", "error", "-y", "-i", ffmpeg_file_input(video_path), "-vf",
             filter, dir.file("frame_%06d.png")},
            options));
        return child.wait();
    };
    int status = VQ_TRY(run().context("running ffmpeg frame sampling"));
    // A signal or a non-zero exit both count as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail("could not extract frames for the OCR scan");
    }

    std::unique_ptr<TextRecognizer> rec;
    std::vector<OcrBox> boxes;
    uint64_t k = 1;
    for (;; ++k) {
        const std::string frame = dir.file(frame_name(k));
        // Frames are numbered without gaps, so the first missing file ends the scan.
        if (!is_regular_file(frame)) break;
        if (!rec) rec = VQ_TRY(recognizer().context("starting text recognition"));
        // Frame 1 is at 0 ms, frame 2 at 1000 ms.
        const uint64_t t = (k - 1) * kSampleIntervalMs;
        auto lines = rec->recognize_file(frame);
        // Each frame goes as soon as it has been read, so the folder shrinks
        // while the scan runs.
        ::unlink(frame.c_str());
        if (!lines) {
            log::warn(kDetectLogTarget, "OCR failed for frame at " + std::to_string(t) +
                                           "ms: " + err_str(lines.error()));
            continue;
        }
        for (const OcrLine& line : *lines) {
            if (is_sensitive(line.text)) boxes.push_back(pad_box(line, t));
        }
    }
    dir.remove();
    // k is still 1 only when frame 1 never existed.
    if (k == 1) return fail("no frames could be sampled from the recording");
    return merge_boxes(boxes, kSampleIntervalMs, duration_ms);
}

}  // namespace velquin::ocr
