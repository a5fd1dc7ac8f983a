// The sensitive-text scan end to end: text rendered into videos by the real
// ffmpeg, frames sampled by ffmpeg, lines recognised by Tesseract.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "json/record.hpp"
#include "base/log.hpp"
#include "analysis/text_detect.hpp"
#include "support.hpp"

namespace velquin::ocr {
namespace {

using namespace velquin::testing;

// The render helper and the Recognizer test both pass this font file to ffmpeg's drawtext filter.
// Text drawn with it is what Tesseract reads back.
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A white frame of the given size with black lines of text at the given
// positions (pixels of the top-left corner), `seconds` long.
struct Line {
    std::string text;
    // Pixel offsets of the text's top-left corner, passed straight to drawtext. The tests divide
    // them by the frame size to compare with the scan's normalised boxes.
    int x;
    int y;
};

// Each line's text goes into its own file and is passed as textfile=. This keeps characters such
// as the ':' in "Contact:" out of the filter string, where they would be read as option
// separators. The drawtext filters are joined with commas into one chain.
void render(const Scratch& dir, const std::string& out, int w, int h, double seconds,
            const std::vector<Line>& lines, int size = 36) {
    std::string filters;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Numbering the files line0.txt, line1.txt and so on keeps the lines of one render from
        // overwriting each other's text.
        std::string tf = dir.file("line" + std::to_string(i) + ".txt");
        write_text(tf, lines[i].text);
        if (!filters.empty()) filters += ",";
        filters += std::string("drawtext=fontfile=") + kFont + ":textfile=" + tf +
                   ":fontcolor=black:fontsize=" + std::to_string(size) + ":x=" + std::to_string(lines[i].x) +
                   ":y=" + std::to_string(lines[i].y);
    }
    // With no lines the chain would be empty, and -vf needs a filter. "null" passes frames through
    // unchanged, which gives the blank video used in the Failures test.
    if (filters.empty()) filters = "null";
    // The lavfi colour source runs at r=10, so a 3-second render has 30 frames.
    make_media("-f lavfi -i color=c=white:s=" + std::to_string(w) + "x" + std::to_string(h) +
                   ":d=" + std::to_string(seconds) + ":r=10 -vf " + filters +
                   " -c:v libx264 -pix_fmt yuv420p",
               out);
}

// Keeps the warnings logged while it is installed (the process-wide sink
// can be set once; later tests reuse it).
class LogCapture : public log::Sink {
public:
    // On first call this creates the sink, installs it as the process-wide sink and sets the Info
    // level. It is never deleted, so it outlives every test, and each later call returns the same
    // object.
    static LogCapture& get() {
        static LogCapture* sink = [] {
            auto* s = new LogCapture();
            log::set_sink(*s);
            log::set_max_level(log::LevelFilter::Info);
            return s;
        }();
        return *sink;
    }
    // Every level and target is accepted here; only the max level set in get() filters records.
    bool enabled(log::Level, std::string_view) const override { return true; }
    // Each record becomes one "LEVEL target message" line, which is the exact form checked in the
    // test with the failing frame. The lock keeps this from interleaving with take().
    void log(const log::Record& r) override {
        std::lock_guard lock(mutex_);
        lines_ += std::string(log::level_name(r.level)) + " " + std::string(r.target) + " " +
                  std::string(r.message) + "\n";
    }
    void flush() override {}
    // Returns everything gathered so far and leaves the buffer empty. A call before a scan
    // discards earlier output, so a call after it returns only that scan's records.
    std::string take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::string lines_;
};

// Each test gets a fresh Scratch dir, with TMPDIR pointed at its tmp folder. The scan makes its
// work directory there, so temp_is_empty() shows whether the scan removed it.
class Scan : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
        std::filesystem::create_directories(dir.file("tmp"));
    }
    bool temp_is_empty() const { return std::filesystem::is_empty(dir.file("tmp")); }
    velquin::testing::EnvGuard env{"TMPDIR"};
    Scratch dir;
};

