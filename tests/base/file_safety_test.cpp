// The file-safety helpers: a read that a cancel stops between its pieces,
// and the work folders a killed process left in the temporary folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/file_safety.hpp"
#include "base/work_dir.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;

struct Tmp {
    fs::path dir;
    std::string old_tmpdir;
    Tmp() {
        char tmpl[] = "/tmp/velquin-file-safety.XXXXXX";
        dir = ::mkdtemp(tmpl);
        if (const char* t = std::getenv("TMPDIR")) old_tmpdir = t;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~Tmp() {
        if (old_tmpdir.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", old_tmpdir.c_str(), 1);
        fs::remove_all(dir);
    }
};

// The export reads a cursor track of hundreds of MB with its cancel flag:
// once the flag is set the reading stops with "reading stopped" instead of
// going through the rest.
TEST(FileSafety, AReadStopsOnceItsFlagIsSet) {
    Tmp tmp;
    const fs::path file = tmp.dir / "track.json";
    const std::string bytes(3 << 20, 'x');
    std::ofstream(file, std::ios::binary) << bytes;

    std::atomic<bool> stop{false};
    auto whole = read_file_until(file.string(), 8 << 20, stop);
    ASSERT_TRUE(whole) << err_str(whole.error());
    EXPECT_EQ(*whole, bytes);
    auto capped = read_file_until(file.string(), 1 << 20, stop);
    ASSERT_FALSE(capped);
    EXPECT_TRUE(err_str(capped.error()).starts_with("file too large (")) << err_str(capped.error());

    stop = true;
    auto stopped = read_file_until(file.string(), 8 << 20, stop);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(err_str(stopped.error()), "reading stopped");
}

// A pid that surely belonged to a process that has ended: a child, reaped.
pid_t ended_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(FileSafety, WorkFoldersOfProcessesThatAreGoneAreRemoved) {
    Tmp tmp;
    const pid_t gone = ended_pid();
    ASSERT_TRUE(process_gone(gone));
    EXPECT_FALSE(process_gone(::getpid()));
    EXPECT_FALSE(process_gone(1)) << "another user's process still exists";

    const std::string prefix = "velquin-export-";
    const fs::path dead = tmp.dir / (prefix + std::to_string(gone) + "-abc123");
    const fs::path mine = tmp.dir / (prefix + std::to_string(::getpid()) + "-def456");
    const fs::path init = tmp.dir / (prefix + "1-ghi789");
    const fs::path other = tmp.dir / ("velquin-other-" + std::to_string(gone) + "-jkl012");
    const fs::path odd = tmp.dir / (prefix + "x-mno345");
    for (const auto& d : {dead, mine, init, other, odd}) fs::create_directories(d);
    std::ofstream(dead / "screenrec-clicks-1.wav") << "RIFF";
    // A link planted under such a name is not followed, nor removed.
    const fs::path target = tmp.dir / "target";
    fs::create_directories(target);
    std::ofstream(target / "keep") << "keep";
    const fs::path link = tmp.dir / (prefix + std::to_string(gone) + "-link00");
    fs::create_directory_symlink(target, link);

    EXPECT_EQ(remove_abandoned_work_dirs(prefix), 1u);
    EXPECT_FALSE(fs::exists(dead));
    for (const auto& d : {mine, init, other, odd}) EXPECT_TRUE(fs::is_directory(d)) << d;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(target / "keep"));

    // A real WorkDir of this process is never touched.
    auto w = WorkDir::create(prefix);
    ASSERT_TRUE(w);
    EXPECT_EQ(remove_abandoned_work_dirs(prefix), 0u);
    EXPECT_TRUE(fs::is_directory(w->path()));
}

}  // namespace
}  // namespace velquin
