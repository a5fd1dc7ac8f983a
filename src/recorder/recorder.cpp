#include "recorder/recorder.hpp"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

#include "capture/targets.hpp"
#include "base/text.hpp"
#include "capture/vornax_backend.hpp"
#include "cursor/tracker.hpp"
#include "base/diagnostics.hpp"
#include "encode/encoder.hpp"
#include "encode/ffmpeg.hpp"
#include "base/log.hpp"
#include "vornax/capturer.hpp"
#include "vornax/targets.hpp"
#include "vornax/utils.hpp"
#include "vornax/window_system.hpp"
#include "recorder/cursor_data_writer.hpp"
#include "recorder/encode_feed.hpp"
#include "recorder/folder.hpp"
#include "recorder/mailbox.hpp"
#include "recorder/setup.hpp"

namespace velquin::recorder {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "velquin_lib::recorder";

// The start report: one message from the thread "recorder" to `start`,
// success or an error flattened into one line. A thread that ends without
// sending closes the channel.
struct StartChannel {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;                 // a report came or the sender is gone
    std::optional<std::string> error;  // with done: the reported failure
    bool reported = false;             // with done: a report (not a closed channel)
};

class StartReporter {
public:
    explicit StartReporter(std::shared_ptr<StartChannel> channel) : channel_(std::move(channel)) {}
    StartReporter(const StartReporter&) = delete;
    StartReporter& operator=(const StartReporter&) = delete;
    ~StartReporter() { send(std::nullopt, false); }

    void success() { send(std::nullopt, true); }
    void failure(const Error& error) { send(err_str(error), true); }

private:
    // Nobody may be waiting any more: a late report is dropped.
    void send(std::optional<std::string> error, bool reported) {
        if (!channel_) return;
        {
            std::lock_guard lock(channel_->mutex);
            if (!channel_->done) {
                channel_->done = true;
                channel_->reported = reported;
                channel_->error = std::move(error);
            }
        }
        channel_->cv.notify_all();
        channel_.reset();
    }

    std::shared_ptr<StartChannel> channel_;
};

// The encoder as the paced feed drives it, counting the frames that reached
// ffmpeg so that a recording whose encoder gives out still knows its length.
struct CountingEncoder {
    encode::RawEncoder encoder;
    std::shared_ptr<std::atomic<uint64_t>> written;