// Only the second and third lines are sensitive, so the heading line must produce no region.
TEST_F(Scan, EmailAndCardNumberInAThreeSecondVideo) {
    const std::string video = dir.file("screen.mp4");
    render(dir, video, 1280, 720, 3,
           {{"Quarterly report for the team", 100, 60},
            {"Contact: jane.doe@example.com", 100, 250},
            {"Card 4111 1111 1111 1111", 100, 500}});
    // Duration is 3000 ms, so frames are sampled at 0, 1000 and 2000. Their boxes merge, and the
    // region ends at 2000 + 1000 = 3000.
    auto r = detect(ffmpeg_path(), video, 3000);
    ASSERT_TRUE(r) << err_str(r.error());
    ASSERT_EQ(r->size(), 2u) << json::to_compact(*r);

    // In recognition order, top to bottom: the e-mail line, then the card.
    const double rows[] = {250.0 / 720, 500.0 / 720};
    for (size_t i = 0; i < 2; ++i) {
        const BlurRegion& g = (*r)[i];
        SCOPED_TRACE(json::to_compact(g));
        // Ids are numbered from 0 in the order regions are made.
        EXPECT_EQ(g.id, "blur-" + std::to_string(i));
        EXPECT_EQ(g.start_ms, 0u);
        EXPECT_EQ(g.end_ms, 3000u);
        // The box surrounds the drawn text (36 px high, from x = 100) with
        // its padding, and nothing of the other lines.
        EXPECT_LE(g.x, 100.0 / 1280);
        // The padding adds less than 40 px to the left of x = 100.
        EXPECT_GT(g.x, 60.0 / 1280);
        EXPECT_LE(g.y, rows[i]);
        // The box reaches at least 26 px below the text's top, so it covers the glyphs and not
        // just a sliver.
        EXPECT_GE(g.y + g.h, rows[i] + 26.0 / 720);
        EXPECT_LT(g.h, 80.0 / 720);
        EXPECT_GT(g.w, 300.0 / 1280);
        // The right edge stays left of 1024 px.
        EXPECT_LT(g.x + g.w, 0.8);
    }
    // The sampled frames and their work directory are gone after a successful scan.
    EXPECT_TRUE(temp_is_empty());
}

// Wraps the real recogniser to watch the frames as the scan hands them over.
class Watching : public TextRecognizer {
public:
    // What the scan handed over, kept by the test: the recogniser itself
    // goes when the scan ends.
    struct Seen {
        std::vector<std::string> paths;
        std::vector<int> widths, heights;  // of the PNG images
    };
    // fail_at is the 1-based number of the call that fails. With 0 no call fails, because the
    // count is already 1 at the first check.
    Watching(std::unique_ptr<TextRecognizer> inner, Seen& seen, int fail_at)
        : inner_(std::move(inner)), seen_(seen), fail_at_(fail_at) {}
    // Each call first checks that the previous frame file no longer exists. This means the scan
    // deletes a frame before handing over the next one.
    Result<std::vector<OcrLine>> recognize_file(const std::string& path) override {
        // The frame before this one is already gone.
        if (!seen_.paths.empty()) {
            EXPECT_FALSE(std::filesystem::exists(seen_.paths.back())) << seen_.paths.back();
        }
        seen_.paths.push_back(path);
        // A PNG keeps its width and height as big-endian 32-bit values at bytes 16 and 20. be16
        // reads the low two bytes, at 18 and 22, which is enough for these sizes. A file too short
        // for them gives 0.
        std::string png = read_text(path);
        auto be16 = [&](size_t at) {
            return png.size() > at + 1 ? (static_cast<uint8_t>(png[at]) << 8 | static_cast<uint8_t>(png[at + 1])) : 0;
        };
        seen_.widths.push_back(be16(18));
        seen_.heights.push_back(be16(22));
        // The path and size are recorded before the simulated failure, so a failing frame still
        // counts in seen.
        if (static_cast<int>(seen_.paths.size()) == fail_at_) return fail("simulated failure");
        return inner_->recognize_file(path);
    }

private:
    std::unique_ptr<TextRecognizer> inner_;
    // The test owns this Seen, so what was recorded survives the recogniser being destroyed when
    // the scan ends.
    Seen& seen_;
    int fail_at_;
};

