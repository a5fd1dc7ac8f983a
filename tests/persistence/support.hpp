// Helpers shared by the persistence tests.
#pragma once

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "../commands/support.hpp"
#include "base/fs_util.hpp"
#include "shell/headless.hpp"

namespace velquin::test {

namespace fs = std::filesystem;

// A project with the eight required members and `more` (",\"k\":v") after them.
inline std::string project_json(const std::string& video_path, const std::string& more = "",
                                const std::string& version = "2", const std::string& name = "demo") {
    return R"({"version":)" + version + R"(,"name":")" + name + R"(","recording":{"videoPath":")" + video_path +
           R"(","cursorDataPath":"/r/cursor.json","width":1920,"height":1080,"fps":30,"durationMs":5000,)"
           R"("hasAudio":true,"cursorReliable":true},"trimStartMs":0,"trimEndMs":5000,"zoomSegments":[],)"
           R"("style":{"background":{"kind":"solid","color":"#fff"},"paddingPct":8,"cornerRadiusPct":2},)"
           R"("export":{"resolution":"1080p","fps":30})" +
           more + "}";
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(write_file(p.string(), text));
}

// While it lives, a file of this process cannot grow beyond `bytes`: a write
// past the limit fails with "File too large" instead of raising SIGXFSZ. The
// way to make a write fail after its file was created, also as root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit lim = old_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit old_ {};
    void (*old_handler_)(int) = nullptr;
};

// The modification time in nanoseconds.
inline int64_t mtime_ns(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Sets the modification time far into the past, so a rewrite shows.
inline void age(const fs::path& p) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
}

// One process state over the headless shell; calls go through the dispatcher
// as the page's calls do.
struct CommandHarness {
    shell::HeadlessShell shell;
    commands::App app{shell};

    commands::Answer call(const std::string& name, const std::string& json_args) {
        AnswerBox box;
        EXPECT_TRUE(commands::dispatch(commands::command_table(), app,
                                       commands::Call{name, json_request(json_args), box.reply()}));
        auto a = box.wait();
        EXPECT_TRUE(a.has_value()) << name;
        return a.value_or(commands::Answer::reject("<no answer>"));
    }
};

// A shell whose application data folder cannot be resolved.
class HomelessShell : public shell::HeadlessShell {
public:
    Result<std::string> app_data_dir() const override { return fail("unknown path"); }
    Result<std::string> home_dir() const override { return fail("unknown path"); }
    Result<std::string> document_dir() const override { return fail("unknown path"); }
};

// A JSON string literal of a path.
inline std::string quoted(const fs::path& p) {
    std::string out;
    json::append_escaped(out, p.string());
    return out;
}

}  // namespace velquin::test
