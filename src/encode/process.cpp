#include "encode/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/thread.hpp"
#include "base/utf8.hpp"

extern char** environ;

namespace velquin::encode {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::string exit_status_text(int wait_status) {
    if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        int sig = WTERMSIG(wait_status);
        std::string text = "signal: " + std::to_string(sig);
        if (const char* name = sigabbrev_np(sig)) text += std::string(" (SIG") + name + ")";
        if (WCOREDUMP(wait_status)) text += " (core dumped)";
        return text;
    }
    return "unrecognised wait status: " + std::to_string(wait_status);
}

void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = SIG_IGN;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGPIPE, &sa, nullptr);
    });
}

std::string stderr_text(std::string bytes) {
    // The tail may start inside a multi-byte character, and ffmpeg echoes
    // file names in whatever bytes they have: keep the message readable.
    return std::string(trim_ascii(to_utf8_lossy(bytes)));
}

// Reads one standard-error pipe on its own thread until the end of the stream
// or until told to stop, keeping the last kStderrTailBytes.
class StderrDrain {
public:
    static Result<std::unique_ptr<StderrDrain>> start(UniqueFd fd) {
        auto drain = std::unique_ptr<StderrDrain>(new StderrDrain());
        int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
        drain->fd_ = std::move(fd);
        drain->wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        drain->thread_ = VQ_TRY(Thread::start("ffmpeg-stderr", [d = drain.get()] { d->run(); })
                                    .context("starting the thread that reads the child's errors"));
        return drain;
    }

    ~StderrDrain() { stop(); }

    // Tells the thread to read what is left in the pipe and end, waits for it,
    // and gives the kept bytes.
    std::string finish() {
        stop();
        if (tail_.size() > kStderrTailBytes) {
            tail_.erase(0, tail_.size() - kStderrTailBytes);
            truncated_ = true;
        }
        if (truncated_) {
            // The cut may have split a character: drop its continuation bytes.
            size_t skip = 0;
            while (skip < 3 && skip < tail_.size() &&
                   (static_cast<unsigned char>(tail_[skip]) & 0xC0) == 0x80)
                ++skip;
            tail_.erase(0, skip);
        }
        return std::move(tail_);
    }

private:
    StderrDrain() = default;

    void stop() {
        if (!thread_.joinable()) return;
        if (wake_) {
            uint64_t one = 1;
            ssize_t n = ::write(wake_.get(), &one, sizeof one);
            (void)n;
            thread_.join();
        } else {
            // Without a wake-up descriptor the thread reads to the end of the
            // stream, which comes once the child has been reaped.
            thread_.join();
        }
    }

