// Caption generation end to end: the real ffmpeg extracts the audio, stand-in
// speech-to-text programs written here check their command lines and write
// the output files the real programs write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "analysis/captions.hpp"
#include "json/record.hpp"
#include "support.hpp"

namespace velquin::captions {
namespace {

using namespace velquin::testing;

// Checks of every stand-in: standard input is the null device, the audio
// file exists; a copy of it and the arguments are kept for the test.
const char* kCommonChecks = R"sh(
PATH=/usr/bin:/bin
printf '%s\n' "$@" > "$SEEN/args.txt"
[ "$(readlink /proc/self/fd/0)" = /dev/null ] || { echo "stdin is not /dev/null" >&2; exit 3; }
)sh";

// whisper.cpp: -m MODEL -f WAV -ojf -osrt -of BASE
const char* kCppStandIn = R"sh(
[ $# -eq 8 ] && [ "$1" = -m ] && [ "$3" = -f ] && [ "$5" = -ojf ] && [ "$6" = -osrt ] && [ "$7" = -of ] || exit 4
[ "$8" = "$(dirname "$4")/audio" ] || exit 5
cp "$4" "$SEEN/audio.wav" || exit 6
dirname "$4" > "$SEEN/workdir.txt"
[ -f "$SEEN/out.json" ] && cp "$SEEN/out.json" "$8.json"
[ -f "$SEEN/out.srt" ] && cp "$SEEN/out.srt" "$8.srt"
exit "${STANDIN_STATUS:-0}"
)sh";

// openai-whisper: WAV --model base --output_format json --word_timestamps True --output_dir DIR
const char* kOpenAiStandIn = R"sh(
[ $# -eq 9 ] && [ "$2" = --model ] && [ "$3" = base ] && [ "$4" = --output_format ] && [ "$5" = json ] \
  && [ "$6" = --word_timestamps ] && [ "$7" = True ] && [ "$8" = --output_dir ] || exit 4
[ "$9" = "$(dirname "$1")" ] && [ "$(basename "$1")" = audio.wav ] || exit 5
cp "$1" "$SEEN/audio.wav" || exit 6
echo "$9" > "$SEEN/workdir.txt"
[ -f "$SEEN/out.json" ] && cp "$SEEN/out.json" "$9/audio.json"
exit "${STANDIN_STATUS:-0}"
)sh";

const char* kCppJson = R"({"transcription":[
  {"offsets":{"from":0,"to":1200},"text":" Hello world",
   "tokens":[{"text":"[_BEG_]","offsets":{"from":0,"to":0}},{"text":" Hel","offsets":{"from":0,"to":300}},
             {"text":"lo","offsets":{"from":300,"to":600}},{"text":" world","offsets":{"from":600,"to":1200}}]},
  {"offsets":{"from":1200,"to":2000},"text":" again","tokens":[{"text":" again","offsets":{"from":1200,"to":2000}}]}]})";

class Captions : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("STANDIN_STATUS");
        ::setenv("SEEN", dir.path().c_str(), 1);
        ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
        std::filesystem::create_directories(dir.file("tmp"));
        ::unsetenv("SCREEN_RECORDER_WHISPER");
        ::unsetenv("SCREEN_RECORDER_WHISPER_MODEL");
        ::setenv("PATH", dir.file("empty-path").c_str(), 1);
        video = dir.file("rec/recording.mp4");
        std::filesystem::create_directories(dir.file("rec"));
        make_media("-f lavfi -i testsrc=s=160x120:d=1 -f lavfi -i sine=d=1 -c:v libx264 -c:a aac -shortest",
                   video);
    }

    std::string install(const std::string& path, const char* body) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_script(path, std::string(kCommonChecks) + body);
        return path;
    }

    std::string run() {
        auto r = generate(ffmpeg_path(), video);
        return r ? json::to_compact(*r) : "error: " + err_str(r.error());
    }

    // Nothing of a run is left in the temporary folder.
    bool temp_is_empty() const { return std::filesystem::is_empty(dir.file("tmp")); }

    velquin::testing::EnvGuard env{"SEEN", "TMPDIR", "PATH", "STANDIN_STATUS", "SCREEN_RECORDER_WHISPER",
                                   "SCREEN_RECORDER_WHISPER_MODEL"};
    Scratch dir;
    std::string video;
};