    Status write_frame(std::span<const uint8_t> frame) {
        VQ_CHECK(encoder.write_frame(frame));
        written->fetch_add(1);
        return {};
    }
    Status finish() { return encoder.finish(); }
};

// Stops the capture stream on every way out of the thread.
struct CaptureGuard {
    capture::ScreenCapture& capture;
    ~CaptureGuard() { capture.stop(); }
};

std::string file_in(const std::string& folder, std::string_view name) {
    return (fs::path(folder) / fs::path(name)).string();
}

void remove_quietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

std::optional<cursor::AreaBounds> to_area(const std::optional<capture::TargetBounds>& b) {
    if (!b) return std::nullopt;
    return cursor::AreaBounds{b->x, b->y, b->w, b->h};
}

// Everything the thread "recorder" works with.
struct Recording {
    const StartRecordingOptions& options;
    const std::string& ffmpeg;
    const std::string& folder;
    StopFlag stop_flag;
    std::shared_ptr<RecordingClock> clock;
    ThreadOutcome& outcome;
    const std::atomic<bool>& stop_requested;
    int lock_fd;  // the folder's lock, which the live encoder holds as well
};

// The first track whose file could no longer be written: its system error.
int track_write_errno(const std::optional<audio::AudioRecorder>& mic,
                      const std::optional<audio::AudioRecorder>& system) {
    if (mic && mic->write_errno() != 0) return mic->write_errno();
    if (system && system->write_errno() != 0) return system->write_errno();
    return 0;
}

Result<RecordingMeta> record_thread(Recording rec, StartReporter& report) {
    const StartRecordingOptions& opt = rec.options;

    // Set-up: every failure up to the success report is reported to `start`.
    auto set_up_failure = [&](Error error) -> Error {
        report.failure(error);
        return error;
    };

    const uint32_t fps = limit_fps(opt.fps);
    const bool is_window = opt.target_kind == CaptureTargetKind::Window;
    const bool region_flag = opt.region.has_value() && !is_window;

    if (!vornax::utils::is_supported()) {
        return set_up_failure(Error("screen capture needs an X11 display, and DISPLAY is not set"));
    }
    // One connection for the whole set-up and the capture stream, and one
    // look at the displays and windows that every step below reads.
    auto session = vornax::ws::Session::open();
    if (!session) return set_up_failure(std::move(session.error()));
    const vornax::ws::Snapshot& seen = session->snapshot();

    std::optional<vornax::Rect> stream_crop;
    if (region_flag && os_crop_requested()) {
        if (auto display = vornax::ws::display_bounds(seen, opt.target_id)) {
            stream_crop = stream_crop_area(*opt.region, *display);
        }
    }

    const auto targets = vornax::targets::get_all_targets(seen);
    const auto kind = is_window ? vornax::targets::Kind::Window : vornax::targets::Kind::Display;
    std::optional<vornax::targets::Target> target;
    for (const auto& t : targets) {
        if (t.kind == kind && t.id == opt.target_id) {
            target = t;
            break;
        }
    }
    if (!target) {
        return set_up_failure(
            Error("capture target no longer exists (id " + std::to_string(opt.target_id) + ")"));
    }

    vornax::capturer::Options capture_options;
    capture_options.target = *target;
    capture_options.crop_area = stream_crop;
    capture_options.fps = fps;
    capture_options.show_cursor = opt.capture_cursor;
    capture_options.output_type = vornax::capturer::OutputType::Bgra;
    capture_options.output_resolution = vornax::capturer::OutputResolution::Captured;

    auto built = vornax::capturer::build_capturer(capture_options, &*session);
    if (!built) return set_up_failure(std::move(built.error()).context("building screen capturer"));
    capture::vornax_backend::VornaxCapture capture(capture_options, std::move(built->stream_ended),
                                                   std::move(built->stream), std::move(built->samples),
                                                   stream_crop.has_value());

    if (auto started = capture.start(); !started) return set_up_failure(std::move(started.error()));
    CaptureGuard capture_guard{capture};

    // The first frame; the 15-s limit of `start` ends a fruitless wait by
    // raising the stop flag.
    capture::CapturedFrame first;
    for (;;) {
        if (rec.stop_flag->load()) {
            report.failure(Error("recording cancelled before first frame"));
            return fail("cancelled");
        }
        auto next = capture.next_frame();
        if (!next) return set_up_failure(std::move(next.error()));
        if (*next) {
            first = std::move(**next);
            break;
        }
    }

    const uint32_t frame_w = first.width;
    const uint32_t frame_h = first.height;
    const bool cropping = region_flag && !capture.crops_at_source();
    const CropRect kept = cropping ? crop_rect_for(*opt.region, frame_w, frame_h) : CropRect{0, 0, frame_w, frame_h};
    const uint32_t out_w = kept.width;
    const uint32_t out_h = kept.height;

    const auto hardware = encode::probe_h264_hardware(rec.ffmpeg);
    if (hardware) {
        log::info(kTarget, "recording: encoding with hardware H.264 (" + *hardware + ")");
    } else {
        log::info(kTarget, "recording: encoding with libx264 (ultrafast)");
    }
    const encode::VideoCodec codec = choose_codec(hardware, opt.quality, fps, out_w, out_h);

    const std::string raw_path = file_in(rec.folder, kRawVideo);
    auto started_encoder = encode::RawEncoder::start_live(rec.ffmpeg, "bgra", out_w, out_h, fps, codec, raw_path,
                                                          rec.lock_fd);
    if (!started_encoder) return set_up_failure(std::move(started_encoder.error()));
    CountingEncoder encoder{std::move(*started_encoder), std::make_shared<std::atomic<uint64_t>>(0)};

    FrameBuffer current = cropping ? crop_frame(first.data, frame_w, kept) : std::move(first.data);
    if (auto primed = encoder.write_frame(current); !primed) {
        report.failure(primed.error());
        return std::unexpected(std::move(primed.error()).context("priming video encoder"));
    }

    auto backlog = capture.take_latest_frame();
    if (!backlog) {
        report.failure(backlog.error());
        return std::unexpected(std::move(backlog.error()).context("draining capture startup backlog"));
    }
    if (*backlog && (*backlog)->width == frame_w && (*backlog)->height == frame_h) {
        current = cropping ? crop_frame((*backlog)->data, frame_w, kept) : std::move((*backlog)->data);
    }

    rec.clock->rebase();

    // The screen rectangle the cursor positions are fractions of: the part
    // of the target that the video actually shows.
    std::optional<capture::TargetBounds> bounds = capture::cursor_bounds(
        seen, is_window ? capture::TargetKind::Window : capture::TargetKind::Display, opt.target_id);
    if (bounds && !is_window) {
        capture::TargetBounds frame_area = *bounds;
        if (capture.crops_at_source() && stream_crop) {
            auto area = vornax::capturer::engine::get_crop_area(capture_options, seen);
            const vornax::Rect a = area ? *area : *stream_crop;
            frame_area = capture::TargetBounds{bounds->x + a.x, bounds->y + a.y, a.width, a.height};
        }
        bounds = recorded_bounds(frame_area, frame_w, frame_h, kept);
    }
    const bool cursor_reliable = bounds.has_value();

    cursor::TrackerTarget tracker_target;
    tracker_target.bounds = to_area(bounds);
    tracker_target.region = region_flag ? opt.region : std::nullopt;
    tracker_target.is_window = is_window;
    tracker_target.id = opt.target_id;
    auto started_tracker =
        cursor::CursorTracker::start(std::move(tracker_target), rec.clock);
    if (!started_tracker) return set_up_failure(std::move(started_tracker.error()));
    cursor::CursorTracker tracker = std::move(*started_tracker);

    const std::string mic_path = file_in(rec.folder, kMicWav);
    const std::string system_path = file_in(rec.folder, kSystemWav);
    // Both tracks ask and record through one connection to the sound
    // server, opened by the first start that needs it.
    audio::SoundServer sound(audio::SoundServer::Patience::Briefly);
    std::optional<audio::AudioRecorder> mic;
    std::optional<audio::AudioRecorder> system;
    if (opt.capture_microphone) {
        auto track = audio::AudioRecorder::start_microphone(sound, mic_path, rec.clock);
        if (track) {
            mic.emplace(std::move(*track));
        } else {
            log::warn(kTarget, "microphone unavailable, recording without it: " + err_str(track.error()));
        }
    }
    if (opt.capture_system_audio) {
        auto track = audio::AudioRecorder::start_system(sound, system_path, rec.clock);
        if (track) {
            system.emplace(std::move(*track));
        } else {
            log::warn(kTarget, "system audio unavailable, recording without it: " + err_str(track.error()));
        }
    }

    report.success();

    auto mailbox = std::make_shared<FrameMailbox>(cropping ? Recycle::On : Recycle::Off);
    auto frames_counted = encoder.written;
    auto spawned = EncodeThread::spawn(EncodeFeedInputs<CountingEncoder>{
        std::move(current), std::move(encoder), rec.clock, mailbox, rec.stop_flag, fps});
    if (!spawned) return std::unexpected(std::move(spawned.error()).context("spawning encoder thread"));
    EncodeThread encode_thread = std::move(*spawned);

    // Capture: frames go to the feed until the stop flag is raised or the
    // stream gives out.
    std::optional<Error> capture_error;
    int track_errno = 0;
    while (!rec.stop_flag->load()) {
        // A track that can no longer be written (a full disk) ends the
        // recording at once, as a stop would.
        if ((track_errno = track_write_errno(mic, system)) != 0) {
            rec.stop_flag->store(true);
            break;
        }
        auto next = capture.next_frame();
        if (!next) {
            capture_error = std::move(next.error());
            break;
        }
        if (!*next) continue;
        capture::CapturedFrame& frame = **next;
        if (frame.width != frame_w || frame.height != frame_h) continue;
        if (cropping) {
            FrameBuffer buffer = mailbox->take_pool_buffer();
            crop_into(buffer, frame.data, frame_w, kept);
            mailbox->publish(std::move(buffer));
        } else {
            mailbox->publish(std::move(frame.data));
        }
    }
    // Only a stop asks for the end; anything else (the stream gave out, or
    // the feed raised the flag after a failed write) ended the recording by
    // itself, which the command layer shows as no longer recording.
    if (capture_error || !rec.stop_requested.load()) rec.outcome.ended_by_itself.store(true);

    // Finish: the feed writes up to the clock's frame count at this moment.
    mailbox->signal_stop(frames_due(rec.clock->elapsed_secs(), fps));
    Result<uint64_t> encoded = encode_thread.join();
    capture.stop();
    CursorRecording cursor_data = tracker.stop();
    if (uint64_t dropped = mailbox->dropped(); dropped > 0) {
        log::warn(kTarget, "recording superseded " + std::to_string(dropped) +
                               " stale frame(s) to preserve realtime timing");
    }
    const bool mic_done = finish_audio(mic, "microphone");
    const bool system_done = finish_audio(system, "system audio");

    // A recording whose capture stream or encoder gave out keeps what it
    // recorded up to that point, as a stop then would have.
    if (capture_error) {
        log::warn(kTarget, "capture ended mid-recording, keeping what was recorded: " + err_str(*capture_error));
    }
    if (track_errno == 0) track_errno = track_write_errno(mic, system);
    bool disk_full = is_disk_full(track_errno);
    if (track_errno != 0) {
        log::warn(kTarget, "an audio track could not be written, the recording ended: " +
                               Error::os(track_errno).root());
    }
    uint64_t frames = 0;
    if (encoded) {
        frames = *encoded;
    } else {
        // The live file keeps every fragment ffmpeg completed: the frames in
        // it, not the ones sent, are the recording's length.
        Error error = std::move(encoded.error()).context("finishing video encode");
        disk_full = disk_full || mentions_disk_full(err_str(error));
        auto counted = encode::count_video_frames(rec.ffmpeg, raw_path);
        if (!counted || *counted == 0) {
            log::warn(kTarget, "nothing to keep of the live file: " +
                                   (counted ? std::string("no frame") : err_str(counted.error())));
            return std::unexpected(std::move(error));
        }
        rec.outcome.ended_by_itself.store(true);
        frames = *counted;
        log::warn(kTarget, "video encoder stopped mid-recording, keeping the " + std::to_string(frames) +
                               " frame(s) written: " + err_str(error));
    }

    std::vector<std::string> tracks;
    if (mic_done && audio::wav_has_audio(mic_path)) tracks.push_back(mic_path);
    if (system_done && audio::wav_has_audio(system_path)) tracks.push_back(system_path);

    const std::string recording_path = file_in(rec.folder, kRecording);
    const double video_secs = static_cast<double>(frames) / static_cast<double>(fps);
    if (auto finished = finish_files(rec.ffmpeg, rec.folder, tracks, video_secs); !finished) {
        disk_full = disk_full || mentions_disk_full(err_str(finished.error()));
        if (!disk_full) return std::unexpected(std::move(finished.error()));
        // No room for the final file: the live file itself becomes the
        // recording (it plays as it is), the sound stays beside it.
        remove_quietly(file_in(rec.folder, kFinishing));
        std::error_code ec;
        fs::rename(raw_path, recording_path, ec);
        if (ec) return std::unexpected(Error::os(ec.value()).context("finalizing recording file"));
    }

    const std::string cursor_path = file_in(rec.folder, kCursorData);
    if (auto written = write_cursor_data(cursor_path, cursor_data); !written) {
        if (!disk_full) return std::unexpected(std::move(written.error()));
        remove_quietly(cursor_path);
    }
    if (disk_full) {
        rec.outcome.ended_by_itself.store(true);
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.1f", video_secs);
        return fail("the disk is full: the recording ended after " + std::string(secs) +
                    " s; what was recorded up to then is kept in " + rec.folder);
    }

    RecordingMeta meta;
    meta.video_path = capture::text::sanitize_utf8(recording_path);
    meta.cursor_data_path = capture::text::sanitize_utf8(cursor_path);
    meta.width = out_w & ~uint32_t{1};
    meta.height = out_h & ~uint32_t{1};
    meta.fps = fps;
    meta.duration_ms = frames * 1000 / fps;
    meta.has_audio = !tracks.empty();
    meta.cursor_reliable = cursor_reliable;
    meta.cursor_captured = opt.capture_cursor;
    return meta;
}

}  // namespace

