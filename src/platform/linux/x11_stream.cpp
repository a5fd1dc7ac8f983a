// The capture stream over X11: a thread "vornax-stream" that wakes once per
// frame interval, grabs the target and hands the sample to the output
// handler, and between intervals watches the X connection for the events
// that end the stream (the window destroyed, the display disconnected, the
// connection lost), which it reports through the error handler at once.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/thread.hpp"
#include "vornax/log.hpp"
#include "../../vornax/window_system.hpp"
#include "x11_grabber.hpp"

namespace velquin::vornax::ws {

namespace {

using Clock = std::chrono::steady_clock;

class X11Stream final : public Stream {
public:
    X11Stream(StreamConfig config, capturer::engine::Capturer output, capturer::engine::ErrorHandler on_error,
              std::unique_ptr<Link> link)
        : config_(std::move(config)),
          output_(std::move(output)),
          on_error_(std::move(on_error)),
          link_(std::move(link)) {}

    ~X11Stream() override { (void)stop(); }

    Status start() override {
        if (running_) return {};
        // The session's connection serves the first start; a later one
        // connects afresh.
        auto grabber = VQ_TRY(link_ ? platform::x11::Grabber::open(std::move(std::exchange(link_, nullptr)->conn), config_)
                                    : platform::x11::Grabber::open(config_));
        int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) return std::unexpected(Error::os(errno).context("creating the stream's wake-up descriptor"));
        grabber_ = std::move(grabber);
        wake_fd_ = wake;
        stop_requested_.store(false);
        auto thread = Thread::start("vornax-stream", [this] { run(); });
        if (!thread) {
            grabber_.reset();
            close(wake_fd_);
            wake_fd_ = -1;
            return std::unexpected(std::move(thread.error()).context("starting the capture thread"));
        }
        thread_ = std::move(*thread);
        running_ = true;
        return {};
    }

    Status stop() override {
        if (!running_) return {};
        stop_requested_.store(true);
        uint64_t one = 1;
        (void)!write(wake_fd_, &one, sizeof one);
        thread_.join();
        grabber_.reset();
        close(wake_fd_);
        wake_fd_ = -1;
        running_ = false;
        return {};
    }

private:
    // A failing stream ends the recording (the error handler), not the program.
    void run() {
        try {
            loop();
        } catch (const std::exception& e) {
            vornax::log_warn(std::string("capture stream failed: ") + e.what());
            on_error_();
        } catch (...) {
            vornax::log_warn("capture stream failed");
            on_error_();
        }
    }

    // Waits for events, the stop request or the deadline; true at the deadline.
    bool wait_until(Clock::time_point deadline) {
        for (;;) {
            if (stop_requested_.load()) return false;
            auto handled = grabber_->handle_events();
            if (!handled) {
                end(handled.error());
                return false;
            }
            auto now = Clock::now();
            if (now >= deadline) return true;
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
            timespec ts{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
            pollfd fds[2] = {{grabber_->fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            int n = ppoll(fds, 2, &ts, nullptr);
            if (n < 0 && errno != EINTR) {
                end(Error::os(errno).context("waiting for X events"));
                return false;
            }
            if (fds[0].revents & (POLLERR | POLLHUP)) {
                // Let handle_events see the broken connection.
                (void)grabber_->handle_events();
                end(Error("the connection to the X server broke"));
                return false;
            }
        }
    }

    void end(const Error& why) {
        vornax::log_warn("capture stream ended: " + err_str(why));
        on_error_();
    }

    void loop() {
        const auto interval = std::chrono::nanoseconds(1000000000LL / config_.fps);
        auto next = Clock::now();
        for (;;) {
            if (!wait_until(next)) return;
            const auto tick = Clock::now();
            auto sample = grabber_->grab();
            if (!sample) {
                end(sample.error());
                return;
            }
            if (*sample) output_(std::move(**sample), StreamOutputType::Screen);
            // A steady cadence, but never two frames closer than an interval
            // after a late wake-up.
            next += interval;
            if (tick - (next - interval) > std::chrono::milliseconds(2)) next = tick + interval;
        }
    }

    StreamConfig config_;
    capturer::engine::Capturer output_;
    capturer::engine::ErrorHandler on_error_;
    std::unique_ptr<Link> link_;
    std::unique_ptr<platform::x11::Grabber> grabber_;
    Thread thread_;
    std::atomic<bool> stop_requested_{false};
    int wake_fd_ = -1;
    bool running_ = false;
};

}  // namespace

Result<std::unique_ptr<Stream>> create_stream(StreamConfig config, capturer::engine::Capturer output,
                                              capturer::engine::ErrorHandler on_error, Session* session) {
    if (config.width == 0 || config.height == 0) return fail("the capture area is empty");
    std::unique_ptr<Link> link = session ? session->take_link() : nullptr;
    return std::unique_ptr<Stream>(
        new X11Stream(std::move(config), std::move(output), std::move(on_error), std::move(link)));
}

}  // namespace velquin::vornax::ws
