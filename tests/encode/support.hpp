// Helpers of the encode tests: temporary folders, stand-in executables that
// play a misbehaving ffmpeg, running the real ffmpeg and ffprobe to make and
// inspect media, and a watchdog that turns a hang into a failure.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "encode/ffmpeg.hpp"
#include "encode/process.hpp"

namespace velquin::encode::test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "velquin-encode-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        if (!made) std::abort();
        path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An executable shell script standing in for ffmpeg; it ignores its arguments
// unless the body uses them.
inline std::string make_script(const TempDir& dir, const std::string& name,
                               const std::string& body) {
    std::string path = dir / name;
    write_text(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// The real ffmpeg of the machine.
inline std::string real_ffmpeg() {
    auto found = locate_ffmpeg();
    if (!found) {
        ADD_FAILURE() << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
        return "ffmpeg";
    }
    return *found;
}

inline std::string real_ffprobe() {
    fs::path ff = real_ffmpeg();
    fs::path probe = ff.parent_path() / "ffprobe";
    return probe.string();
}

// Runs a program to its end and gives its standard output; a failure fails
// the test.
inline std::string run_tool(const std::string& program, const std::vector<std::string>& args) {
    auto child = Child::spawn(program, args,
                              {.in = Stdio::Null, .out = Stdio::Pipe, .err = Stdio::Drained});
    if (!child) {
        ADD_FAILURE() << "cannot run " << program << ": " << err_str(child.error());
        return {};
    }
    std::string out;
    {
        UniqueFd fd = child->take_stdout();
        char buf[8192];
        for (;;) {
            ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
    }
    auto status = wait_checked(std::move(*child), "tool");
    if (!status) ADD_FAILURE() << program << ": " << err_str(status.error());
    return out;
}

// Makes a media file with the real ffmpeg from lavfi sources.
inline void make_media(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"-hide_banner", "-loglevel", "error", "-y"};
    full.insert(full.end(), args.begin(), args.end());
    run_tool(real_ffmpeg(), full);
}

// "key=value" lines (as ffprobe writes them) as a map; other lines are left out.
inline std::map<std::string, std::string> key_values(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// "key=value" lines of ffprobe about one stream.
inline std::map<std::string, std::string> probe_stream(const std::string& file,
                                                       const std::string& stream,
                                                       bool count_frames = false) {
    std::vector<std::string> args = {"-v", "error"};
    if (count_frames) args.push_back("-count_frames");
    args.insert(args.end(), {"-select_streams", stream, "-show_entries",
                             "stream=codec_name,codec_type,width,height,nb_read_frames,"
                             "duration,channels",
                             "-of", "default=nw=1", file});
    return key_values(run_tool(real_ffprobe(), args));
}

// The number of streams of each type ("video", "audio") in a file.
inline std::map<std::string, int> stream_types(const std::string& file) {
    std::map<std::string, int> out;
    std::istringstream lines(run_tool(
        real_ffprobe(),
        {"-v", "error", "-show_entries", "stream=codec_type", "-of", "default=nw=1:nk=1", file}));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ++out[line];
    return out;
}

inline double format_duration(const std::string& file) {
    std::string out = run_tool(real_ffprobe(), {"-v", "error", "-show_entries", "format=duration",
                                                "-of", "default=nw=1:nk=1", file});
    return std::atof(out.c_str());
}

// Whether a process id no longer names a live process of ours: gone (reaped)
// rather than a zombie waiting to be reaped.
inline bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0.
inline char process_state(pid_t pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return 0;
    return stat[close + 2];
}

inline void wait_until_dead(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        char s = process_state(pid);
        if (s == 'Z' || s == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "process " << pid << " did not end";
}

// Ends the test program with a message when the guarded block takes much
// longer than `seconds` (what it takes on a busy machine): a hang becomes a
// failure, with its ffmpeg children stopped, instead of a stuck test run. The
// limit is four times that, within CTest's own limit of 600 s: a loaded
// machine has taken 120 s over encodes that take 12 s on two idle cores.
class Watchdog {
public:
    Watchdog(int expected_seconds, std::string what) : what_(std::move(what)) {
        const int seconds = std::min(expected_seconds * 4, 540);
        thread_ = std::thread([this, seconds] {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                std::fprintf(stderr, "watchdog: %s did not finish in %d s\n", what_.c_str(),
                             seconds);
                kill_own_children();
                std::_Exit(3);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    // The children of this process would outlive it (a hung ffmpeg goes on
    // writing its file): stop them first.
    static void kill_own_children() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::istringstream status(read_text(entry.path().string() + "/status"));
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("PPid:")) {
                    if (std::stol(line.substr(5)) == ::getpid()) ::kill(std::stoi(name), SIGKILL);
                    break;
                }
        }
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Joins an argument list with blanks, for printing.
inline std::string join_args(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

// Compares two argument lists element by element, naming the first
// difference.
inline void expect_args(const std::vector<std::string>& got,
                        const std::vector<std::string>& want) {
    size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << "argument " << i << ": got \"" << got[i] << "\", want \"" << want[i]
                          << "\"\n got:  " << join_args(got) << "\n want: " << join_args(want);
            return;
        }
    if (got.size() != want.size())
        ADD_FAILURE() << "got " << got.size() << " arguments, want " << want.size()
                      << "\n got:  " << join_args(got) << "\n want: " << join_args(want);
}

// A limit on the size of the files written while it lives, which children
// spawned meanwhile keep: past it a write fails with "File too large" (EFBIG),
// as a full disk's fails with ENOSPC, without needing a disk of its own.
// SIGXFSZ is ignored, so a write past it fails instead of killing the writer.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ADD_FAILURE() << "cannot limit the file size";
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int);
};

}  // namespace velquin::encode::test