RecordingHandle::RecordingHandle(std::string folder, StopFlag stop_flag, std::shared_ptr<RecordingClock> clock,
                                 std::shared_ptr<ThreadOutcome> outcome, std::thread thread)
    : folder_(std::move(folder)),
      stop_flag_(std::move(stop_flag)),
      clock_(std::move(clock)),
      outcome_(std::move(outcome)),
      thread_(std::move(thread)) {}

RecordingHandle::~RecordingHandle() {
    // A handle that was never stopped (its owner went away first) still owns
    // a thread: finish the recording as a stop would, result unread.
    if (thread_.joinable()) (void)stop();
}

Result<RecordingMeta> RecordingHandle::stop() {
    clock_->resume();
    outcome_->stop_requested.store(true);
    stop_flag_->store(true);
    if (thread_.joinable()) thread_.join();
    if (!outcome_->result) return fail("recording thread panicked");
    Result<RecordingMeta> result = std::move(*outcome_->result);
    outcome_->result.reset();
    return result;
}

Result<RecordingHandle> start(const StartRecordingOptions& options, const std::string& ffmpeg,
                              const std::string& folder) {
    auto created = FolderClaim::create(folder);
    if (!created) return std::unexpected(std::move(created.error()).context("creating recording directory"));
    if (!*created) return std::unexpected(Error::os(EEXIST).context("creating recording directory"));
    return start(options, ffmpeg, std::move(**created));
}

