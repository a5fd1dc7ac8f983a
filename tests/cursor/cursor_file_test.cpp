// "cursor.json" as the recorder writes it: compact, keys in order, numbers
// that read back exactly, and the error contexts of each failing step.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "base/fs_util.hpp"
#include "recorder/cursor_data_writer.hpp"

using namespace velquin;
namespace fs = std::filesystem;

namespace {

class CursorDataWriter : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velquin-cursor-file.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name = "cursor.json") const { return (dir_ / name).string(); }
    std::string text(const std::string& name = "cursor.json") const { return read_file(path(name)).value(); }

    fs::path dir_;
};

}  // namespace

TEST_F(CursorDataWriter, EmptyRecordingIsThe62ByteForm) {
    ASSERT_TRUE(recorder::write_cursor_data(path(), {}));
    EXPECT_EQ(text(), R"({"samples":[],"clicks":[],"keys":[],"scrolls":[],"windows":[]})");
    EXPECT_EQ(text().size(), 62u);
}

TEST_F(CursorDataWriter, EveryRecordInItsKeyOrder) {
    CursorRecording rec;
    rec.samples = {{0, 0.5, 0.5}, {16, 1, 0}};
    rec.clicks = {{20, 0.5, 0.5, ClickButton::Left, false, std::nullopt, std::nullopt, std::nullopt},
                  {40, 0.1, 0.2, ClickButton::Middle, true, 90, 0.3, 0.4}};
    rec.keys = {{50, "A", true, false, true, false}, {60, "say \"hi\" \\", false, true, false, true}};
    rec.scrolls = {{70, 0.5, 0.5, -0.3, 1}};
    rec.windows = {{80, -0.125, 0.5, 0.25, 1.5}};
    ASSERT_TRUE(recorder::write_cursor_data(path(), rec));
    EXPECT_EQ(text(),
              R"({"samples":[{"tMs":0,"x":0.5,"y":0.5},{"tMs":16,"x":1.0,"y":0.0}],)"
              R"("clicks":[{"tMs":20,"x":0.5,"y":0.5,"button":"left","isDrag":false,"endTMs":null,"endX":null,"endY":null},)"
              R"({"tMs":40,"x":0.1,"y":0.2,"button":"middle","isDrag":true,"endTMs":90,"endX":0.3,"endY":0.4}],)"
              R"("keys":[{"tMs":50,"key":"A","shift":true,"ctrl":false,"alt":true,"meta":false},)"
              R"({"tMs":60,"key":"say \"hi\" \\","shift":false,"ctrl":true,"alt":false,"meta":true}],)"
              R"("scrolls":[{"tMs":70,"x":0.5,"y":0.5,"dx":-0.3,"dy":1.0}],)"
              R"("windows":[{"tMs":80,"x":-0.125,"y":0.5,"w":0.25,"h":1.5}]})");
    auto back = read_cursor_file(path());
    ASSERT_TRUE(back) << err_str(back.error());
    EXPECT_EQ(*back, rec);
}

TEST_F(CursorDataWriter, NumbersThatAreNotFiniteAreNull) {
    CursorRecording rec;
    rec.scrolls = {{1, std::numeric_limits<double>::quiet_NaN(), 0.5, std::numeric_limits<double>::infinity(), 1}};
    ASSERT_TRUE(recorder::write_cursor_data(path(), rec));
    EXPECT_EQ(text(), R"({"samples":[],"clicks":[],"keys":[],"scrolls":[{"tMs":1,"x":null,"y":0.5,"dx":null,"dy":1.0}],"windows":[]})");
}

TEST_F(CursorDataWriter, LongTrackSpillsThroughTheBufferAndReadsBackExactly) {
    CursorRecording rec;
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    for (uint64_t t = 0; t < 200'000; ++t) rec.samples.push_back({t * 8, next(), next()});
    for (uint64_t t = 0; t < 1'000; ++t) rec.keys.push_back({t, std::string(1, static_cast<char>('A' + t % 26)), true, false, false, false});
    ASSERT_TRUE(recorder::write_cursor_data(path(), rec));
    auto back = read_cursor_file(path());
    ASSERT_TRUE(back) << err_str(back.error());
    EXPECT_TRUE(*back == rec);
}

TEST_F(CursorDataWriter, ASecondWriteReplacesTheFile) {
    CursorRecording rec;
    rec.samples = {{0, 0.25, 0.75}};
    ASSERT_TRUE(recorder::write_cursor_data(path(), rec));
    ASSERT_TRUE(recorder::write_cursor_data(path(), {}));
    EXPECT_EQ(text().size(), 62u);
}

TEST_F(CursorDataWriter, FileModeFollowsTheCreationMask) {
    mode_t old = umask(027);
    auto s = recorder::write_cursor_data(path(), {});
    umask(old);
    ASSERT_TRUE(s);
    struct stat st {};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(CursorDataWriter, FailuresCarryTheStepThatFailed) {
    // A folder that does not exist: the file cannot be created.
    auto missing = recorder::write_cursor_data(path("no-such-folder/cursor.json"), {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(err_str(missing.error()), "creating cursor data file: No such file or directory (os error 2)");

    // A folder in place of the file.
    fs::create_directory(path("folder"));
    auto folder = recorder::write_cursor_data(path("folder"), {});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().chain().front(), "creating cursor data file");

    // A full device: a small track fails when the buffer is flushed, a long
    // one while the buffer spills during serialisation.
    auto small = recorder::write_cursor_data("/dev/full", {});
    ASSERT_FALSE(small);
    EXPECT_EQ(err_str(small.error()), "writing cursor data: No space left on device (os error 28)");
    CursorRecording big;
    for (uint64_t t = 0; t < 2'000; ++t) big.samples.push_back({t, 0.5, 0.5});
    auto spilled = recorder::write_cursor_data("/dev/full", big);
    ASSERT_FALSE(spilled);
    EXPECT_EQ(err_str(spilled.error()), "serializing cursor data: No space left on device (os error 28)");
}

TEST_F(CursorDataWriter, AFailureKeepsWhatWasWritten) {
    // A file size limit stops the writes part way through; what went out
    // before stays in the file.
    CursorRecording big;
    for (uint64_t t = 0; t < 5'000; ++t) big.samples.push_back({t, 0.5, 0.5});
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {16384, 16384};
        setrlimit(RLIMIT_FSIZE, &lim);
        auto s = recorder::write_cursor_data(path(), big);
        _exit(!s && s.error().chain().front() == "serializing cursor data" ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(text().size(), 16384u);  // two whole buffers
    EXPECT_EQ(text().substr(0, 12), R"({"samples":[)");
}