// With 2600 ms, frames are taken at 0, 1000 and 2000, and the second call (the 1000 ms frame)
// fails. The region still runs from 0 to min(2000 + 1000, 2600) = 2600.
TEST_F(Scan, FramesGoOneByOneAndAFailedFrameOnlyWarns) {
    const std::string video = dir.file("screen.mp4");
    render(dir, video, 640, 360, 3, {{"ops@example.org", 40, 150}});
    Watching::Seen seen;
    // VQ_TRY returns the error from make_text_recognizer early; otherwise the real recogniser is
    // wrapped to fail on call 2.
    auto factory = [&]() -> Result<std::unique_ptr<TextRecognizer>> {
        auto inner = VQ_TRY(make_text_recognizer());
        return std::unique_ptr<TextRecognizer>(std::make_unique<Watching>(std::move(inner), seen, 2));
    };
    LogCapture::get().take();
    auto r = detect(ffmpeg_path(), video, 2600, factory);
    std::string log = LogCapture::get().take();
    ASSERT_TRUE(r) << err_str(r.error());
    ASSERT_EQ(seen.paths.size(), 3u);
    for (size_t k = 0; k < seen.paths.size(); ++k) {
        EXPECT_EQ(std::filesystem::path(seen.paths[k]).filename().string(),
                  "frame_00000" + std::to_string(k + 1) + ".png");
        // The work directory name carries this process id followed by a further part.
        EXPECT_NE(seen.paths[k].find("/screenrec-ocr-" + std::to_string(::getpid()) + "-"), std::string::npos);
    }
    EXPECT_EQ(log, "WARN velquin_lib::ocr::detect OCR failed for frame at 1000ms: simulated failure\n");
    // Frames 0 and 2000 still give the region; a box at 2000 is within
    // reach of the one at 0.
    ASSERT_EQ(r->size(), 1u) << json::to_compact(*r);
    EXPECT_EQ((*r)[0].start_ms, 0u);
    EXPECT_EQ((*r)[0].end_ms, 2600u);
    EXPECT_TRUE(temp_is_empty());
    // At 640x360 the frame reaches the recogniser at its native size.
    EXPECT_EQ(seen.widths[0], 640);
    EXPECT_EQ(seen.heights[0], 360);
}

TEST_F(Scan, WideFramesAreScaledDown) {
    const std::string video = dir.file("wide.mp4");
    // "nothing to see" is not sensitive, so the result is empty. The 1-second scan samples one
    // frame.
    render(dir, video, 3000, 200, 1, {{"nothing to see", 100, 80}});
    Watching::Seen seen;
    auto factory = [&]() -> Result<std::unique_ptr<TextRecognizer>> {
        return std::unique_ptr<TextRecognizer>(
            std::make_unique<Watching>(VQ_TRY(make_text_recognizer()), seen, 0));
    };
    auto r = detect(ffmpeg_path(), video, 1000, factory);
    ASSERT_TRUE(r) << err_str(r.error());
    EXPECT_TRUE(r->empty());
    ASSERT_EQ(seen.widths.size(), 1u);
    EXPECT_EQ(seen.widths[0], 2560);
    EXPECT_EQ(seen.heights[0], 170);  // 200 * 2560 / 3000, made even
}

// A real file whose name begins with "http:" is still scanned and finds the e-mail.
TEST_F(Scan, PathsFfmpegWouldReadAsAProtocol) {
    const std::string video = dir.file("http:screen.mp4");
    render(dir, dir.file("plain.mp4"), 640, 360, 1, {{"ops@example.org", 40, 150}});
    std::filesystem::rename(dir.file("plain.mp4"), video);
    auto r = detect(ffmpeg_path(), video, 1000);
    ASSERT_TRUE(r) << err_str(r.error());
    EXPECT_EQ(r->size(), 1u);

    // A URL, a lavfi input, a directory, a missing file and an empty string all give the same
    // error.
    for (std::string p : {std::string("http://127.0.0.1:9/a.mp4"), std::string("lavfi:testsrc"),
                          dir.path(), dir.file("missing.mp4"), std::string()}) {
        auto e = detect(ffmpeg_path(), p, 1000);
        ASSERT_FALSE(e) << p;
        EXPECT_EQ(err_str(e.error()), "recording file not found") << p;
    }
}

