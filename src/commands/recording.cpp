#include "media.hpp"
#include "recording.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "encode/ffmpeg.hpp"
#include "base/log.hpp"
#include "recorder/recorder.hpp"
#include "paths.hpp"

namespace velquin::commands {

namespace {

constexpr std::string_view kTarget = "velquin_lib::commands";
constexpr const char* kNoRecording = "no recording in progress";

// The start claim: `starting` is cleared on every way out of a start that
// claimed it, before the page gets the answer.
class StartClaim {
public:
    explicit StartClaim(SharedFlag flag) : flag_(std::move(flag)) {}
    StartClaim(const StartClaim&) = delete;
    StartClaim& operator=(const StartClaim&) = delete;
    ~StartClaim() { flag_->store(false); }

private:
    SharedFlag flag_;
};

uint64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

// A recording that ended by itself has finished (or is finishing) its files;
// nobody stopped it. Its thread is joined in the background so that the slot
// is free for the next start.
void collect_in_background(std::shared_ptr<recorder::RecordingHandle> handle) {
    async::post_blocking([handle = std::move(handle)] {
        const std::string folder = handle->folder();
        auto result = handle->stop();
        if (result) {
            log::info(kTarget, "a recording that ended by itself was left in " + folder);
        } else {
            log::warn(kTarget, "a recording that ended by itself failed to finish: " + err_str(result.error()));
        }
    });
}

Status remove_recording_folder(const std::string& folder) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) {
        return std::unexpected(Error::os(errno).context("removing cancelled recording"));
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) return std::unexpected(Error::os(ec.value()).context("removing cancelled recording"));
    return {};
}

}  // namespace

Result<recorder::FolderClaim> create_recording_folder(const std::string& root, uint64_t secs) {
    const std::string base = (std::filesystem::path(root) / ("rec-" + std::to_string(secs))).string();
    std::string candidate = base;
    // Each name is taken by making the folder, which fails when anything is
    // there already: two programs starting in the same second never share one.
    for (uint64_t n = 2;; ++n) {
        auto created = VQ_TRY(recorder::FolderClaim::create(candidate).context("creating recording directory"));
        if (created) return std::move(*created);
        candidate = base + "-" + std::to_string(n);
    }
}

async::Task<void> await_pending_start(SharedFlag starting) {
    if (!starting->load()) co_return;
    auto work = [starting] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!starting->load()) return;
        }
    };
    try {
        co_await async::blocking(work);
    } catch (...) {
        // Neither a timeout nor a failed wait is reported: the caller goes on.
    }
}

// How long a start waits for the windows' last change to reach the screen:
// a busy machine delays a page's frames by a good part of a second, and a
// window that other windows hide never agrees with its page.
constexpr std::chrono::milliseconds kShownWait{3000};

async::Task<Answer> start_recording(App& app, StartRecordingOptions options) {
    SharedFlag starting = app.state.starting;
    if (starting->exchange(true)) co_return Answer::reject("a recording is already starting");
    StartClaim claim(starting);

    RecordingSlot& slot = app.state.active_recording;
    const bool ended = slot.with([](recorder::RecordingHandle* h) { return h != nullptr && h->ended_by_itself(); });
    if (ended) {
        if (auto handle = slot.take()) collect_in_background(std::move(handle));
    }
    if (slot.occupied()) co_return Answer::reject("a recording is already in progress");

    const std::optional<std::string> ffmpeg = encode::locate_ffmpeg();
    if (!ffmpeg) co_return Answer::reject(std::string(encode::kFfmpegNotFound));

    const uint64_t secs = unix_seconds_now();
    Result<std::string> root = recordings_root(app);
    if (!root) co_return Answer::reject(root.error());
    shell::Shell& shell = app.shell;
    auto work = [options, ffmpeg = *ffmpeg, root = *root, secs, &shell]() -> Result<recorder::RecordingHandle> {
        // The page has just taken its countdown away: the capture begins
        // once the screen shows that, not the last digit.
        if (!shell.wait_until_shown(kShownWait)) {
            log::warn("velquin::commands", "the windows did not show the page's last change within " +
                                               std::to_string(kShownWait.count()) + " ms; recording anyway");
        }
        recorder::FolderClaim claim = VQ_TRY(create_recording_folder(root, secs));
        return recorder::start(options, ffmpeg, std::move(claim));
    };
    Result<recorder::RecordingHandle> started = co_await async::blocking(work);
    if (!started) co_return Answer::reject(started.error());
    slot.put(std::make_shared<recorder::RecordingHandle>(std::move(*started)));
    co_return Answer::null();
}

async::Task<Answer> stop_recording(App& app) {
    SharedFlag starting = app.state.starting;
    async::Task<void> pending = await_pending_start(starting);
    co_await std::move(pending);

    std::shared_ptr<recorder::RecordingHandle> handle = app.state.active_recording.take();
    if (!handle) co_return Answer::reject(kNoRecording);
    auto work = [handle] { return handle->stop(); };
    Result<RecordingMeta> meta = co_await async::blocking(work);
    if (meta) grant_recording_media(app, *meta);
    co_return Answer::from(meta);
}

async::Task<Answer> cancel_recording(App& app) {
    SharedFlag starting = app.state.starting;
    async::Task<void> pending = await_pending_start(starting);
    co_await std::move(pending);

    std::shared_ptr<recorder::RecordingHandle> handle = app.state.active_recording.take();
    if (!handle) co_return Answer::reject(kNoRecording);
    auto work = [handle] {
        const std::string folder = handle->folder();
        // The recording is finished and thrown away, whatever the stop gave.
        (void)handle->stop();
        return remove_recording_folder(folder);
    };
    Status removed = co_await async::blocking(work);
    co_return Answer::from(removed);
}

Answer pause_recording(App& app) {
    const bool running = app.state.active_recording.with([](recorder::RecordingHandle* h) {
        if (h == nullptr || h->ended_by_itself()) return false;
        h->clock().pause();
        return true;
    });
    return running ? Answer::null() : Answer::reject(kNoRecording);
}

Answer resume_recording(App& app) {
    const bool running = app.state.active_recording.with([](recorder::RecordingHandle* h) {
        if (h == nullptr || h->ended_by_itself()) return false;
        h->clock().resume();
        return true;
    });
    return running ? Answer::null() : Answer::reject(kNoRecording);
}

RecordingState get_recording_state(App& app) {
    return app.state.active_recording.with([](recorder::RecordingHandle* h) {
        RecordingState state;
        if (h == nullptr || h->ended_by_itself()) return state;
        const velquin::RecordingClock& clock = h->clock();
        state.status = clock.is_paused() ? RecordingStatus::Paused : RecordingStatus::Recording;
        const auto ns = clock.elapsed().count();
        state.elapsed_ms = ns <= 0 ? 0 : static_cast<uint64_t>(ns) / 1'000'000;
        return state;
    });
}

}  // namespace velquin::commands