TEST_F(Captions, WhisperCppJsonWithTokens) {
    ::setenv("SCREEN_RECORDER_WHISPER", install(dir.file("bin/whisper-cli"), kCppStandIn).c_str(), 1);
    ::setenv("SCREEN_RECORDER_WHISPER_MODEL", "/models/ggml-base.en.bin", 1);
    write_text(dir.file("out.json"), kCppJson);

    EXPECT_EQ(run(),
              R"([{"id":"cap-0","startMs":0,"endMs":1200,"text":"Hello world","words":[)"
              R"({"startMs":0,"endMs":600,"text":"Hello"},{"startMs":600,"endMs":1200,"text":"world"}]},)"
              R"({"id":"cap-1","startMs":1200,"endMs":2000,"text":"again","words":[)"
              R"({"startMs":1200,"endMs":2000,"text":"again"}]}])");

    // The model is passed on unchanged; the audio is 16 kHz mono WAV.
    std::string args = read_text(dir.file("args.txt"));
    EXPECT_EQ(args.substr(0, args.find("\n-f")), "-m\n/models/ggml-base.en.bin");
    std::string wav = read_text(dir.file("audio.wav"));
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(static_cast<uint8_t>(wav[22]), 1);  // channels
    EXPECT_EQ(static_cast<uint8_t>(wav[24]) | static_cast<uint8_t>(wav[25]) << 8, 16000);

    // A private work folder, named after the process, removed at the end.
    std::string work = read_text(dir.file("workdir.txt"));
    EXPECT_NE(work.find("/screenrec-captions-" + std::to_string(::getpid()) + "-"), std::string::npos);
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(Captions, WhisperCppFallsBackToSrt) {
    ::setenv("SCREEN_RECORDER_WHISPER", install(dir.file("bin/whisper-cli"), kCppStandIn).c_str(), 1);
    ::setenv("SCREEN_RECORDER_WHISPER_MODEL", "m.bin", 1);
    write_text(dir.file("out.json"), R"({"transcription":[{"offsets":{"from":0,"to":0},"text":"x"}]})");
    write_text(dir.file("out.srt"), "1\r\n00:00:00,500 --> 00:00:01,250\r\nFrom the\r\nSRT file\r\n\r\n");
    EXPECT_EQ(run(), R"([{"id":"cap-0","startMs":500,"endMs":1250,"text":"From the SRT file","words":[]}])");

    // Invalid UTF-8 in the JSON file also leads to the SRT file.
    write_text(dir.file("out.json"), std::string("{\"transcription\":[{\"offsets\":{\"from\":0,\"to\":9},"
                                                 "\"text\":\"\xff\"}]}"));
    EXPECT_EQ(run(), R"([{"id":"cap-0","startMs":500,"endMs":1250,"text":"From the SRT file","words":[]}])");
}

TEST_F(Captions, FailuresAndTheirTexts) {
    const std::string cli = install(dir.file("bin/whisper-cli"), kCppStandIn);
    ::setenv("SCREEN_RECORDER_WHISPER", cli.c_str(), 1);

    // No model: the message, after the audio was extracted.
    EXPECT_EQ(run(), "error: whisper.cpp needs SCREEN_RECORDER_WHISPER_MODEL pointing at a ggml model file");
    EXPECT_FALSE(std::filesystem::exists(dir.file("args.txt")));

    ::setenv("SCREEN_RECORDER_WHISPER_MODEL", "m.bin", 1);
    // Nothing written: no speech.
    EXPECT_EQ(run(), "error: no speech detected");
    // A failing program.
    ::setenv("STANDIN_STATUS", "2", 1);
    EXPECT_EQ(run(), "error: whisper-cli failed (see its output)");
    ::unsetenv("STANDIN_STATUS");
    // A program that cannot be executed.
    ::chmod(cli.c_str(), 0644);
    EXPECT_EQ(run(), "error: running whisper-cli: Permission denied (os error 13)");
    ::chmod(cli.c_str(), 0755);

    // A video without an audio stream.
    make_media("-f lavfi -i testsrc=s=160x120:d=1 -c:v libx264", video);
    EXPECT_EQ(run(), "error: the recording has no audio track to transcribe");

    // Not a file.
    video = dir.path();
    EXPECT_EQ(run(), "error: recording file not found");
    video = dir.file("missing.mp4");
    EXPECT_EQ(run(), "error: recording file not found");

    // Every failure above left nothing behind.
    EXPECT_TRUE(temp_is_empty());

    // No ffmpeg at the given path.
    video = dir.file("rec/recording.mp4");
    auto r = generate(dir.file("no-ffmpeg"), video);
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "running ffmpeg audio extraction: No such file or directory (os error 2)");

    // No program at all.
    ::unsetenv("SCREEN_RECORDER_WHISPER");
    EXPECT_EQ(run(),
              "error: no Whisper CLI found. Install OpenAI Whisper (`pip install openai-whisper`) or "
              "whisper.cpp (`brew install whisper-cpp` plus a model and SCREEN_RECORDER_WHISPER_MODEL), "
              "or set SCREEN_RECORDER_WHISPER to the binary");

    // The work folder cannot be made.
    ::setenv("SCREEN_RECORDER_WHISPER", cli.c_str(), 1);
    ::setenv("TMPDIR", dir.file("no/such/folder").c_str(), 1);
    EXPECT_EQ(run(), "error: creating caption work dir: No such file or directory (os error 2)");
}

