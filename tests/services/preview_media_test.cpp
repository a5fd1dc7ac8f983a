#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/media.hpp"
#include "encode/ffmpeg.hpp"
#include "encode/process.hpp"
#include "services/preview_media.hpp"
#include "support.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using test::Harness;

std::string ffmpeg() { return encode::locate_ffmpeg().value_or("ffmpeg"); }

// A short H.264 recording, with a sound track when asked; `tone` changes the
// sound so that two files of one name differ.
void make_recording(const fs::path& out, bool sound, int tone = 440) {
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=160x120:rate=30:duration=1"};
    if (sound) {
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(tone) + ":duration=1",
                                 "-c:a", "aac"});
    }
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-shortest", out.string()});
    auto child = encode::Child::spawn(ffmpeg(), args, {.in = encode::Stdio::Null, .err = encode::Stdio::Drained});
    ASSERT_TRUE(child.has_value());
    ASSERT_TRUE(encode::wait_checked(std::move(*child), "test clip").has_value());
}

// The kinds of stream ffmpeg finds in a file: "v", "a", "va".
std::string streams(const fs::path& file) {
    auto child = encode::Child::spawn(ffmpeg(), {"-hide_banner", "-i", file.string()},
                                      {.in = encode::Stdio::Null, .err = encode::Stdio::Pipe});
    if (!child) return "<spawn failed>";
    std::string text;
    {
        encode::UniqueFd err = child->take_stderr();
        char buf[4096];
        for (ssize_t n; (n = ::read(err.get(), buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    }
    (void)child->wait();
    std::string kinds;
    if (text.find(": Video: ") != std::string::npos) kinds += "v";
    if (encode::parse_has_audio(text)) kinds += "a";
    return kinds;
}

TEST(PreviewMedia, ARecordingIsSplitIntoItsPictureAndItsSoundOnceForEachVersion) {
    test::TempDir tmp("preview-split");
    const fs::path rec = tmp.path() / "rec" / "recording.mp4";
    const fs::path cache = tmp.path() / "cache";
    fs::create_directories(rec.parent_path());
    make_recording(rec, true);
    const std::string before = test::fs_read(rec);

    auto first = services::split_for_preview(ffmpeg(), rec.string(), cache.string());
    ASSERT_TRUE(first.has_value()) << err_str(first.error());
    ASSERT_TRUE(first->sound_path.has_value());
    EXPECT_EQ(fs::path(first->picture_path).parent_path(), cache);
    EXPECT_EQ(streams(first->picture_path), "v") << "the picture carries no sound, so no sound clock drives it";
    EXPECT_EQ(streams(*first->sound_path), "a");
    EXPECT_EQ(test::fs_read(rec), before) << "the recording itself is untouched";

    // Asked again, the copies are reused as they are.
    struct stat st {};
    ASSERT_EQ(::stat(first->picture_path.c_str(), &st), 0);
    const ino_t inode = st.st_ino;
    auto again = services::split_for_preview(ffmpeg(), rec.string(), cache.string());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *first);
    ASSERT_EQ(::stat(again->picture_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode) << "not written anew";

    // A recording that changes (a new take under the same name) gets copies of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    make_recording(rec, true, 880);
    auto changed = services::split_for_preview(ffmpeg(), rec.string(), cache.string());
    ASSERT_TRUE(changed.has_value());
    EXPECT_NE(changed->picture_path, first->picture_path);

    // No work files are left behind.
    for (const auto& entry : fs::directory_iterator(cache)) {
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    }
}

TEST(PreviewMedia, ARecordingWithoutSoundHasNoSoundFileAndTheCacheKeepsTheNewestRecordings) {
    test::TempDir tmp("preview-silent");
    const fs::path cache = tmp.path() / "cache";
    std::vector<PreviewMedia> splits;
    const auto now = fs::file_time_type::clock::now();
    auto split_new = [&](size_t i) {
        const fs::path rec = tmp.path() / ("rec-" + std::to_string(i) + ".mp4");
        make_recording(rec, false);
        auto split = services::split_for_preview(ffmpeg(), rec.string(), cache.string());
        ASSERT_TRUE(split.has_value()) << err_str(split.error());
        EXPECT_FALSE(split->sound_path.has_value());
        EXPECT_EQ(streams(split->picture_path), "v");
        splits.push_back(*split);
        // Distinct times of last use, oldest first, whatever the file system's clock grain.
        fs::last_write_time(split->picture_path, now - std::chrono::hours(100 - static_cast<int>(i)));
    };
    for (size_t i = 0; i < services::kPreviewCacheKeep; ++i) split_new(i);
    // The oldest is opened again: its copies are used as they are, and it is now the newest.
    auto reused = services::split_for_preview(ffmpeg(), (tmp.path() / "rec-0.mp4").string(), cache.string());
    ASSERT_TRUE(reused.has_value());
    EXPECT_EQ(*reused, splits[0]);
    split_new(services::kPreviewCacheKeep);
    split_new(services::kPreviewCacheKeep + 1);
    EXPECT_TRUE(fs::exists(splits[0].picture_path));
    EXPECT_FALSE(fs::exists(splits[1].picture_path)) << "the two used least recently make way";
    EXPECT_FALSE(fs::exists(splits[2].picture_path));
    EXPECT_TRUE(fs::exists(splits[3].picture_path));
    EXPECT_TRUE(fs::exists(splits.back().picture_path));
    size_t marks = 0;
    for (const auto& entry : fs::directory_iterator(cache)) marks += entry.path().extension() == ".nosound";
    EXPECT_EQ(marks, services::kPreviewCacheKeep) << "a pruned recording's mark goes with its picture";
}

TEST(PreviewMedia, TheCommandSplitsOnlyMediaThePageMayBeServedAndGrantsTheCopies) {
    test::ScopedHome home("preview-command");
    Harness h;
    const fs::path rec = home.recordings() / "rec-1" / "recording.mp4";
    fs::create_directories(rec.parent_path());
    make_recording(rec, true);

    commands::Answer refused = h.call("preview_media", "path", rec.string());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "the recording " + rec.string() + " is not one the program has opened");
    EXPECT_FALSE(fs::exists(home.data_dir() / "preview-media")) << "nothing was copied";
    commands::Answer missing = h.call("preview_media", "path", (home.root() / "nothing.mp4").string());
    EXPECT_FALSE(missing.ok);

    commands::grant_media(h.app, rec.string());
    commands::Answer a = h.call("preview_media", "path", rec.string());
    ASSERT_TRUE(a.ok) << a.text;
    auto value = json::parse(a.text);
    ASSERT_TRUE(value.has_value());
    const json::Object& fields = *value->as_object();
    const std::string picture = *fields.at("picturePath").as_string();
    const std::string sound = *fields.at("soundPath").as_string();
    EXPECT_EQ(fs::path(picture).parent_path(), home.data_dir() / "preview-media");
    EXPECT_TRUE(h.app.media_grants->allows(picture));
    EXPECT_TRUE(h.app.media_grants->allows(sound));
}

TEST(PreviewMedia, DeletingARecordingRemovesItsCopiesAndNoOthers) {
    test::ScopedHome home("preview-delete");
    Harness h;
    const fs::path cache = home.data_dir() / "preview-media";
    // With and without a sound track: the copies, and the mark of no sound.
    struct Take {
        std::string name;
        bool sound;
        std::vector<fs::path> copies;
    };
    std::vector<Take> takes = {{"rec-1", true, {}}, {"rec-2", false, {}}, {"rec-3", true, {}}};
    for (auto& take : takes) {
        const fs::path rec = home.recordings() / take.name / "recording.mp4";
        fs::create_directories(rec.parent_path());
        make_recording(rec, take.sound);
        commands::grant_media(h.app, rec.string());
        commands::Answer a = h.call("preview_media", "path", rec.string());
        ASSERT_TRUE(a.ok) << a.text;
        for (const auto& entry : fs::directory_iterator(cache)) {
            bool known = false;
            for (const auto& t : takes) known |= std::find(t.copies.begin(), t.copies.end(), entry.path()) != t.copies.end();
            if (!known) take.copies.push_back(entry.path());
        }
        ASSERT_EQ(take.copies.size(), 2u) << take.name << ": a picture and a sound or its absence";
    }

    for (size_t gone : {1u, 0u}) {
        commands::Answer a = h.call("delete_recording_asset", "dir", (home.recordings() / takes[gone].name).string());
        ASSERT_TRUE(a.ok) << a.text;
        for (size_t i = 0; i < takes.size(); ++i) {
            const bool deleted = i == 1 || i == gone;
            for (const auto& copy : takes[i].copies) EXPECT_EQ(fs::exists(copy), !deleted) << copy;
        }
    }
}

}  // namespace
}  // namespace velquin
