// The pure pieces of the sensitive-text scan: which recognised lines look
// sensitive (e-mail addresses, card numbers, access tokens and key-like
// strings), the padding of their boxes, and the merging of boxes of
// consecutive frames into blur regions. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/blur.hpp"

namespace velquin::ocr {

// One recognised line of one frame; the box is in fractions of the frame,
// origin top left.
struct OcrLine {
    std::string text;  // as recognised, not trimmed
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
};

// One sensitive line of one frame, padded.
struct OcrBox {
    uint64_t t_ms = 0;  // time of the frame
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
};

// The sampling interval of the scan: one frame per second.
inline constexpr uint64_t kSampleIntervalMs = 1000;

// The prefixes of published access-token and key formats.
extern const std::vector<std::string_view> kTokenPrefixes;

bool is_sensitive(std::string_view text);

// The line's box grown by 0.008 on every side, with x and y kept at 0 or more.
OcrBox pad_box(const OcrLine& line, uint64_t t_ms);

// Blur regions ("blur-0", "blur-1", ...) from the boxes in frame order, each
// box covering half an interval before its frame to one interval after it,
// limited to the recording's duration.
std::vector<BlurRegion> merge_boxes(const std::vector<OcrBox>& boxes, uint64_t interval_ms,
                                    uint64_t duration_ms);

}  // namespace velquin::ocr