TEST_F(Captions, OpenAiWhisper) {
    ::setenv("PATH", (":" + dir.file("bin") + "::").c_str(), 1);
    install(dir.file("bin/whisper"), kOpenAiStandIn);
    write_text(dir.file("out.json"),
               R"({"text":"Hi","segments":[{"start":0.25,"end":1.5,"text":" Hi there",)"
               R"("words":[{"word":" Hi","start":0.25,"end":0.5},{"word":" there","start":0.6,"end":1.5}]}]})");
    EXPECT_EQ(run(),
              R"([{"id":"cap-0","startMs":250,"endMs":1500,"text":"Hi there","words":[)"
              R"({"startMs":250,"endMs":500,"text":"Hi"},{"startMs":600,"endMs":1500,"text":"there"}]}])");
    std::string wav = read_text(dir.file("audio.wav"));
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(static_cast<uint8_t>(wav[24]) | static_cast<uint8_t>(wav[25]) << 8, 16000);

    // Invalid JSON: no speech, and the folder is gone.
    write_text(dir.file("out.json"), "{not json");
    EXPECT_EQ(run(), "error: no speech detected");
    // No output file at all.
    std::filesystem::remove(dir.file("out.json"));
    EXPECT_EQ(run(), "error: reading whisper JSON output: No such file or directory (os error 2)");
    ::setenv("STANDIN_STATUS", "1", 1);
    EXPECT_EQ(run(), "error: whisper failed (see its output)");
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(Captions, EarlierOutputsAreNeverRead) {
    ::setenv("SCREEN_RECORDER_WHISPER", install(dir.file("bin/whisper-cli"), kCppStandIn).c_str(), 1);
    ::setenv("SCREEN_RECORDER_WHISPER_MODEL", "m.bin", 1);
    write_text(dir.file("out.json"), kCppJson);
    std::string first = run();
    ASSERT_EQ(first.substr(0, 2), "[{") << first;
    // A failed run leaves its files, the next one writes nothing: a shared
    // folder would hand it the old transcript.
    ::setenv("STANDIN_STATUS", "1", 1);
    EXPECT_EQ(run(), "error: whisper-cli failed (see its output)");
    ::unsetenv("STANDIN_STATUS");
    std::filesystem::remove(dir.file("out.json"));
    EXPECT_EQ(run(), "error: no speech detected");
}

TEST_F(Captions, ChildrenGetNoTerminalInput) {
    // Standard input of this process is a pipe with data waiting; the
    // stand-in fails unless its own input is the null device.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "y\n", 2), 2);
    int saved = ::dup(0);
    ::dup2(fds[0], 0);
    ::setenv("SCREEN_RECORDER_WHISPER", install(dir.file("bin/whisper-cli"), kCppStandIn).c_str(), 1);
    ::setenv("SCREEN_RECORDER_WHISPER_MODEL", "m.bin", 1);
    write_text(dir.file("out.json"), kCppJson);
    std::string got = run();
    ::dup2(saved, 0);
    ::close(saved);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(got.substr(0, 2), "[{") << got;
}

TEST_F(Captions, TwoRunsAtOnceKeepTheirFilesApart) {
    // Each run's transcript names its own work folder; the stand-in waits so
    // that the runs overlap.
    const char* body = R"sh(
sleep 0.5
d=$(dirname "$4")
printf '{"transcription":[{"offsets":{"from":0,"to":10},"text":"%s"}]}' "$d" > "$8.json"
)sh";
    ::setenv("SCREEN_RECORDER_WHISPER", install(dir.file("bin/whisper-cli"), body).c_str(), 1);
    ::setenv("SCREEN_RECORDER_WHISPER_MODEL", "m.bin", 1);
    Result<std::vector<Caption>> a = fail("not run"), b = fail("not run");
    std::thread ta([&] { a = generate(ffmpeg_path(), video); });
    std::thread tb([&] { b = generate(ffmpeg_path(), video); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), 1u);
    ASSERT_EQ(b->size(), 1u);
    EXPECT_NE((*a)[0].text, (*b)[0].text);
    EXPECT_TRUE(temp_is_empty());
}

