#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <system_error>
#include <thread>

#include "commands/files.hpp"
#include "commands/shutdown.hpp"
#include "encode/process.hpp"
#include "services/camera_frames.hpp"
#include "support.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using commands::Answer;

std::string fixture(const std::string& name) {
    std::ifstream in(fs::path(VELQUIN_FIXTURES) / "camera" / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string kRed = fixture("red-64x48.jpg");
const std::string kBlue = fixture("blue-64x48.jpg");
const std::string kGreen = fixture("green-80x60.jpg");

// Runs a program to its end and gives what it wrote on standard output.
std::string run(const std::string& program, const std::vector<std::string>& args) {
    auto child = encode::Child::spawn(program, args, {.out = encode::Stdio::Pipe, .err = encode::Stdio::Drained});
    if (!child) return "<spawn failed>";
    encode::UniqueFd out = child->take_stdout();
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out.get(), buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    (void)child->wait();
    return text;
}

std::string which(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        if (fs::exists(std::string(dir) + name)) return std::string(dir) + name;
    }
    return name;
}

// One letter per frame of the clip: 'r', 'b', 'g' for the image's main colour.
std::string frame_colours(const fs::path& clip) {
    std::string rgb = run(which("ffmpeg"), {"-v", "error", "-i", clip.string(), "-vf", "scale=1:1", "-f",
                                            "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::string out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const auto r = static_cast<unsigned char>(rgb[i]), g = static_cast<unsigned char>(rgb[i + 1]),
                   b = static_cast<unsigned char>(rgb[i + 2]);
        out += r > g && r > b ? 'r' : b > r && b > g ? 'b' : g > r && g > b ? 'g' : '?';
    }
    return out;
}

std::string probe(const fs::path& clip, const std::string& entries) {
    const std::string out = run(which("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                   entries, "-of", "csv=p=0", clip.string()});
    return std::string(encode::trim_ascii(out));
}

struct Frame {
    const std::string* image;
    std::string at_ms;
    const char* first;
};

struct CameraFrames : ::testing::Test {
    test::ScopedHome home{"camera-frames"};
    test::Harness h;
    fs::path rec;
    void SetUp() override {
        rec = home.recordings() / "rec-7";
        fs::create_directories(rec);
    }
    Answer send(const std::string& body, const std::string& at_ms, const char* first) {
        commands::Request r = test::bytes_request(body);
        r.headers = {{"x-frame-ms", at_ms}};
        if (first) r.headers.emplace_back("x-first", first);
        return h.call("append_camera_frame", std::move(r));
    }
    Answer finish(const fs::path& dir, uint64_t duration_ms) {
        return h.call("finish_camera_frames",
                      R"({"dir":")" + dir.string() + R"(","durationMs":)" + std::to_string(duration_ms) + "}");
    }
    Answer discard() { return h.call("discard_camera_frames", "{}"); }
    fs::path work() const { return home.recordings() / ".camera-frames.mp4"; }
};

TEST(CameraFrameTiming, AFrameStampedAtATimeCoversTheFramesFromTheOneShowingIt) {
    struct Case {
        uint64_t ms;
        uint64_t frames;
    } cases[] = {{0, 1}, {33, 1}, {34, 2}, {66, 2}, {67, 3}, {100, 4}, {999, 30}, {1000, 31}, {3000, 91}};
    for (const auto& c : cases) EXPECT_EQ(services::frames_before(c.ms, 30), c.frames) << c.ms;
}

TEST(CameraFrameTiming, ReadsTheSizeOfJpegImagesAndRefusesOtherBytes) {
    std::string no_end = kRed.substr(0, kRed.size() - 2);
    std::string zero_width = kRed;
    // The frame header of this encoder's baseline image: FF C0, length, precision, height, width.
    const size_t sof = zero_width.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    zero_width[sof + 7] = zero_width[sof + 8] = 0;
    struct Case {
        std::string bytes;
        std::optional<std::pair<uint32_t, uint32_t>> size;
    } cases[] = {
        {kRed, std::pair{64u, 48u}},
        {kGreen, std::pair{80u, 60u}},
        {"", std::nullopt},
        {"\xFF\xD8\xFF\xD9", std::nullopt},
        {"\x89PNG\r\n\x1a\n....\xFF\xD9", std::nullopt},
        {no_end, std::nullopt},
        {zero_width, std::nullopt},
        // A segment length running past the end.
        {std::string("\xFF\xD8\xFF\xE0\x7F\xFF\xFF\xD9", 8), std::nullopt},
        // Image data before any frame header.
        {std::string("\xFF\xD8\xFF\xDA\x00\x02\xFF\xD9", 8), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(services::jpeg_size(c.bytes), c.size) << c.bytes.size();
}

TEST_F(CameraFrames, FramesBecomeAConstantRateClipOfTheMeasuredDuration) {
    // red at 0, blue at 100 ms, a late red inside blue's frame (dropped), a
    // green of another size at 500 ms; the clip lasts one second.
    const Frame frames[] = {{&kRed, "0", "1"},    {&kBlue, "100", "0"}, {&kRed, "110", "0"},
                            {&kGreen, "500", "0"}, {&kGreen, "400", "0"}};
    for (const auto& f : frames) {
        Answer a = send(*f.image, f.at_ms, f.first);
        ASSERT_TRUE(a.ok) << a.text;
        EXPECT_EQ(a.text, "null");
    }
    // The clip records before the recording has a folder.
    EXPECT_TRUE(fs::is_empty(rec));
    Answer a = finish(rec, 1000);
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "\"" + (rec / "camera.mp4").string() + "\"");
    EXPECT_FALSE(fs::exists(work()));

    // Frames 0-2 red (0..99 ms), 3 blue (100 ms, the late red dropped), blue
    // on to 14 (up to 499 ms), green from 15 (500 ms) to 29.
    EXPECT_EQ(frame_colours(rec / "camera.mp4"), std::string(3, 'r') + std::string(12, 'b') + std::string(15, 'g'));
    EXPECT_EQ(probe(rec / "camera.mp4", "stream=width,height,codec_name"), "h264,64,48");
    EXPECT_EQ(probe(rec / "camera.mp4", "stream=r_frame_rate"), "30/1");

    // The clip is closed: a later frame or a second finish finds none.
    EXPECT_EQ(send(kRed, "1100", "0").text, "no camera clip is being recorded");
    EXPECT_EQ(finish(rec, 2000).text, "no camera clip is being recorded");
}

TEST_F(CameraFrames, TheClipHasAKeyframeEverySecond) {
    // The editor seeks the clip with the recording; x264's own distance
    // would leave 2.5 s without a second keyframe.
    ASSERT_TRUE(send(kRed, "0", "1").ok);
    Answer a = finish(rec, 2500);
    ASSERT_TRUE(a.ok) << a.text;
    std::istringstream packets(probe(rec / "camera.mp4", "packet=pts_time,flags"));
    std::vector<std::string> keys;
    for (std::string line; std::getline(packets, line);) {
        if (line.find(",K") != std::string::npos) keys.push_back(line.substr(0, line.find(',')));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"0.000000", "1.000000", "2.000000"}));
}

TEST_F(CameraFrames, AFirstFrameStartsANewClipInPlaceOfTheOldFileAndOfAPlantedLink) {
    test::write_bytes(home.root() / "victim.txt", "precious");
    fs::create_symlink(home.root() / "victim.txt", rec / "camera.mp4");
    fs::create_symlink(home.root() / "victim.txt", work());
    ASSERT_TRUE(send(kBlue, "0", "1").ok);
    ASSERT_TRUE(send(kBlue, "50", "0").ok);
    // A new first frame (another attempt) throws the open clip away.
    ASSERT_TRUE(send(kRed, "0", "1").ok);
    Answer a = finish(rec, 200);
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(frame_colours(rec / "camera.mp4"), "rrrrrr");
    EXPECT_FALSE(fs::is_symlink(rec / "camera.mp4"));
    EXPECT_EQ(test::fs_read(home.root() / "victim.txt"), "precious");
}

TEST_F(CameraFrames, DiscardStopsTheClipAndRemovesItsFile) {
    ASSERT_TRUE(send(kRed, "0", "1").ok);
    ASSERT_TRUE(send(kRed, "300", "0").ok);
    EXPECT_EQ(discard().text, "null");
    EXPECT_FALSE(fs::exists(work()));
    EXPECT_FALSE(fs::exists(rec / "camera.mp4"));
    EXPECT_EQ(finish(rec, 500).text, "no camera clip is being recorded");
    EXPECT_EQ(send(kBlue, "400", "0").text, "no camera clip is being recorded");
    // Discarding when nothing records does nothing.
    EXPECT_EQ(discard().text, "null");
}

TEST_F(CameraFrames, RefusesBadRequestsWithTheirTextsAndKeepsTheOpenClip) {
    fs::create_directories(home.root() / "outside");
    ASSERT_TRUE(send(kRed, "0", "1").ok);
    struct Case {
        std::string body;
        std::string at_ms;
        const char* first;
        std::string answer;
    } cases[] = {
        {kRed, "", "0", "x-frame-ms must be a whole number of milliseconds"},
        {kRed, "-1", "0", "x-frame-ms must be a whole number of milliseconds"},
        {kRed, "1.5", "0", "x-frame-ms must be a whole number of milliseconds"},
        {kRed, " 5", "0", "x-frame-ms must be a whole number of milliseconds"},
        {kRed, "99999999999999999999", "0", "x-frame-ms must be a whole number of milliseconds"},
        {"not a picture", "40", "0", "camera frame is not a JPEG image"},
        {"not a picture", "0", "1", "camera frame is not a JPEG image"},
        {kRed.substr(0, 100), "40", "0", "camera frame is not a JPEG image"},
        {std::string(services::kMaxCameraFrameBytes + 1, 'x'), "40", "0", "camera frame is larger than 16 MiB"},
        {kRed, "600100", "0", "camera frame time jumps more than 10 minutes ahead"},
    };
    for (const auto& c : cases) {
        Answer a = send(c.body, c.at_ms, c.first);
        EXPECT_FALSE(a.ok) << c.answer;
        EXPECT_EQ(a.text, c.answer) << c.at_ms;
    }
    commands::Request no_time = test::bytes_request(kRed);
    no_time.headers = {{"x-first", "0"}};
    EXPECT_EQ(h.call("append_camera_frame", std::move(no_time)).text, "missing x-frame-ms header");
    EXPECT_EQ(h.call("append_camera_frame", R"({"x-frame-ms":"40"})").text, "expected a raw body");
    // A folder outside the recordings folder or gone is refused before the clip ends.
    EXPECT_EQ(finish(home.root() / "outside", 100).text, "camera clip must live inside the recordings folder");
    EXPECT_EQ(finish(home.recordings() / "gone", 100).text, "No such file or directory (os error 2)");

    // None of the refusals touched the clip of rec-7.
    Answer a = finish(rec, 100);
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(frame_colours(rec / "camera.mp4"), "rrr");
}

// A first frame far in the future would stand for the whole clip up to its
// time: refused like a later frame that jumps ahead, before any encoder runs.
TEST_F(CameraFrames, AFirstFrameFarAheadIsRefusedBeforeAnyEncoderStarts) {
    for (const char* at : {"999999999999", "600001"}) {
        EXPECT_EQ(send(kRed, at, "1").text, "camera frame time jumps more than 10 minutes ahead") << at;
        EXPECT_FALSE(fs::exists(work())) << at;
        EXPECT_EQ(send(kRed, "0", "0").text, "no camera clip is being recorded") << at;
    }
    // Ten minutes in is still a clip.
    ASSERT_TRUE(send(kRed, "600000", "1").ok);
    EXPECT_EQ(discard().text, "null");
    EXPECT_FALSE(fs::exists(work()));
}

// A call that waits longer than this for a job of seconds is stuck: the test
// cannot end the call, so it ends the test program with the failure.
constexpr auto kStuck = std::chrono::seconds(90);

template <class T>
T answered(std::future<T>& call, const char* what) {
    if (call.wait_for(kStuck) != std::future_status::ready) {
        std::fprintf(stderr, "%s got no answer within %lld s\n", what, static_cast<long long>(kStuck.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    return call.get();
}

// Ten minutes of a large image to repeat (18000 frames of noise at
// 1920 x 1080): far more work than any wait of these tests.
struct LongFill : CameraFrames {
    std::string noise;
    void SetUp() override {
        CameraFrames::SetUp();
        const fs::path jpeg = home.root() / "noise.jpg";
        run(which("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "nullsrc=s=1920x1080,geq=random(1)*255:128:128",
                              "-frames:v", "1", "-q:v", "2", "-y", jpeg.string()});
        noise = test::fs_read(jpeg);
        ASSERT_GT(noise.size(), 100000u);
        ASSERT_TRUE(send(noise, "0", "1").ok);
    }
    // The frame that starts the long fill; it must be answered at once.
    void start_fill() {
        auto call = std::async(std::launch::async, [&] { return send(noise, "599999", "0"); });
        Answer a = answered(call, "a frame ten minutes on");
        ASSERT_TRUE(a.ok) << a.text;
        // The fill is under way once ffmpeg writes the work file: only then
        // does its absence after a discard or the shutdown show that they
        // stopped it.
        std::error_code ec;
        for (int i = 0; fs::file_size(work(), ec) == 0 || ec; ++i) {
            ASSERT_LT(i, 3000) << "ffmpeg never began the work file";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

TEST_F(LongFill, AFrameFarAheadIsAnsweredAtOnceAndADiscardStopsTheFilling) {
    ASSERT_NO_FATAL_FAILURE(start_fill());
    // Further frames and other calls go on meanwhile.
    ASSERT_TRUE(send(kRed, "600000", "0").ok);
    auto call = std::async(std::launch::async, [&] { return discard(); });
    EXPECT_EQ(answered(call, "discard_camera_frames").text, "null");
    EXPECT_FALSE(fs::exists(work()));
    EXPECT_EQ(send(kRed, "600100", "0").text, "no camera clip is being recorded");
}

TEST_F(LongFill, AFinishWaitingForTheFillIsStoppedByADiscard) {
    ASSERT_NO_FATAL_FAILURE(start_fill());
    auto finishing = std::async(std::launch::async, [&] { return finish(rec, 600000); });
    // Once the finish has taken the clip (no frame finds it any more), it
    // waits for ffmpeg elsewhere, and a discard reaches it there.
    for (int i = 0; send(kRed, "600000", "0").ok; ++i) {
        ASSERT_LT(i, 3000) << "the finish never took the clip";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto call = std::async(std::launch::async, [&] { return discard(); });
    EXPECT_EQ(answered(call, "discard_camera_frames").text, "null");
    Answer a = answered(finishing, "finish_camera_frames");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "the camera clip was discarded");
    EXPECT_FALSE(fs::exists(work()));
    EXPECT_FALSE(fs::exists(rec / "camera.mp4"));
}

TEST_F(LongFill, TheShutdownStopsTheFilling) {
    ASSERT_NO_FATAL_FAILURE(start_fill());
    auto call = std::async(std::launch::async, [&] {
        commands::shut_down(h.app, commands::RunningExport::Wait);
        return true;
    });
    EXPECT_TRUE(answered(call, "the shutdown"));
    EXPECT_FALSE(fs::exists(work()));
}

}  // namespace
}  // namespace velquin
