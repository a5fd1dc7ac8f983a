// An export that runs out of room says so in the recorder's plain words,
// naming the file it could not write, instead of passing on ffmpeg's lines:
// real exports with the real ffmpeg under a file-size limit, and the words
// of a full disk or a spent quota met in the program's own writes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "../encode/support.hpp"
#include "export/export.hpp"
#include "export/failure.hpp"

namespace velquin::exporter {
namespace {

namespace fs = std::filesystem;
using encode::test::FileSizeLimit;
using encode::test::make_media;
using encode::test::real_ffmpeg;
using encode::test::TempDir;
using encode::test::Watchdog;

TEST(ExportFailure, AnOutputOverTheFileSizeLimitReadsAsAFullDiskNamingTheFile) {
    TempDir dir;
    const std::string source = dir / "recording.mp4";
    // This is a 2-second 320x240 H.264 source, large enough that each export format passes the 8
    // KiB limit below.
    make_media({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                source});
    const std::string ffmpeg = real_ffmpeg();
    const ExportFormat formats[] = {ExportFormat::Mp4, ExportFormat::Webm, ExportFormat::Gif};
    for (ExportFormat format : formats) {
        const std::string ext = format == ExportFormat::Mp4 ? "mp4" : format == ExportFormat::Webm ? "webm" : "gif";
        SCOPED_TRACE(ext);
        Project project;
        project.recording.video_path = source;
        // No file is written at this path, so the export runs without a cursor.
        project.recording.cursor_data_path = dir / "cursor.json";  // none: exported without a cursor
        project.recording.width = 320;
        project.recording.height = 240;
        project.recording.fps = 30;
        project.recording.duration_ms = 2000;
        project.trim_end_ms = 2000;
        project.style.background.kind = BackgroundStyle::Solid{"#202830"};
        project.export_settings.resolution = ResolutionPreset::Source;
        project.export_settings.format = format;
        project.export_settings.encoder = ExportEncoder::Software;
        const std::string output = dir / ("out." + ext);

        std::vector<ExportProgress> reports;
        auto running = std::make_shared<std::atomic<bool>>(true);
        {
            Watchdog watchdog(120, "an export under a file-size limit");
            // Under the 8 KiB limit, writes past it fail with EFBIG, os error 27. The scope ends
            // before the checks, so the limit and the watchdog are lifted by then.
            FileSizeLimit limit(8 * 1024);
            // Progress reports are collected, the cancel flag stays false, and running is shared
            // so the test can see it cleared.
            run(ExportJob{[&](const ExportProgress& p) { reports.push_back(p); }, ffmpeg,
                          ExportRequest{project, output}, std::make_shared<std::atomic<bool>>(false), running});
        }
        ASSERT_FALSE(reports.empty());
        const ExportProgress& last = reports.back();
        EXPECT_EQ(last.phase, Phase::Error);
        // The full-disk wording names the output path and keeps the system error in parentheses.
        EXPECT_EQ(last.message.value_or("<none>"),
                  "not enough disk space to export " + output + ": the disk is full (File too large (os error 27))");
        // The failed export must still clear running.
        EXPECT_FALSE(running->load());
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        // Only the source is left in the folder, so the partial output and any finishing file are
        // removed after the failure.
        EXPECT_EQ(left, (std::vector<std::string>{"recording.mp4"})) << "neither the output nor its finishing file stays";
    }
}

TEST(ExportFailure, OnlyAnErrorThatFoundNoRoomChangesItsWords) {
    const std::string out = "/videos/demo.mp4";
    const std::string full = "not enough disk space to export " + out + ": the disk is full (";
    struct Case {
        const char* name;
        Error error;
        std::string want;
    };
    // ENOSPC and EDQUOT take the full-disk wording whatever their context. Any other system error,
    // or none at all, keeps its own text and context chain.
    const Case cases[] = {
        {"our own write, no space", Error::os(ENOSPC).context("moving the finished export to " + out),
         full + "No space left on device (os error 28))"},
        {"ffmpeg's words, quota spent",
         Error("ffmpeg encode failed (exit status: 1): Disk quota exceeded").set_os_error(EDQUOT).context("finishing encode"),
         full + "Disk quota exceeded (os error 122))"},
        {"another system error", Error::os(EACCES).context("starting encoder"),
         "starting encoder: Permission denied (os error 13)"},
        {"no system error", Error("decoder produced no frames"), "decoder produced no frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same output path is passed in each case, so only the error decides the wording.
        EXPECT_EQ(failure_text(c.error, out), c.want);
    }
}

}  // namespace
}  // namespace velquin::exporter