Result<RecordingHandle> start(const StartRecordingOptions& options, const std::string& ffmpeg, FolderClaim claim) {
    const std::string folder = claim.path();
    if (auto room = check_room(folder); !room) {
        // Nothing was recorded: the empty folder goes again.
        ::rmdir(folder.c_str());
        return std::unexpected(std::move(room.error()));
    }
    auto held = std::make_shared<FolderClaim>(std::move(claim));

    auto stop_flag = std::make_shared<std::atomic<bool>>(false);
    auto clock = std::make_shared<RecordingClock>();
    auto outcome = std::make_shared<ThreadOutcome>();
    auto channel = std::make_shared<StartChannel>();

    std::thread thread;
    try {
        // The thread holds the folder's lock until its recording is finished.
        thread = std::thread([options, ffmpeg, folder, stop_flag, clock, outcome, channel, held]() {
            pthread_setname_np(pthread_self(), "recorder");
            StartReporter report(channel);
            diagnostics::catch_panic("thread recorder", [&] {
                outcome->result.emplace(record_thread(Recording{options, ffmpeg, folder, stop_flag, clock, *outcome,
                                                                outcome->stop_requested, held->fd()},
                                                      report));
            });
        });
    } catch (const std::system_error& e) {
        return std::unexpected(Error::os(e.code().value()).context("spawning recorder thread"));
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartWaitSecs);
    std::optional<std::string> reported_error;
    bool reported = false;
    {
        std::unique_lock lock(channel->mutex);
        channel->cv.wait_until(lock, deadline, [&] { return channel->done; });
        reported = channel->done && channel->reported;
        reported_error = channel->error;
    }
    if (reported && !reported_error) {
        return RecordingHandle(folder, std::move(stop_flag), std::move(clock), std::move(outcome), std::move(thread));
    }
    if (reported) {
        thread.join();
        return fail(*reported_error);
    }
    outcome->stop_requested.store(true);
    stop_flag->store(true);
    thread.detach();
    return fail("screen capture did not start (no frames after " + std::to_string(kStartWaitSecs) +
                "s) \xE2\x80\x94 check the Screen Recording permission");
}

bool finish_audio(std::optional<audio::AudioRecorder>& track, std::string_view label) {
    if (!track) return false;
    auto finished = track->finish();
    track.reset();
    if (!finished) {
        log::warn(kTarget, std::string(label) + " finalize failed, dropping its audio: " + err_str(finished.error()));
        return false;
    }
    return true;
}

}  // namespace velquin::recorder
