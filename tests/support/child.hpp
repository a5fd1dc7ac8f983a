// Running the sound tools (pactl, paplay, ffmpeg) from the tests: an argument
// vector, no shell; a player is killed and reaped when it goes out of scope.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace velquin::test {

inline pid_t spawn(const std::vector<std::string>& args, int stdout_fd = -1) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

inline int wait_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a command to its end; its standard output goes to `out` when given.
inline int run(const std::vector<std::string>& args, std::string* out = nullptr) {
    int fds[2] = {-1, -1};
    if (out && pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = spawn(args, out ? fds[1] : -1);
    if (out) close(fds[1]);
    if (pid < 0) {
        if (out) close(fds[0]);
        return -1;
    }
    if (out) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
        close(fds[0]);
    }
    return wait_exit(pid);
}

class Child {
public:
    explicit Child(const std::vector<std::string>& args) : pid_(spawn(args)) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait_exit(pid_);
        }
    }
    bool ok() const { return pid_ > 0; }
    int wait() {
        const int rc = wait_exit(pid_);
        pid_ = -1;
        return rc;
    }

private:
    pid_t pid_;
};

}  // namespace velquin::test
