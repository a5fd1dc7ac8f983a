// The recording commands through the command table, as the page calls them:
// the start claim, the slot, the waits, the texts, and a recording that
// ends by itself. Against a private X server with the real ffmpeg.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <vector>
#include <string>

#include "../capture/x11_test_client.hpp"
#include "../commands/support.hpp"
#include "commands/recording.hpp"
#include "encode/ffmpeg.hpp"
#include "json/codec.hpp"
#include "shell/headless.hpp"
#include "shell/ipc.hpp"
#include "support.hpp"
#include "types/recording_meta.hpp"

namespace velquin::commands {
namespace {

namespace fs = std::filesystem;
using recorder::test::first_display;
using recorder::test::names_in;
using recorder::test::sleep_ms;
using velquin::test::AnswerBox;
using velquin::test::ScopedEnv;
using velquin::test::TempDir;

// Members are built in the order written and destroyed in reverse, so XDG_DATA_HOME already points
// into the temporary folder when the shell and the app are made, and it is restored only after the
// app is gone.
struct Harness {
    TempDir tmp{"recording-commands"};
    ScopedEnv xdg{"XDG_DATA_HOME", (tmp.path() / "data").string()};
    shell::HeadlessShell shell;
    App app{shell};

    // Must agree with where the app puts recordings under XDG_DATA_HOME; GuardsStatesAndTexts
    // checks that a stopped recording's folder sits directly in it.
    fs::path recordings() const { return tmp.path() / "data" / "com.ostrel.velquin" / "recordings"; }

