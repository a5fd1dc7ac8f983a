// The sensitive-text scan: samples one frame per second of a recording with
// ffmpeg, recognises the text lines of each frame and proposes blur regions
// over the lines that look sensitive. Blocking (ffmpeg and text recognition
// run on the calling thread); the command layer calls it on its blocking pool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "sensitive.hpp"
#include "types/blur.hpp"

namespace velquin::ocr {

// Text recognition of one image file: its lines in reading order, boxes in
// fractions of the image with the origin at the top left. Used by one thread
// at a time.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    virtual Result<std::vector<OcrLine>> recognize_file(const std::string& path) = 0;
};

using RecognizerFactory = std::function<Result<std::unique_ptr<TextRecognizer>>()>;

// The platform's text recognition (Tesseract with its English data on Linux).
Result<std::unique_ptr<TextRecognizer>> make_text_recognizer();

// The log target of the scan's warnings.
inline constexpr std::string_view kDetectLogTarget = "velquin_lib::ocr::detect";

// The scan of `video_path`, `duration_ms` long. Each call samples into a
// private folder of its own; every frame file is deleted as soon as it has
// been recognised and the folder when the scan ends. A frame whose
// recognition fails is skipped with a warning.
Result<std::vector<BlurRegion>> detect(const std::string& ffmpeg, const std::string& video_path,
                                       uint64_t duration_ms,
                                       const RecognizerFactory& recognizer = make_text_recognizer);

}  // namespace velquin::ocr
