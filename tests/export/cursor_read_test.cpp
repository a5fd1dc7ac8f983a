// The export's read of the cursor track: a cancel stops it, so that a cancel
// during the read of a track of hundreds of MB is not kept waiting for the
// rest of the file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "export/export.hpp"

namespace velquin::exporter {
namespace {

namespace fs = std::filesystem;

struct Tmp {
    fs::path dir;
    Tmp() {
        char tmpl[] = "/tmp/velquin-cursor-read.XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~Tmp() { fs::remove_all(dir); }
};

// A track of `samples` pointer samples in the file's own form.
void write_track(const fs::path& path, size_t samples) {
    std::ofstream out(path, std::ios::binary);
    out << R"({"samples":[)";
    for (size_t i = 0; i < samples; ++i) out << (i ? "," : "") << R"({"tMs":)" << i << R"(,"x":0.25,"y":0.75})";
    out << R"(],"clicks":[]})";
}

// The small track is parsed where it is read, the large one (over 8 MiB) on
// a thread of its own: both are read whole without a cancel and not at all
// once the cancel is set.
TEST(ExportCursorRead, ACancelStopsTheReadOfTheTrack) {
    Tmp tmp;
    for (const size_t samples : {size_t{3}, size_t{300000}}) {
        SCOPED_TRACE(samples);
        const fs::path track = tmp.dir / ("cursor-" + std::to_string(samples) + ".json");
        write_track(track, samples);
        if (samples > 3) {
            ASSERT_GT(fs::file_size(track), size_t{8} << 20);
        }
        Project p;
        p.cursor.enabled = true;  // the export draws the pointer: it needs the track
        p.recording.cursor_data_path = track.string();

        const SharedFlag cancel = std::make_shared<std::atomic<bool>>(false);
        const CursorRecording whole = read_cursor(p, cancel);
        ASSERT_EQ(whole.samples.size(), samples);
        EXPECT_EQ(whole.samples.back().t_ms, samples - 1);

        cancel->store(true);
        EXPECT_TRUE(read_cursor(p, cancel).samples.empty()) << "the read went on after the cancel";
    }
}

}  // namespace
}  // namespace velquin::exporter