TEST_F(Scan, Failures) {
    // Audio only: ffmpeg cannot make frames.
    const std::string audio = dir.file("audio.m4a");
    // An audio-only file has no video stream to take frames from.
    make_media("-f lavfi -i sine=d=1 -c:a aac", audio);
    auto r = detect(ffmpeg_path(), audio, 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "could not extract frames for the OCR scan");
    EXPECT_TRUE(temp_is_empty());

    // An ffmpeg that succeeds without writing a frame.
    const std::string video = dir.file("v.mp4");
    render(dir, video, 320, 240, 1, {});
    // This script exits 0 without writing any frame, which is reported separately from a failed
    // ffmpeg run.
    write_script(dir.file("ffmpeg-silent"), "exit 0\n");
    r = detect(dir.file("ffmpeg-silent"), video, 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "no frames could be sampled from the recording");

    // The operating system's message is appended when the ffmpeg binary does not exist.
    r = detect(dir.file("no-ffmpeg"), video, 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "running ffmpeg frame sampling: No such file or directory (os error 2)");

    // An error from the recogniser factory is prefixed with "starting text recognition".
    auto broken = []() -> Result<std::unique_ptr<TextRecognizer>> { return fail("no language data"); };
    r = detect(ffmpeg_path(), video, 1000, broken);
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "starting text recognition: no language data");

    ::setenv("TMPDIR", dir.file("no/such/folder").c_str(), 1);
    // TMPDIR points at a missing folder, so creating the work directory fails. TMPDIR is then set
    // back so the final check looks at the real temp folder.
    r = detect(ffmpeg_path(), video, 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "creating OCR work dir: No such file or directory (os error 2)");
    ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
    EXPECT_TRUE(temp_is_empty());
}

// Both scans run in one process and share its pid. The work directories must therefore differ by
// more than the pid, and both must be removed.
TEST_F(Scan, TwoScansAtOnce) {
    const std::string video = dir.file("screen.mp4");
    render(dir, video, 640, 360, 2, {{"ops@example.org", 40, 150}});
    // Starting both results as failures means that a thread which never assigns its result makes
    // the assertion fail.
    Result<std::vector<BlurRegion>> a = fail("not run"), b = fail("not run");
    std::thread ta([&] { a = detect(ffmpeg_path(), video, 2000); });
    std::thread tb([&] { b = detect(ffmpeg_path(), video, 2000); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(json::to_compact(*a), json::to_compact(*b));
    EXPECT_EQ(a->size(), 1u);
    EXPECT_TRUE(temp_is_empty());
}

// This calls the recogniser on one 800x400 PNG, outside any scan. The line's box comes back
// normalised by the image size, with y measured from the top.
TEST(Recognizer, LinesWithTopLeftBoxes) {
    Scratch dir;
    const std::string png = dir.file("frame.png");
    std::string tf = dir.file("t.txt");
    write_text(tf, "hello world");
    make_media(std::string("-f lavfi -i color=c=white:s=800x400 -frames:v 1 -vf drawtext=fontfile=") + kFont +
                   ":textfile=" + tf + ":fontcolor=black:fontsize=40:x=200:y=300",
               png);
    auto rec = make_text_recognizer();
    ASSERT_TRUE(rec) << err_str(rec.error());
    auto lines = (*rec)->recognize_file(png);
    ASSERT_TRUE(lines) << err_str(lines.error());
    ASSERT_EQ(lines->size(), 1u);
    const OcrLine& l = (*lines)[0];
    EXPECT_EQ(l.text, "hello world");
    EXPECT_NEAR(l.x, 200.0 / 800, 0.02);
    EXPECT_NEAR(l.y, 300.0 / 400, 0.04);  // measured from the top
    EXPECT_GT(l.h, 20.0 / 400);
    EXPECT_LT(l.h, 60.0 / 400);

    auto missing = (*rec)->recognize_file(dir.file("none.png"));
    ASSERT_FALSE(missing);
    // The error for a missing file names the path.
    EXPECT_EQ(err_str(missing.error()), "image not found: " + dir.file("none.png"));
    write_text(dir.file("bad.png"), "not an image");
    auto bad = (*rec)->recognize_file(dir.file("bad.png"));
    ASSERT_FALSE(bad);
    // The recogniser is still usable after a failure.
    auto again = (*rec)->recognize_file(png);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 1u);
}

}  // namespace
}  // namespace velquin::ocr
