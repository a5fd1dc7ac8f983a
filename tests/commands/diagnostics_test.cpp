/*
 * Exercises the diagnostics logger: the line format, the per-target level filter, a log file
 * switched on and off in a folder, threads writing at once, and panics caught by catch_panic or
 * the terminate hook. The fixture gives each test a fresh folder, or, inside a death-test child,
 * the parent's folder. It switches the file off and sets the level back to Info afterwards, so
 * state set in one test does not leak into the next.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/log.hpp"
#include "support.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;

// Counts non-overlapping hits, resuming past each match: "aa" in "aaa" counts once.
int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

class Diagnostics : public testing::Test {
protected:
    void SetUp() override {
        diagnostics::init();
        // A death test runs its test again in a child process, which works
        // in its parent's folder.
        if (const char* parent = std::getenv("VELQUIN_TERMINATE_DIR")) {
            dir_ = parent;
            return;
        }
        // The folder is named after the test, so tests never share a log file.
        dir_ = test::temp_dir(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // Switched off before the folder is removed, and the maximum level reset because one test
        // raises it to Trace.
        diagnostics::set_enabled(dir_.string(), false);
        log::set_max_level(log::LevelFilter::Info);
        fs::remove_all(dir_);
    }
    std::string log_text() { return test::fs_read(dir_ / "diagnostics.log"); }

    fs::path dir_;
};

TEST_F(Diagnostics, LinesReadLevelTargetEmDashMessage) {
    EXPECT_EQ(diagnostics::format_line(log::Level::Warn, "velquin_lib::commands", "could not register hotkey X"),
              "[WARN] velquin_lib::commands \u2014 could not register hotkey X");
    EXPECT_EQ(diagnostics::format_line(log::Level::Error, "velquin_lib", "a"), "[ERROR] velquin_lib \u2014 a");
    // Format is "[LEVEL] target", separator, message; an empty message still keeps the separator
    // and its trailing space.
    EXPECT_EQ(diagnostics::format_line(log::Level::Info, "t", ""), "[INFO] t \u2014 ");
    EXPECT_EQ(diagnostics::format_line(log::Level::Debug, "t", "x"), "[DEBUG] t \u2014 x");
    EXPECT_EQ(diagnostics::format_line(log::Level::Trace, "t", "x"), "[TRACE] t \u2014 x");

    testing::internal::CaptureStderr();
    log::warn("velquin_lib::commands", "two\nlines");
    std::string err = testing::internal::GetCapturedStderr();
    // stderr gets the formatted line with a newline appended, and a newline inside the message is
    // kept as is.
    EXPECT_EQ(err, "[WARN] velquin_lib::commands \u2014 two\nlines\n");
}

TEST_F(Diagnostics, TheSinkLetsDebugThroughOnlyForTheProgramsOwnTargets) {
    diagnostics::DualLogger logger;
    struct {
        log::Level level;
        const char* target;
        bool passes;
    } cases[] = {
        {log::Level::Error, "hyper", true},          {log::Level::Warn, "other::x", true},
        {log::Level::Info, "", true},                {log::Level::Debug, "velquin_lib::commands", true},
        {log::Level::Trace, "velquin", true},        {log::Level::Debug, "other", false},
        {log::Level::Trace, "xvelquin", false},      {log::Level::Debug, "Velquin", false},
    };
    // In these cases Error, Warn and Info pass for any target. Debug and Trace pass only for
    // targets starting with "velquin", matched case-sensitively, so "xvelquin" and "Velquin" fail.
    for (const auto& c : cases) EXPECT_EQ(logger.enabled(c.level, c.target), c.passes) << c.target;

    // With the maximum level at Info, Debug records never reach the sink.
    EXPECT_EQ(log::max_level(), log::LevelFilter::Info);
    testing::internal::CaptureStderr();
    log::debug("velquin_lib", "hidden at info");
    // Two filters apply in turn: the global maximum level first, then the sink's per-target check.
    log::set_max_level(log::LevelFilter::Trace);
    log::debug("other_crate", "dropped by the sink");
    log::debug("velquin_lib::export", "shown");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[DEBUG] velquin_lib::export \u2014 shown\n");
}

TEST_F(Diagnostics, SwitchingOnTwiceWritesOneEnabledLineAndOffOnAppends) {
    auto sub = dir_ / "not" / "there" / "yet";
    testing::internal::CaptureStderr();
    log::info("velquin_lib", "before: stderr only");
    // Enabling creates the missing folders. The repeated enable writes no second header, while an
    // enable after an off writes another, in append mode.
    diagnostics::set_enabled(sub.string(), true);
    diagnostics::set_enabled(sub.string(), true);
    log::warn("velquin_lib::commands", "first");
    diagnostics::set_enabled(sub.string(), false);
    log::warn("velquin_lib::commands", "while off");
    diagnostics::set_enabled(sub.string(), false);
    diagnostics::set_enabled(sub.string(), true);
    log::error("velquin_lib", "second");
    diagnostics::set_enabled(sub.string(), false);
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(test::fs_read(sub / "diagnostics.log"),
              "--- diagnostics enabled ---\n"
              "[WARN] velquin_lib::commands \u2014 first\n"
              "--- diagnostics enabled ---\n"
              "[ERROR] velquin_lib \u2014 second\n");
    // stderr gets all four records, the one logged while off included, but never the header.
    EXPECT_EQ(count_of(err, "\u2014"), 4) << err;
    EXPECT_EQ(count_of(err, "diagnostics enabled"), 0) << "the opening line goes only to the file";
}

TEST_F(Diagnostics, OffFromTheStartCreatesNothing) {
    auto sub = dir_ / "data";
    diagnostics::set_enabled(sub.string(), false);
    log::warn("velquin_lib", "to stderr");
    // An off without a prior on must not create the folder.
    EXPECT_FALSE(fs::exists(sub));
}

TEST_F(Diagnostics, AnUnopenableLogFileIsSilentAndLinesStillReachStderr) {
    // A folder standing where the log file goes makes the open fail; records still reach stderr
    // and nothing is reported.
    fs::create_directories(dir_ / "diagnostics.log");
    testing::internal::CaptureStderr();
    diagnostics::set_enabled(dir_.string(), true);
    log::warn("velquin_lib", "still shown");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[WARN] velquin_lib \u2014 still shown\n");
    EXPECT_TRUE(fs::is_directory(dir_ / "diagnostics.log"));

    // A later switch, once the file can be opened, works.
    fs::remove(dir_ / "diagnostics.log");
    diagnostics::set_enabled(dir_.string(), true);
    EXPECT_EQ(log_text(), "--- diagnostics enabled ---\n");
}

TEST_F(Diagnostics, ExistingContentIsKept) {
    {
        std::ofstream(dir_ / "diagnostics.log") << "old line\n";
    }
    // Existing content is kept and the header is appended after it.
    diagnostics::set_enabled(dir_.string(), true);
    EXPECT_EQ(log_text(), "old line\n--- diagnostics enabled ---\n");
}

TEST_F(Diagnostics, LinesOfManyThreadsNeverInterleaveInTheFile) {
    diagnostics::set_enabled(dir_.string(), true);
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    // Eight threads log 200 long lines each. Every file line must match the whole pattern with
    // equal thread numbers in the target and the text, so no two lines share a line.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                log::info("velquin_lib::t" + std::to_string(t), "line " + std::to_string(i) + " of thread " +
                                                                     std::to_string(t) + std::string(100, 'x'));
            }
        });
    }
    for (auto& th : threads) th.join();
    // stderr is captured only to keep the 1600 lines out of the test output.
    testing::internal::GetCapturedStderr();
    diagnostics::set_enabled(dir_.string(), false);

    std::istringstream in(log_text());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "--- diagnostics enabled ---");
    std::regex shape("\\[INFO\\] velquin_lib::t([0-7]) \u2014 line [0-9]+ of thread ([0-7])x{100}");
    int n = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        EXPECT_EQ(m[1], m[2]);
        ++n;
    }
    EXPECT_EQ(n, 8 * 200);
}

TEST_F(Diagnostics, APanicGoesToTheOpenFileAndAlwaysToStderr) {
    testing::internal::CaptureStderr();
    // catch_panic returns false when the body throws and true when it returns. The panic text
    // always goes to stderr, but to the file only while it is enabled, with a [PANIC] prefix
    // there.
    bool ok = diagnostics::catch_panic("thread recorder", [] { throw std::runtime_error("while closed"); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("panicked at thread recorder:\nwhile closed\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_ / "diagnostics.log"));

    diagnostics::set_enabled(dir_.string(), true);
    testing::internal::CaptureStderr();
    diagnostics::catch_panic("thread export", [] { throw std::runtime_error("while open"); });
    EXPECT_TRUE(diagnostics::catch_panic("thread export", [] {}));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(log_text(), "--- diagnostics enabled ---\n[PANIC] panicked at thread export:\nwhile open\n");
}

// An exception that escapes a thread ends the process through std::terminate;
// the hook writes it into the open file, then the previous handler runs.
TEST_F(Diagnostics, TheTerminateHookWritesThePanicThenThePreviousHandlerRuns) {
    // The threadsafe style re-runs this test in a child process. VELQUIN_TERMINATE_DIR makes the
    // child's SetUp use this folder, so the file the child writes can be read here afterwards.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("VELQUIN_TERMINATE_DIR", dir_.c_str(), 1);
    std::string dir = dir_.string();
    // The matched text comes from the terminate handler that was in place before the hook, which
    // shows the hook passes control on.
    EXPECT_DEATH(
        {
            diagnostics::init();
            diagnostics::set_enabled(dir, true);
            std::thread([] { throw std::runtime_error("escaped the thread"); }).join();
        },
        "terminate called after throwing an instance of 'std::runtime_error'");
    // Unset so later tests get their own folders again.
    unsetenv("VELQUIN_TERMINATE_DIR");
    EXPECT_EQ(log_text(), "--- diagnostics enabled ---\n[PANIC] panicked at std::terminate:\nescaped the thread\n");
}

}  // namespace
}  // namespace velquin
