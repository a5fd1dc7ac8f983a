// Text recognition of the sensitive-text scan on Linux: Tesseract (LSTM
// engine, English data from the system) over a PNG frame read by Leptonica,
// one result per text line with its pixel box turned into fractions of the
// image.
#include <leptonica/allheaders.h>
#include <memory>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "base/media_path.hpp"
#include "analysis/text_detect.hpp"
#include "base/unicode_space.hpp"

extern "C" void omp_set_max_active_levels(int);

namespace velquin::ocr {

namespace {

struct PixDeleter {
    void operator()(Pix* p) const { pixDestroy(&p); }
};

class TesseractRecognizer final : public TextRecognizer {
public:
    Status init() {
        // A frame that cannot be read is reported as an error value; the
        // library's own messages would only repeat it on standard error.
        setMsgSeverity(L_SEVERITY_NONE);
        single_threaded();
        // Dictionaries off: screen text is full of addresses and keys that
        // no word list holds, and the scan wants the characters as they are.
        const std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg", "debug_file"};
        const std::vector<std::string> values = {"0", "0", "/dev/null"};
        if (api_.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                      false) != 0) {
            return fail("the Tesseract English data could not be loaded");
        }
        api_.SetPageSegMode(tesseract::PSM_AUTO);
        return {};
    }

    Result<std::vector<OcrLine>> recognize_file(const std::string& path) override {
        if (!is_regular_file(path)) return fail("image not found: " + path);
        std::unique_ptr<Pix, PixDeleter> pix(pixRead(path.c_str()));
        if (!pix) return fail("Tesseract OCR failed: the image could not be read");
        const double width = pixGetWidth(pix.get());
        const double height = pixGetHeight(pix.get());
        if (width <= 0 || height <= 0) return fail("Tesseract OCR failed: the image is empty");

        single_threaded();
        api_.SetImage(pix.get());
        if (api_.Recognize(nullptr) != 0) {
            api_.Clear();
            return fail("Tesseract OCR failed: recognition did not complete");
        }

        std::vector<OcrLine> lines;
        std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
        if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text) continue;
                std::string s(text.get());
                // Each line arrives with its line break.
                while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
                if (trim_unicode_space(s).empty()) continue;
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
                lines.push_back(OcrLine{std::move(s), left / width, top / height,
                                        (right - left) / width, (bottom - top) / height});
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
        it.reset();
        api_.Clear();
        return lines;
    }

private:
    // Tesseract spreads its work over OpenMP threads (team sizes fixed in
    // the library, so a thread count does not bound them), whose spinning
    // costs far more than it gains on a busy machine. With no active
    // parallel level allowed on the calling thread, every region runs on
    // that thread alone. The setting belongs to the thread, so it is made
    // before each use.
    static void single_threaded() { omp_set_max_active_levels(0); }

    tesseract::TessBaseAPI api_;
};

}  // namespace

Result<std::unique_ptr<TextRecognizer>> make_text_recognizer() {
    auto rec = std::make_unique<TesseractRecognizer>();
    VQ_CHECK(rec->init());
    return std::unique_ptr<TextRecognizer>(std::move(rec));
}

}  // namespace velquin::ocr
