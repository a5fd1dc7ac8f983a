// Child processes of the ffmpeg layer.
//
// `Child` owns one spawned program: it is started from an argument vector with
// posix_spawn (never through a shell), every descriptor this module opens is
// close-on-exec and the child closes everything above its three standard
// streams, so no pipe leaks into another child and a reader sees the end of a
// stream as soon as the one writer has gone. A standard error that is
// `Stdio::Drained` is read by a small thread for as long as the child runs and
// only its last `kStderrTailBytes` are kept, so a chatty child can never fill
// the pipe and stall while the parent is busy writing its input.
//
// Every child is reaped: dropping a `Child` that was not waited for kills it
// with SIGKILL and waits for it. A `Child` is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"

namespace velquin::encode {

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// What a standard stream of the child is connected to.
enum class Stdio {
    Null,     // the null device
    Pipe,     // a pipe whose parent end the caller uses
    Drained,  // standard error only: a pipe read into a bounded tail while the child runs
    Inherit,  // this process's own stream, where a program's messages are meant for the user
};

inline constexpr size_t kStderrTailBytes = 64 * 1024;

// "exit status: N", or "signal: N (SIGNAME)" with " (core dumped)" when a core
// was written; `wait_status` is the status waitpid reported.
std::string exit_status_text(int wait_status);

// Makes a write into a pipe whose reader has gone fail with EPIPE instead of
// ending the process. Idempotent; spawning a child does it first.
void ignore_sigpipe();

class StderrDrain;

class Child {
public:
    struct Options {
        Stdio in = Stdio::Null;
        Stdio out = Stdio::Null;
        Stdio err = Stdio::Null;
        // Capacity asked for the piped standard input and output (0: the
        // system default). A frame pipe moves whole frames in fewer steps.
        int pipe_size = 0;
        // A descriptor the child keeps open as its descriptor 3, for as long
        // as it runs: a lock the child must go on holding should this process
        // die before it (-1: none).
        int hold_fd = -1;
    };

    // Starts `program` with `args` (not including the program itself). The
    // child inherits the environment and the working directory; a program
    // name without a slash is taken relative to the working directory, not
    // searched in PATH. A failure is the system error.
    static Result<Child> spawn(const std::string& program, const std::vector<std::string>& args,
                               const Options& options);

    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    bool reaped() const { return status_.has_value(); }

    // The parent's ends of piped streams (-1 when not piped or closed).
    int stdin_fd() const { return in_.get(); }
    bool stdin_open() const { return static_cast<bool>(in_); }
    void close_stdin() { in_.reset(); }
    UniqueFd take_stdout() { return std::move(out_); }
    UniqueFd take_stderr() { return std::move(err_); }

    // Sends SIGKILL unless the child was already reaped; a failure is ignored.
    void kill();

    // Closes standard input if it is still open, then waits for the child to
    // end and gives its wait status. Once reaped, answers the stored status.
    Result<int> wait();

    // The tail of a drained standard error. Only meaningful after `wait`: it
    // stops the drain (reading what the child left in the pipe) and hands the
    // bytes over; later calls give an empty text.
    std::string take_stderr_tail();

private:
    Child() = default;
    void release_all();

    pid_t pid_ = -1;
    std::optional<int> status_;
    UniqueFd in_, out_, err_;
    std::unique_ptr<StderrDrain> drain_;
};

// Trims ASCII white space from both ends (the base text helper).
using text::trim_ascii;

// The text of a drained standard error as the error messages use it: invalid
// UTF-8 replaced by U+FFFD, trimmed at both ends.
std::string stderr_text(std::string bytes);

}  // namespace velquin::encode
