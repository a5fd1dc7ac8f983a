/*
 * Tests `services::dir_size` and the "list_recording_assets" and "delete_recording_asset"
 * commands, each inside its own temp folder or scoped home. The size tests build trees with links
 * and check that links add only their own size. The listing test plants qualifying and
 * non-qualifying entries, stamps folder times, and compares the exact JSON. The delete test checks
 * refusals outside the recordings folder, error texts, and that links inside a deleted recording
 * go without their targets.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "services/recording_sizes.hpp"
#include "support.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using commands::Answer;

// Adds `remove`, which sends the folder as the "dir" field.
struct Harness : test::Harness {
    Answer remove(const fs::path& dir) { return call("delete_recording_asset", "dir", dir.string()); }
};

void set_mtime(const fs::path& p, time_t secs, long nanos) {
    // Sets access and modification time to the same value; AT_SYMLINK_NOFOLLOW stamps a link
    // itself, so "linked" sorts by the link's own time.
    struct timespec times[2] = {{secs, nanos}, {secs, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(DirSize, AddsTheFilesAndNeverFollowsLinks) {
    test::TempDir tmp("dir-size");
    test::write_bytes(tmp.path() / "rec" / "a", std::string(10, 'a'));
    test::write_bytes(tmp.path() / "rec" / "b", std::string(20, 'b'));
    fs::create_directories(tmp.path() / "rec" / "empty");
    // 10 + 20 bytes; the empty folder adds nothing.
    EXPECT_EQ(services::dir_size((tmp.path() / "rec").string()), 30u);

    // A link to a big folder outside and a link cycle count only as links.
    test::write_bytes(tmp.path() / "big" / "f", std::string(1000, 'x'));
    fs::create_symlink(tmp.path() / "big", tmp.path() / "rec" / "empty" / "to-big");
    fs::create_symlink(tmp.path() / "rec", tmp.path() / "rec" / "loop");
    // A link's own size is the length of the path it holds.
    uint64_t links = (tmp.path() / "big").string().size() + (tmp.path() / "rec").string().size();
    // Neither big's 1000 bytes nor a walk through the "loop" cycle is counted.
    EXPECT_EQ(services::dir_size((tmp.path() / "rec").string()), 30u + links);
    EXPECT_EQ(services::dir_size((tmp.path() / "nothing").string()), 0u);
    // Both a missing path and a plain file give 0.
    EXPECT_EQ(services::dir_size((tmp.path() / "rec" / "a").string()), 0u) << "a file is no folder";
}

TEST(RecordingsLibrary, ListsFinishedRecordingsNewestFirst) {
    test::ScopedHome home("library-list");
    Harness h;
    EXPECT_EQ(h.call("list_recording_assets", "{}").text, "[]") << "no recordings folder yet";
    // Listing with no recordings folder answers "[]" and leaves the folder uncreated.
    EXPECT_FALSE(fs::exists(home.recordings())) << "the listing creates nothing";

    const fs::path r = home.recordings();
    test::write_bytes(r / "rec-100" / "recording.mp4", std::string(100, 'v'));
    test::write_bytes(r / "rec-100" / "cursor.json", std::string(5, 'c'));
    test::write_bytes(r / "any name" / "recording.mp4", std::string(7, 'v'));
    test::write_bytes(r / "rec-300" / "recording.mp4", "");
    // Excluded: a folder without recording.mp4, a recording.mp4 that is a folder, and a loose
    // file.
    test::write_bytes(r / "in-progress" / "video.tmp", "x");       // no recording.mp4
    fs::create_directories(r / "odd" / "recording.mp4");            // a folder, not a file
    test::write_bytes(r / "loose.mp4", "x");                        // not a folder
    test::write_bytes(home.root() / "elsewhere" / "recording.mp4", "xyz");
    fs::create_directory_symlink(home.root() / "elsewhere", r / "linked");  // a link to a folder counts
    set_mtime(r / "rec-100", 1000, 999999999);
    set_mtime(r / "any name", 3000, 0);
    set_mtime(r / "rec-300", 2000, 500000);
    set_mtime(r / "linked", 1500, 0);

    Answer a = h.call("list_recording_assets", "{}");
    ASSERT_TRUE(a.ok) << a.text;
    auto rec = [&](const std::string& name, uint64_t size, uint64_t ms) {
        return R"({"dir":")" + (r / name).string() + R"(","videoPath":")" + (r / name / "recording.mp4").string() +
               R"(","sizeBytes":)" + std::to_string(size) + R"(,"modifiedMs":)" + std::to_string(ms) +
               R"(,"durationMs":null})";
    };
    // Sorted by modification time, newest first. modifiedMs is seconds × 1000 plus whole
    // milliseconds of the nanoseconds: 1000 s + 999999999 ns gives 1000999, and 500000 ns
    // truncates to 0. rec-100 reports 105, the size of all its files. The link reports the 3 bytes
    // of the folder it leads to.
    EXPECT_EQ(a.text, "[" + rec("any name", 7, 3000000) + "," + rec("rec-300", 0, 2000000) + "," +
                          rec("linked", 3, 1500000) + "," + rec("rec-100", 105, 1000999) + "]");
}

TEST(RecordingsLibrary, DeletesOnlyFoldersInsideTheRecordingsFolder) {
    test::ScopedHome home("library-delete");
    Harness h;
    const fs::path r = home.recordings();
    Answer a = h.remove(r / "rec-1");
    // Before the recordings folder exists, the error names it.
    EXPECT_EQ(a.text, "recordings folder does not exist: No such file or directory (os error 2)");

    test::write_bytes(r / "rec-1" / "recording.mp4", "v");
    test::write_bytes(r / "rec-2" / "recording.mp4", "v");
    test::write_bytes(home.data_dir() / "recordings2" / "rec-9" / "recording.mp4", "v");
    test::write_bytes(home.root() / "keep.txt", "keep");
    const std::string refused = "refusing to delete outside the recordings folder";
    // Refused: the recordings folder in three spellings, its parent, a sibling sharing its prefix,
    // a recording there, and two ".." escapes out.
    for (const fs::path& p : {r, r / ".", r / "rec-1" / "..", home.data_dir(), home.data_dir() / "recordings2",
                              home.data_dir() / "recordings2" / "rec-9", r / ".." / "recordings2" / "rec-9",
                              r / "rec-1" / ".." / ".." / "recordings2"}) {
        a = h.remove(p);
        EXPECT_FALSE(a.ok) << p;
        EXPECT_EQ(a.text, refused) << p;
    }
    EXPECT_TRUE(fs::exists(home.data_dir() / "recordings2" / "rec-9" / "recording.mp4"));
    EXPECT_TRUE(fs::exists(r / "rec-1" / "recording.mp4"));

    a = h.remove(r / "rec-404");
    EXPECT_EQ(a.text, "recording not found: No such file or directory (os error 2)");
    a = h.call("delete_recording_asset", test::json_request(R"({"dir":")" + (r / "rec-1").string() +
                                                            R"(\u0000/../../recordings2"})"));
    EXPECT_EQ(a.text, "recording not found: file name contained an unexpected NUL byte");
    // A file inside a recording is not deleted; the error comes from treating it as a folder.
    a = h.remove(r / "rec-1" / "recording.mp4");
    EXPECT_EQ(a.text, "deleting recording: Not a directory (os error 20)");
    EXPECT_TRUE(fs::exists(r / "rec-1" / "recording.mp4"));

    // Links inside go as links; their targets stay. A link to a recording
    // deletes the recording it leads to.
    fs::create_symlink(home.root() / "keep.txt", r / "rec-1" / "keep-link");
    fs::create_directories(r / "rec-1" / "deep" / "deeper");
    fs::create_directory_symlink(home.root(), r / "rec-1" / "deep" / "deeper" / "root-link");
    // Deleting rec-1 removes both links but leaves their targets, so the home root and keep.txt
    // survive.
    a = h.remove(r / "rec-1");
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "null");
    EXPECT_FALSE(fs::exists(r / "rec-1"));
    EXPECT_EQ(test::fs_read(home.root() / "keep.txt"), "keep");

    fs::create_directory_symlink(r / "rec-2", home.root() / "shortcut");
    // A link outside recordings that leads into it deletes the recording it points at, not the
    // recordings folder.
    a = h.remove(home.root() / "shortcut");
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_FALSE(fs::exists(r / "rec-2"));
    EXPECT_TRUE(fs::is_directory(r));
}

}  // namespace
}  // namespace velquin