// ---------------------------------------------------------------- program choice

class ProgramChoice : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("SCREEN_RECORDER_WHISPER");
        ::setenv("PATH", "", 1);
    }
    std::string put(const std::string& rel) {
        std::string p = dir.file(rel);
        write_script(p, "exit 0\n");
        return p;
    }
    velquin::testing::EnvGuard env{"PATH", "SCREEN_RECORDER_WHISPER"};
    Scratch dir;
};

TEST_F(ProgramChoice, Rules) {
    std::string a_whisper = put("a/whisper");
    std::string b_cli = put("b/whisper-cli");
    std::string c_cli = put("c/whisper-cli");
    std::filesystem::create_directories(dir.file("d"));

    ::setenv("PATH", (dir.file("a") + ":" + dir.file("b") + ":" + dir.file("c")).c_str(), 1);
    auto p = choose_program();
    ASSERT_TRUE(p);  // "whisper-cli" wins over an earlier "whisper"; the first folder wins
    EXPECT_EQ(p->path, b_cli);
    EXPECT_EQ(p->conventions, Conventions::WhisperCpp);

    ::setenv("PATH", (dir.file("a") + "/").c_str(), 1);
    p = choose_program();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->path, a_whisper);
    EXPECT_EQ(p->conventions, Conventions::OpenAiWhisper);

    // The variable naming a folder or a missing file is ignored.
    for (std::string v : {dir.file("d"), dir.file("missing-cli")}) {
        ::setenv("SCREEN_RECORDER_WHISPER", v.c_str(), 1);
        p = choose_program();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->path, a_whisper);
    }
    // A file named by the variable wins without a search; "cli" anywhere in
    // its path picks the whisper.cpp conventions.
    std::string oa_in_cli_folder = put("tools-cli/whisper");
    ::setenv("SCREEN_RECORDER_WHISPER", oa_in_cli_folder.c_str(), 1);
    p = choose_program();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->path, oa_in_cli_folder);
    EXPECT_EQ(p->conventions, Conventions::WhisperCpp);
    std::string named = put("e/stt");
    ::setenv("SCREEN_RECORDER_WHISPER", named.c_str(), 1);
    p = choose_program();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->conventions, Conventions::OpenAiWhisper);
    ::setenv("SCREEN_RECORDER_WHISPER", (named + "\xff").c_str(), 1);  // not UTF-8: unset
    EXPECT_EQ(choose_program()->path, a_whisper);
}

TEST_F(ProgramChoice, EmptyPathEntriesAreNotTheWorkingFolder) {
    put("cwd/whisper-cli");
    put("only/whisper");
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir.file("cwd").c_str()), 0);
    ::setenv("PATH", "::", 1);
    EXPECT_FALSE(find_binary("whisper-cli"));
    ::setenv("PATH", (":::" + dir.file("only") + "::").c_str(), 1);
    EXPECT_EQ(find_binary("whisper"), dir.file("only/whisper"));
    EXPECT_FALSE(find_binary("whisper-cli"));
    ::unsetenv("PATH");
    EXPECT_FALSE(find_binary("whisper"));
    ASSERT_EQ(::chdir(old), 0);
}

}  // namespace
}  // namespace velquin::captions
