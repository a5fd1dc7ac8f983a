// Recording folders a crash left behind: finished at the next start-up as a
// stop would have, unless somebody still records into them. The real ffmpeg
// writes the live file and is killed outright, as a crash would leave it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "base/diagnostics.hpp"
#include "encode/encoder.hpp"
#include "recorder/folder.hpp"
#include "recorder/recorder.hpp"
#include "support.hpp"
#include "types/cursor_data.hpp"

namespace velquin::recorder {
namespace {

using test::names_in;
using test::number;
using test::probe;
using test::real_ffmpeg;
using test::TempDir;

const bool kLogging = [] {
    diagnostics::init();
    return true;
}();

// A live file of about `frames` frames of 64 x 48 pixels at 30 fps whose
// encoder was killed before it could end the file.
void killed_live_file(const std::string& folder, uint32_t frames) {
    const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto encoder = encode::RawEncoder::start_live(real_ffmpeg(), "bgra", 64, 48, 30,
                                                  encode::VideoCodec{encode::VideoCodec::X264{19, "ultrafast"}},
                                                  folder + "/video_raw.mp4", lock);
    ::close(lock);
    ASSERT_TRUE(encoder.has_value()) << err_str(encoder.error());
    std::vector<uint8_t> frame(64 * 48 * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        // Noise: fragments of a useful size.
        for (size_t b = 0; b < frame.size(); ++b) frame[b] = static_cast<uint8_t>((b * 2654435761u) >> (i % 7 + 8));
        ASSERT_TRUE(encoder->write_frame(frame).has_value());
    }
    // Fragments are written as the frames arrive; the last one is lost.
    const std::string live = folder + "/video_raw.mp4";
    std::error_code ec;
    for (int i = 0; i < 200; ++i) {
        const auto bytes = std::filesystem::file_size(live, ec);
        if (!ec && bytes > 3000) break;
        test::sleep_ms(50);
    }
    ASSERT_EQ(::kill(encoder->pid(), SIGKILL), 0);
}

// A WAV file whose writer died: the header's sizes were never filled in.
void unfinished_wav(const std::string& path, double seconds) {
    encode::test::make_media({"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds), "-ac",
                              "1", "-ar", "48000", "-c:a", "pcm_s16le", path});
    const std::string bytes = encode::test::read_text(path);
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const uint8_t zero[4] = {};
    EXPECT_EQ(::pwrite(fd, zero, 4, 4), 4);                                 // RIFF size
    EXPECT_EQ(::pwrite(fd, zero, 4, static_cast<off_t>(data + 4)), 4);  // data size
    ::close(fd);
}

TEST(InterruptedRecordings, AreFinishedUnlessSomebodyRecordsIntoThem) {
    TempDir dir;
    const std::string root = dir / "recordings";
    const std::string crashed = root + "/rec-100";
    const std::string silent = root + "/rec-101";
    const std::string busy = root + "/rec-102";
    const std::string finished = root + "/rec-103";
    for (const auto& f : {crashed, silent, busy, finished}) std::filesystem::create_directories(f);

    ASSERT_NO_FATAL_FAILURE(killed_live_file(crashed, 90));
    ASSERT_NO_FATAL_FAILURE(unfinished_wav(crashed + "/mic.wav", 2.0));
    ASSERT_NO_FATAL_FAILURE(killed_live_file(silent, 60));
    ASSERT_NO_FATAL_FAILURE(killed_live_file(busy, 30));
    // Crashed between the final rename and the clean-up.
    encode::test::make_media({"-f", "lavfi", "-i", "color=c=red:s=64x48:r=30:d=1", "-c:v", "libx264", finished +
                              "/recording.mp4"});
    std::filesystem::copy_file(finished + "/recording.mp4", finished + "/video_raw.mp4");
    encode::test::write_text(finished + "/cursor.json", R"({"samples":[{"tMs":0,"x":0.5,"y":0.5}],"clicks":[],"keys":[],"scrolls":[],"windows":[]})");

    auto held = FolderClaim::try_lock(busy);
    ASSERT_TRUE(held.has_value());
    const auto done = finish_interrupted(root, real_ffmpeg());
    EXPECT_EQ(std::set<std::string>(done.begin(), done.end()), (std::set<std::string>{crashed, silent, finished}));

    for (const auto& f : {crashed, silent, finished}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(names_in(f), (std::set<std::string>{"recording.mp4", "cursor.json"}));
        EXPECT_EQ(probe(f + "/recording.mp4", "v:0", "stream=codec_name").at("codec_name"), "h264");
        EXPECT_GT(number(probe(f + "/recording.mp4", "v:0", "stream=nb_read_frames", true), "nb_read_frames"), 0);
        EXPECT_TRUE(read_cursor_file(f + "/cursor.json").has_value());
    }
    // The sound of the crashed recording is mixed in, padded to the video.
    EXPECT_EQ(probe(crashed + "/recording.mp4", "a:0", "stream=codec_name").at("codec_name"), "aac");
    EXPECT_TRUE(probe(silent + "/recording.mp4", "a:0", "stream=codec_name").empty());
    // A finished recording keeps its own input track.
    EXPECT_EQ(read_cursor_file(finished + "/cursor.json")->samples.size(), 1u);
    // The folder somebody holds is left as it is.
    EXPECT_EQ(names_in(busy), (std::set<std::string>{"video_raw.mp4"}));

    // Once let go, it is finished too; finished folders are not touched again.
    held.reset();
    EXPECT_EQ(finish_interrupted(root, real_ffmpeg()), (std::vector<std::string>{busy}));
}

// A recording that ended on a full disk: its live file became the recording
// and the sound stayed beside it, with or without the cursor track. The next
// start-up mixes the sound in instead of clearing it away.
TEST(InterruptedRecordings, TheSoundKeptBesideARecordingThatEndedOnAFullDiskIsMixedIn) {
    TempDir dir;
    const std::string root = dir / "recordings";
    const std::string no_cursor = root + "/rec-200";
    const std::string with_cursor = root + "/rec-201";
    for (const auto& f : {no_cursor, with_cursor}) {
        std::filesystem::create_directories(f);
        encode::test::make_media({"-f", "lavfi", "-i", "color=c=red:s=64x48:r=30:d=2", "-c:v", "libx264",
                                  f + "/recording.mp4"});
        ASSERT_TRUE(probe(f + "/recording.mp4", "a:0", "stream=codec_name").empty());
        ASSERT_NO_FATAL_FAILURE(unfinished_wav(f + "/mic.wav", 2.0));
    }
    encode::test::write_text(with_cursor + "/cursor.json", R"({"samples":[],"clicks":[]})");

    const auto done = finish_interrupted(root, real_ffmpeg());
    EXPECT_EQ(std::set<std::string>(done.begin(), done.end()), (std::set<std::string>{no_cursor, with_cursor}));
    for (const auto& f : {no_cursor, with_cursor}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(names_in(f), (std::set<std::string>{"recording.mp4", "cursor.json"}));
        EXPECT_EQ(probe(f + "/recording.mp4", "a:0", "stream=codec_name").at("codec_name"), "aac");
        EXPECT_EQ(probe(f + "/recording.mp4", "v:0", "stream=codec_name").at("codec_name"), "h264");
    }
    // Mixed once: nothing is left to do at the next start.
    EXPECT_TRUE(finish_interrupted(root, real_ffmpeg()).empty());
}

// A mix that cannot be made (here: no ffmpeg that works) keeps the sound
// beside the video for the next start-up.
TEST(InterruptedRecordings, KeptSoundThatCannotBeMixedYetStays) {
    TempDir dir;
    const std::string root = dir / "recordings";
    const std::string f = root + "/rec-300";
    std::filesystem::create_directories(f);
    encode::test::make_media({"-f", "lavfi", "-i", "color=c=red:s=64x48:r=30:d=1", "-c:v", "libx264",
                              f + "/recording.mp4"});
    ASSERT_NO_FATAL_FAILURE(unfinished_wav(f + "/mic.wav", 1.0));
    EXPECT_TRUE(finish_interrupted(root, "/bin/false").empty());
    EXPECT_EQ(names_in(f), (std::set<std::string>{"recording.mp4", "mic.wav"}));
    EXPECT_EQ(finish_interrupted(root, real_ffmpeg()), (std::vector<std::string>{f}));
    EXPECT_EQ(probe(f + "/recording.mp4", "a:0", "stream=codec_name").at("codec_name"), "aac");
}

// A full disk is known by the system error's number wherever the error went
// on its way up, never by its words.
TEST(FullDisk, IsKnownByTheSystemErrorNumber) {
    struct Case {
        const char* name;
        Error error;
        bool full;
    };
    const Case cases[] = {
        {"no space", Error::os(ENOSPC).context("finishing video encode"), true},
        {"quota", Error::os(EDQUOT), true},
        {"file-size limit", Error::os(EFBIG).context("writing cursor data").context("finishing"), true},
        {"broken pipe", Error::os(EPIPE).context("writing frame to ffmpeg"), false},
        {"no permission", Error::os(EACCES), false},
        {"the words alone", Error("writing frame to ffmpeg: No space left on device"), false},
        {"the disk-full text", disk_full_text("/r", Error::os(ENOSPC)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_disk_full(c.error), c.full) << err_str(c.error);
    }
    EXPECT_EQ(err_str(disk_full_text("/r", Error::os(EDQUOT).context("ignored"))),
              "not enough disk space to record in /r: the disk is full (Disk quota exceeded (os error 122))");
}

// The live file cannot be finished for want of room (here a file-size limit
// on the ffmpeg that finishes it): ffmpeg says so in words, and the failure
// is known as a full disk by its number. The live file is large, so the room
// runs out while ffmpeg writes its packets (one that runs out only at the
// trailer, ffmpeg reports and yet exits with 0).
TEST(FullDisk, AFinishWithoutRoomIsKnownAsAFullDisk) {
    TempDir dir;
    const std::string folder = dir / "rec-400";
    std::filesystem::create_directories(folder);
    encode::test::make_media({"-f", "lavfi", "-i", "testsrc=s=640x480:r=30:d=4", "-c:v", "libx264", "-preset",
                              "ultrafast", "-qp", "0", folder + "/video_raw.mp4"});
    ASSERT_GT(std::filesystem::file_size(folder + "/video_raw.mp4"), 512u * 1024);
    Status finished;
    {
        encode::test::FileSizeLimit limit(64 * 1024);
        finished = finish_files(real_ffmpeg(), folder, {}, 1.0);
    }
    ASSERT_FALSE(finished);
    EXPECT_TRUE(is_disk_full(finished.error())) << err_str(finished.error());
    EXPECT_TRUE(err_str(finished.error()).starts_with("finalizing recording file: ffmpeg remux failed ("))
        << err_str(finished.error());
}

}  // namespace
}  // namespace velquin::recorder
