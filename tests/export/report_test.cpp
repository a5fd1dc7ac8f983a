// The export thread's reports reach whoever started it through the job's
// callback alone (no shell): an export refused before anything starts ends
// with exactly one final report, and the export slot is free again.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/export.hpp"

namespace velquin::exporter {
namespace {

TEST(ExportReports, ARefusedExportEndsWithOneFinalReportAndFreesTheSlot) {
    const std::string missing = "/nonexistent-velquin-test/recording.mp4";
    struct Case {
        const char* name;
        bool cancelled;
        ExportProgress last;
    };
    const Case cases[] = {
        {"error", false, ExportProgress{Phase::Error, 0, 0, "recording file not found: " + missing}},
        {"cancel", true, ExportProgress{Phase::Cancelled, 0, 0, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ExportProgress> reports;
        Project project;
        project.recording.video_path = missing;
        auto cancel = std::make_shared<std::atomic<bool>>(c.cancelled);
        auto running = std::make_shared<std::atomic<bool>>(true);
        run(ExportJob{[&](const ExportProgress& p) { reports.push_back(p); }, "/usr/bin/ffmpeg",
                      ExportRequest{project, "/nonexistent-velquin-test/out.mp4"}, cancel, running});
        EXPECT_EQ(reports, std::vector<ExportProgress>{c.last});
        EXPECT_FALSE(running->load());
    }
}

}  // namespace
}  // namespace velquin::exporter