    // Sends a call; the box gets its answer.
    AnswerBox send(const std::string& name, const std::string& args = "{}") {
        AnswerBox box;
        // Goes through the shell as the page's calls do and returns at once, so two sends can be
        // in flight together (the two starts and the two stops below).
        shell::invoke(app, Call{name, velquin::test::json_request(args), box.reply()});
        return box;
    }
    Answer call(const std::string& name, const std::string& args = "{}") {
        auto box = send(name, args);
        // If no answer comes within 60 s, the expectation fails but the test goes on with a
        // rejection reading "<no answer>", so the checks after it fail on that text.
        auto a = box.wait(std::chrono::seconds(60));
        EXPECT_TRUE(a.has_value()) << name << " was never answered";
        return a.value_or(Answer::reject("<no answer>"));
    }
};

// With fps 30 and a first display of 5, this gives
// {"options":{"targetKind":"display","targetId":5,"fps":30,"captureMicrophone":false}}.
std::string display_options(uint32_t fps = 30) {
    return R"({"options":{"targetKind":"display","targetId":)" + std::to_string(first_display()) +
           R"(,"fps":)" + std::to_string(fps) + R"(,"captureMicrophone":false}})";
}

// The whole text must match, not just its start.
void expect_reject(const Answer& a, const std::string& text) {
    EXPECT_FALSE(a.ok) << a.text;
    EXPECT_EQ(a.text, text);
}

// When idle, the state reads exactly idle with elapsedMs 0, and each of the four controls is
// turned away with the same text.
TEST(RecordingCommands, GuardsStatesAndTexts) {
    Harness h;
    EXPECT_EQ(h.call("get_recording_state").text, R"({"status":"idle","elapsedMs":0})");
    expect_reject(h.call("stop_recording"), "no recording in progress");
    expect_reject(h.call("cancel_recording"), "no recording in progress");
    expect_reject(h.call("pause_recording"), "no recording in progress");
    expect_reject(h.call("resume_recording"), "no recording in progress");

    // Two starts at once: the later one is turned away at once.
    auto first = h.send("start_recording", display_options());
    // Sent without waiting for the first start, so it meets the first start's claim still held;
    // its answer is read first for that reason.
    auto second = h.send("start_recording", display_options());
    auto a2 = second.wait(std::chrono::seconds(20));
    ASSERT_TRUE(a2.has_value());
    expect_reject(*a2, "a recording is already starting");
    auto a1 = first.wait(std::chrono::seconds(20));
    ASSERT_TRUE(a1.has_value());
    ASSERT_TRUE(a1->ok) << a1->text;
    // A start that succeeds answers the JSON null.
    EXPECT_EQ(a1->text, "null");

    // Once the first start has answered, the text changes from "starting" to "in progress".
    expect_reject(h.call("start_recording", display_options()), "a recording is already in progress");
    // Only the prefix is compared below, because elapsedMs grows while recording.
    sleep_ms(500);
    const std::string recording = h.call("get_recording_state").text;
    EXPECT_TRUE(recording.starts_with(R"({"status":"recording","elapsedMs":)")) << recording;

    EXPECT_EQ(h.call("pause_recording").text, "null");
    // A second pause of a paused recording is not an error; neither is a second resume below.
    EXPECT_EQ(h.call("pause_recording").text, "null");
    const std::string paused = h.call("get_recording_state").text;
    EXPECT_TRUE(paused.starts_with(R"({"status":"paused","elapsedMs":)")) << paused;
    sleep_ms(300);
    // The whole text, elapsedMs included, must be the same 300 ms later.
    EXPECT_EQ(h.call("get_recording_state").text, paused);  // the clock stands still
    EXPECT_EQ(h.call("resume_recording").text, "null");
    EXPECT_EQ(h.call("resume_recording").text, "null");

    // Two stops: one gets the recording, the other nothing.
    auto stop1 = h.send("stop_recording");
    // Which stop wins is not fixed, so the answers are sorted below by their ok flag.
    auto stop2 = h.send("stop_recording");
    auto s1 = stop1.wait(std::chrono::seconds(30));
    auto s2 = stop2.wait(std::chrono::seconds(30));
    ASSERT_TRUE(s1 && s2);
    const Answer& meta_answer = s1->ok ? *s1 : *s2;
    const Answer& none = s1->ok ? *s2 : *s1;
    ASSERT_TRUE(meta_answer.ok) << meta_answer.text;
    expect_reject(none, "no recording in progress");
    // The answer must parse as RecordingMeta, and the video must lie in a folder named rec-…
    // directly under recordings().
    auto meta = json::read_text<RecordingMeta>(meta_answer.text);
    ASSERT_TRUE(meta.has_value()) << meta_answer.text;
    EXPECT_TRUE(fs::exists(meta->video_path));
    const fs::path folder = fs::path(meta->video_path).parent_path();
    EXPECT_EQ(folder.parent_path(), h.recordings());
    EXPECT_TRUE(folder.filename().string().starts_with("rec-"));
    EXPECT_EQ(h.call("get_recording_state").text, R"({"status":"idle","elapsedMs":0})");
}

TEST(RecordingCommands, StopWaitsForAPendingStart) {
    Harness h;
    auto start = h.send("start_recording", display_options());
    sleep_ms(20);
    // Sent 20 ms after the start, while that start may still be pending; the stop must answer with
    // the metadata and not with "no recording in progress".
    Answer stop = h.call("stop_recording");
    auto started = start.wait(std::chrono::seconds(20));
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->ok) << started->text;
    ASSERT_TRUE(stop.ok) << stop.text;
    EXPECT_TRUE(json::read_text<RecordingMeta>(stop.text).has_value()) << stop.text;
}

TEST(RecordingCommands, CancelRemovesTheFolderAndSaysWhenItCannot) {
    Harness h;
    // A cancel answers null and leaves no folder at all in recordings().
    ASSERT_EQ(h.call("start_recording", display_options()).text, "null");
    sleep_ms(500);
    EXPECT_EQ(h.call("cancel_recording").text, "null");
    EXPECT_TRUE(names_in(h.recordings()).empty());

    // The folder gone before the cancel: the system's text.
    ASSERT_EQ(h.call("start_recording", display_options()).text, "null");
    sleep_ms(300);
    const auto folders = names_in(h.recordings());
    ASSERT_EQ(folders.size(), 1u);
    // The only folder is the one the second start made; removing it makes the cancel's own removal
    // fail.
    fs::remove_all(h.recordings() / *folders.begin());
    // The rejection carries the system's text for the missing folder, yet the state below is idle:
    // the recording is ended all the same.
    expect_reject(h.call("cancel_recording"),
                  "removing cancelled recording: No such file or directory (os error 2)");
    EXPECT_EQ(h.call("get_recording_state").text, R"({"status":"idle","elapsedMs":0})");
}

TEST(RecordingCommands, WithoutFfmpegNothingIsCreatedAndTheNextStartWorks) {
    Harness h;
    {
        // Both ways of finding ffmpeg are pointed at nothing, and both are restored when the block
        // ends.
        ScopedEnv no_env("SCREEN_RECORDER_FFMPEG", "/nonexistent/ffmpeg");
        ScopedEnv no_path("PATH", "/nonexistent");
        expect_reject(h.call("start_recording", display_options()), std::string(encode::kFfmpegNotFound));
    }
    // The ffmpeg check turns the start away before any folder, even recordings() itself, is made.
    EXPECT_FALSE(fs::exists(h.recordings()));
    ASSERT_EQ(h.call("start_recording", display_options()).text, "null");
    EXPECT_TRUE(h.call("stop_recording").ok);
}

TEST(RecordingCommands, AFailedStartLeavesItsFolderAndFreesTheClaim) {
    Harness h;
    const std::string bad = R"({"options":{"targetKind":"window","targetId":1,"fps":30,"captureMicrophone":false}})";
    // Window 1 is no live window, so the start fails with the capture text.
    expect_reject(h.call("start_recording", bad), "capture target no longer exists (id 1)");
    // Unlike the missing-ffmpeg case, this failure leaves the folder it made.
    EXPECT_EQ(names_in(h.recordings()).size(), 1u);
    EXPECT_EQ(h.call("get_recording_state").text, R"({"status":"idle","elapsedMs":0})");
    expect_reject(h.call("stop_recording"), "no recording in progress");
    // Started within the same second as the failed one: a folder of its own.
    ASSERT_EQ(h.call("start_recording", display_options()).text, "null");
    // A second folder beside the failed one, through the suffix rule tested in
    // SecondsThenTheFirstSuffixItCouldCreate.
    EXPECT_EQ(names_in(h.recordings()).size(), 2u);
    EXPECT_TRUE(h.call("stop_recording").ok);
}

// Records a new window of `client` that closes after `open_ms`, so that its
// recording ends by itself.
void record_a_window_closing_after(Harness& h, velquin::testing::TestClient& client,
                                   const velquin::testing::WindowDesc& desc, int open_ms) {
    const auto window = client.create(desc);
    // The window is created and synced, then given 300 ms before it is named as the target.
    client.sync();
    sleep_ms(300);
    const std::string options = R"({"options":{"targetKind":"window","targetId":)" + std::to_string(window) +
                                R"(,"fps":30,"captureMicrophone":false}})";
    // An ASSERT here returns only from this helper, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(h.call("start_recording", options).text, "null");
    sleep_ms(open_ms);
    // Destroying the recorded window ends the recording by itself.
    client.destroy(window);
    client.sync();
}

TEST(RecordingCommands, ARecordingThatEndsByItselfIsIdleAndStillStops) {
    Harness h;
    velquin::testing::TestClient client;
    // The recording lasts at least the second the window stays open, and no
    // longer than the window lived (however late a busy machine woke the test).
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(
        record_a_window_closing_after(h, client, velquin::testing::titled_window(0, 0, 320, 240, "Short lived"), 1000));
    // Measured once the helper returns, so it bounds from above how long the recording can be.
    const double lived_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::string state;
    // Polls up to 100 times, 50 ms apart, until the ended recording shows as idle.
    for (int i = 0; i < 100; ++i) {
        state = h.call("get_recording_state").text;
        if (state == R"({"status":"idle","elapsedMs":0})") break;
        sleep_ms(50);
    }
    EXPECT_EQ(state, R"({"status":"idle","elapsedMs":0})");
    // Idle for pause, yet the stop below still collects the recording.
    expect_reject(h.call("pause_recording"), "no recording in progress");
    sleep_ms(700);  // time that is no longer recorded
    Answer stop = h.call("stop_recording");
    ASSERT_TRUE(stop.ok) << stop.text;
    auto meta = json::read_text<RecordingMeta>(stop.text);
    ASSERT_TRUE(meta.has_value());
    // With the window open 1000 ms and, say, lived_ms 1400, the length must lie between 900 and
    // 1500 ms.
    EXPECT_GE(static_cast<double>(meta->duration_ms), 1000.0 - 100.0);
    EXPECT_LE(static_cast<double>(meta->duration_ms), lived_ms + 100.0);
    EXPECT_TRUE(fs::exists(meta->cursor_data_path));
}

TEST(RecordingCommands, AStartCollectsARecordingThatEndedByItself) {
    Harness h;
    velquin::testing::TestClient client;
    ASSERT_NO_FATAL_FAILURE(
        record_a_window_closing_after(
        h, client, velquin::testing::titled_window(0, 0, 200, 150, "Gone before the next start"), 500));
    // Waits up to about 5 s, as above, for the first recording to read idle.
    for (int i = 0; i < 100 && h.call("get_recording_state").text != R"({"status":"idle","elapsedMs":0})"; ++i)
        sleep_ms(50);
    // The start succeeds although the ended recording was never stopped.
    Answer next = h.call("start_recording", display_options());
    ASSERT_TRUE(next.ok) << next.text;
    Answer stop = h.call("stop_recording");
    ASSERT_TRUE(stop.ok) << stop.text;
    // Both recordings are complete in their own folders.
    for (int i = 0; i < 100; ++i) {
        // Counts the folders holding cursor.json; the loop waits up to about 5 s for both to have
        // one.
        int complete = 0;
        for (const auto& name : names_in(h.recordings()))
            complete += fs::exists(h.recordings() / name / "cursor.json") ? 1 : 0;
        if (complete == 2) break;
        sleep_ms(50);
    }
    const auto folders = names_in(h.recordings());
    ASSERT_EQ(folders.size(), 2u);
    for (const auto& name : folders) {
        // Each folder holds exactly the two final files and nothing left over from recording.
        EXPECT_EQ(names_in(h.recordings() / name), (std::set<std::string>{"recording.mp4", "cursor.json"})) << name;
    }
}

TEST(RecordingFolder, SecondsThenTheFirstSuffixItCouldCreate) {
    TempDir tmp("folder-names");
    const std::string root = tmp.path().string() + "/recordings";
    // Returns an empty string on failure, so the EXPECT_EQ below shows the path that was expected.
    auto made = [&](uint64_t secs) {
        auto claim = create_recording_folder(root, secs);
        EXPECT_TRUE(claim.has_value()) << err_str(claim.error());
        return claim ? claim->path() : std::string();
    };
    // The first folder is rec-<seconds>; the next one in the same second takes -2.
    EXPECT_EQ(made(1700000000), root + "/rec-1700000000");
    EXPECT_TRUE(fs::is_directory(root + "/rec-1700000000"));
    EXPECT_EQ(made(1700000000), root + "/rec-1700000000-2");
    // Any entry counts as taken, a file as well as a folder, so -3 is passed over and -4 is made.
    velquin::encode::test::write_text(root + "/rec-1700000000-3", "a file counts too");
    EXPECT_EQ(made(1700000000), root + "/rec-1700000000-4");
    EXPECT_EQ(made(0), root + "/rec-0");
}

// Many starts in the same second against one data folder (threads here;
// other programs meet the same exclusive creation): each gets a folder of
// its own, made and locked by it.
TEST(RecordingFolder, StartsInOneSecondNeverShareAFolder) {
    TempDir tmp("folder-race");
    const std::string root = tmp.path().string();
    constexpr int kStarts = 16;
    std::vector<std::optional<recorder::FolderClaim>> claims(kStarts);
    // Each thread counts itself in and spins until all 16 have, so the 16 creations start as close
    // together as possible.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kStarts; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kStarts) std::this_thread::yield();
            // Each thread writes only its own slot, so the vector needs no lock.
            if (auto c = create_recording_folder(root, 1700000000)) claims[i].emplace(std::move(*c));
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> paths;
    for (const auto& c : claims) {
        ASSERT_TRUE(c.has_value());
        paths.insert(c->path());
        // Locked by its maker: nobody else may finish or reuse it.
        EXPECT_FALSE(recorder::FolderClaim::try_lock(c->path()).has_value()) << c->path();
    }
    // Sixteen distinct paths, and exactly sixteen entries on disk: no start shared a folder or
    // left a stray one.
    EXPECT_EQ(paths.size(), static_cast<size_t>(kStarts));
    EXPECT_EQ(names_in(root).size(), static_cast<size_t>(kStarts));
}

}  // namespace
}  // namespace velquin::commands
