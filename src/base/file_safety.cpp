/*
 * Provides start-up and housekeeping helpers for the program's files. `remove_abandoned_work_dirs`
 * scans the temp folder and uses `process_gone` to pick the work folders whose owning process no
 * longer exists. `read_file_until` opens through `open_for_reading` and then reads in 1 MiB
 * pieces, checking the stop flag between pieces.
 */
#include "file_safety.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include "fs_util.hpp"
#include "work_dir.hpp"

namespace velquin {

void ignore_file_size_signal() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGXFSZ, &sa, nullptr);
}

// kill with signal 0 only checks the id; EPERM means the process exists but belongs to another
// user, so only ESRCH counts as gone.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

size_t remove_abandoned_work_dirs(std::string_view prefix) {
    const std::string tmp = temp_dir();
    DIR* d = ::opendir(tmp.c_str());
    if (!d) return 0;
    std::vector<std::string> gone;
    while (dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        // For "<prefix>1234-abc", rest is "1234-abc", the dash is at 4 and the pid is 1234; no
        // dash, or a dash first, skips the name.
        const size_t dash = rest.find('-');
        if (dash == std::string_view::npos || dash == 0) continue;
        pid_t pid = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
        // The digits must fill the whole part before the dash and give a positive id.
        if (ec != std::errc() || end != rest.data() + dash || pid <= 0) continue;
        if (pid == ::getpid() || !process_gone(pid)) continue;
        const std::string path = tmp + (tmp.back() == '/' ? "" : "/") + std::string(name);
        struct stat st {};
        // Only a real folder of this user's: never a link planted under such a name.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        // Paths are collected first, and removal waits until the directory stream is closed.
        gone.push_back(path);
    }
    ::closedir(d);
    size_t removed = 0;
    for (const auto& path : gone) {
        std::error_code ec;
        // The error_code overload does not throw, and a failed removal is simply not counted.
        std::filesystem::remove_all(path, ec);
        if (!ec) ++removed;
    }
    return removed;
}

Result<std::string> read_file_until(const std::string& path, uint64_t max_bytes, const std::atomic<bool>& stop) {
    const ReadableFile file = VQ_TRY(open_for_reading(path, max_bytes));
    std::string out;
    out.reserve(static_cast<size_t>(file.size()));
    std::vector<char> buf(size_t{1} << 20);
    for (;;) {
        // A relaxed load is enough, since the flag only decides whether to stop and publishes no
        // data.
        if (stop.load(std::memory_order_relaxed)) return fail("reading stopped");
        ssize_t n = ::read(file.fd(), buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::os(errno));
        }
        if (n == 0) return out;
        // Checked again while reading, because the file can grow after its size was checked at
        // open.
        if (out.size() + static_cast<size_t>(n) > max_bytes) {
            return fail("file too large (" + std::to_string(out.size() + static_cast<size_t>(n)) + " bytes, at most " +
                        std::to_string(max_bytes) + "): " + path);
        }
        out.append(buf.data(), static_cast<size_t>(n));
    }
}

}  // namespace velquin