    // Reads everything available now; false at the end of the stream or on
    // an error (what was read before it is kept).
    bool read_available() {
        char buf[8192];
        for (;;) {
            ssize_t n = ::read(fd_.get(), buf, sizeof buf);
            if (n > 0) {
                tail_.append(buf, static_cast<size_t>(n));
                if (tail_.size() > 2 * kStderrTailBytes) {
                    tail_.erase(0, tail_.size() - kStderrTailBytes);
                    truncated_ = true;
                }
                continue;
            }
            if (n == 0) return false;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }

    void run() {
        for (;;) {
            pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            int r = ::poll(fds, wake_ ? 2 : 1, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents != 0 && !read_available()) return;
            if (wake_ && fds[1].revents != 0) {
                // The child has ended: what it wrote is in the pipe already.
                read_available();
                return;
            }
        }
    }

    UniqueFd fd_;
    UniqueFd wake_;
    Thread thread_;
    std::string tail_;
    bool truncated_ = false;
};

namespace {

// A descriptor that cannot be mistaken for one of the three standard streams
// while the child's streams are being arranged.
int above_stdio(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

struct PipePair {
    UniqueFd read, write;
};

Result<PipePair> make_pipe() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return std::unexpected(Error::os(errno));
    PipePair pair{UniqueFd(above_stdio(p[0])), UniqueFd(above_stdio(p[1]))};
    if (!pair.read || !pair.write) return std::unexpected(Error::os(errno));
    return pair;
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

}  // namespace

Result<Child> Child::spawn(const std::string& program, const std::vector<std::string>& args,
                           const Options& options) {
    ignore_sigpipe();

    UniqueFd null_fd;
    auto need_null = [&]() -> Status {
        if (null_fd) return {};
        null_fd = UniqueFd(above_stdio(::open("/dev/null", O_RDWR | O_CLOEXEC)));
        if (!null_fd) return std::unexpected(Error::os(errno));
        return {};
    };

    SpawnSetup setup;
    Child child;
    // The child's ends of the pipes, closed in the parent once it runs.
    UniqueFd child_in, child_out, child_err;

    if (options.in == Stdio::Inherit) {
        // Nothing to arrange: the child keeps this process's stream.
    } else if (options.in == Stdio::Null) {
        VQ_CHECK(need_null());
        posix_spawn_file_actions_adddup2(&setup.actions, null_fd.get(), STDIN_FILENO);
    } else {
        auto p = VQ_TRY(make_pipe());
        child_in = std::move(p.read);
        child.in_ = std::move(p.write);
        if (options.pipe_size > 0) ::fcntl(child.in_.get(), F_SETPIPE_SZ, options.pipe_size);
        posix_spawn_file_actions_adddup2(&setup.actions, child_in.get(), STDIN_FILENO);
    }

    if (options.out == Stdio::Inherit) {
        // Nothing to arrange: the child keeps this process's stream.
    } else if (options.out == Stdio::Null) {
        VQ_CHECK(need_null());
        posix_spawn_file_actions_adddup2(&setup.actions, null_fd.get(), STDOUT_FILENO);
    } else {
        auto p = VQ_TRY(make_pipe());
        child_out = std::move(p.write);
        child.out_ = std::move(p.read);
        if (options.pipe_size > 0) ::fcntl(child.out_.get(), F_SETPIPE_SZ, options.pipe_size);
        posix_spawn_file_actions_adddup2(&setup.actions, child_out.get(), STDOUT_FILENO);
    }

    if (options.err == Stdio::Inherit) {
        // Nothing to arrange: the child keeps this process's stream.
    } else if (options.err == Stdio::Null) {
        VQ_CHECK(need_null());
        posix_spawn_file_actions_adddup2(&setup.actions, null_fd.get(), STDERR_FILENO);
    } else {
        auto p = VQ_TRY(make_pipe());
        child_err = std::move(p.write);
        child.err_ = std::move(p.read);
        posix_spawn_file_actions_adddup2(&setup.actions, child_err.get(), STDERR_FILENO);
    }

    // Whatever else is open in this process (descriptors other modules made
    // without close-on-exec included) stays out of the child.
    int first_closed = 3;
    if (options.hold_fd >= 0) {
        posix_spawn_file_actions_adddup2(&setup.actions, options.hold_fd, 3);
        first_closed = 4;
    }
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_closed);

    // The child starts with no blocked signals and with the broken-pipe signal
    // at its default, whatever this process does with them.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) return std::unexpected(Error::os(rc));
    child.pid_ = pid;

    // Without its reader the child is killed and reaped again (its destructor).
    if (options.err == Stdio::Drained) child.drain_ = VQ_TRY(StderrDrain::start(std::move(child.err_)));
    return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      drain_(std::move(other.drain_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        release_all();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        in_ = std::move(other.in_);
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
        drain_ = std::move(other.drain_);
    }
    return *this;
}

Child::~Child() { release_all(); }

void Child::release_all() {
    in_.reset();
    out_.reset();
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        status_ = st;
    }
    drain_.reset();
    err_.reset();
    pid_ = -1;
    status_.reset();
}

void Child::kill() {
    if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

Result<int> Child::wait() {
    in_.reset();
    if (status_) return *status_;
    if (pid_ <= 0) return std::unexpected(Error::os(ECHILD));
    int st = 0;
    for (;;) {
        pid_t r = ::waitpid(pid_, &st, 0);
        if (r == pid_) break;
        if (r < 0 && errno == EINTR) continue;
        int e = r < 0 ? errno : ECHILD;
        // The child cannot be waited for any more (someone else reaped it):
        // never signal that process id again.
        pid_ = -1;
        return std::unexpected(Error::os(e));
    }
    status_ = st;
    return st;
}

std::string Child::take_stderr_tail() {
    if (!drain_) return {};
    std::string tail = drain_->finish();
    drain_.reset();
    return tail;
}

}  // namespace velquin::encode
