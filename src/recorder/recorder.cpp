#include "recorder/recorder.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <mutex>
#include <span>
#include <vector>

#include "capture/targets.hpp"
#include "base/text.hpp"
#include "capture/vornax_backend.hpp"
#include "cursor/tracker.hpp"
#include "encode/encoder.hpp"
#include "encode/ffmpeg.hpp"
#include "base/log.hpp"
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
    Status splice_frame(std::span<const uint8_t> frame) {
        VQ_CHECK(encoder.splice_frame(frame));
        written->fetch_add(1);
        return {};
    }
    Status finish() { return encoder.finish(); }
};

// Stops the capture stream on every way out of the thread.
class CaptureGuard {
public:
    explicit CaptureGuard(capture::ScreenCapture& capture) : capture_(capture) {}
    CaptureGuard(const CaptureGuard&) = delete;
    CaptureGuard& operator=(const CaptureGuard&) = delete;
    ~CaptureGuard() { capture_.stop(); }

private:
    capture::ScreenCapture& capture_;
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

    bool is_window() const { return options.target_kind == CaptureTargetKind::Window; }
    // A region applies to displays only.
    bool records_region() const { return options.region.has_value() && !is_window(); }
};

// The frames' geometry, fixed by the first frame.
struct FrameLayout {
    uint32_t fps = 30;
    uint32_t width = 0;   // of the captured frames: one of another size is skipped
    uint32_t height = 0;
    bool cropping = false;  // the recorder itself crops each frame to `kept`
    CropRect kept;          // the part of a frame the video keeps
};

// The part of a captured frame the video keeps.
FrameBuffer kept_part(const FrameLayout& layout, FrameBuffer& data) {
    return layout.cropping ? crop_frame(data, layout.width, layout.kept) : std::move(data);
}

// The sound tracks. Both ask and record through one connection to the sound
// server, opened by the first start that needs it.
struct SoundTracks {
    std::optional<audio::SoundServer> server;
    std::optional<audio::AudioRecorder> mic;
    std::optional<audio::AudioRecorder> system;
};

// What the set-up starts, for the capture loop and the finish. Filled in
// place by `set_up`, so that nothing started moves (the sound tracks keep
// their server where it is); dropped in reverse order, the capture stream
// last.
struct Running {
    std::unique_ptr<capture::ScreenCapture> capture;
    std::optional<CaptureGuard> capture_guard;
    FrameLayout layout;
    std::optional<CountingEncoder> encoder;  // handed to the feed when capture begins
    FrameBuffer current;                     // the frame the feed starts with
    bool cursor_reliable = false;
    std::optional<cursor::CursorTracker> tracker;
    SoundTracks sound;
};

// The first track whose file could no longer be written: its system error.
int track_write_errno(const std::optional<audio::AudioRecorder>& mic,
                      const std::optional<audio::AudioRecorder>& system) {
    if (mic && mic->write_errno() != 0) return mic->write_errno();
    if (system && system->write_errno() != 0) return system->write_errno();
    return 0;
}

// --- Set-up: every failure up to the success report is reported to `start`.

// The stream of the recorded target, through the capture engine's seam; a
// recorded region of a display is cropped by the stream itself when asked to.
Result<capture::vornax_backend::OpenedStream> open_stream(const Recording& rec, uint32_t fps) {
    const StartRecordingOptions& opt = rec.options;
    // One connection for the whole set-up and the capture stream, and one
    // look at the displays and windows that every step below reads.
    auto source = VQ_TRY(capture::vornax_backend::CaptureSource::open());

    capture::vornax_backend::StreamRequest request;
    request.kind = rec.is_window() ? capture::TargetKind::Window : capture::TargetKind::Display;
    request.target_id = opt.target_id;
    if (rec.records_region() && os_crop_requested()) {
        if (auto display = source.display_bounds(opt.target_id)) {
            request.source_crop = stream_crop_area(*opt.region, *display);
        }
    }
    request.fps = fps;
    request.show_cursor = opt.capture_cursor;
    return source.open_stream(request);
}

// No frame came within the start limit.
std::unexpected<Error> no_frames_error() {
    return fail("screen capture did not start (no frames after " + std::to_string(kStartWaitSecs) +
                "s) \xE2\x80\x94 check the Screen Recording permission");
}

// The first frame of the recording's size. A stop asked for meanwhile does
// not end the wait: the recording then still gets its first frame. None
// when no such frame came within the start limit.
Result<std::optional<capture::CapturedFrame>> first_frame(capture::ScreenCapture& capture, const FrameLayout& layout) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartWaitSecs);
    while (std::chrono::steady_clock::now() < deadline) {
        auto next = capture.next_frame();
        if (!next) return next;
        if (*next && (*next)->width == layout.width && (*next)->height == layout.height) return next;
    }
    return std::nullopt;
}

// The frames' geometry, from the size the stream announced when it was
// built: every frame it delivers has that size.
FrameLayout frame_layout(const Recording& rec, uint32_t fps, uint32_t width, uint32_t height, bool crops_at_source) {
    FrameLayout layout;
    layout.fps = fps;
    layout.width = width;
    layout.height = height;
    layout.cropping = rec.records_region() && !crops_at_source;
    layout.kept = layout.cropping ? crop_rect_for(*rec.options.region, width, height) : CropRect{0, 0, width, height};
    return layout;
}

// The live encoder of the kept frames: hardware H.264 when the probe found
// it, else libx264. A start never waits for the probe (it runs in the
// background from start-up): while it has not answered, this recording uses
// libx264, which works everywhere, and the next one uses the answer.
Result<CountingEncoder> start_encoder(const Recording& rec, const FrameLayout& layout) {
    std::optional<std::string> hardware;
    if (const auto known = encode::h264_hardware_if_known()) {
        hardware = *known;
    } else {
        encode::start_h264_hardware_probe(rec.ffmpeg);
        log::info(kTarget, "recording: the hardware encoder probe has not answered yet");
    }
    if (hardware) {
        log::info(kTarget, "recording: encoding with hardware H.264 (" + *hardware + ")");
    } else {
        log::info(kTarget, "recording: encoding with libx264 (ultrafast)");
    }
    const uint32_t out_w = layout.kept.width;
    const uint32_t out_h = layout.kept.height;
    const encode::VideoCodec codec = choose_codec(hardware, rec.options.quality, layout.fps, out_w, out_h);
    auto started = VQ_TRY(encode::RawEncoder::start_live(rec.ffmpeg, "bgra", out_w, out_h, layout.fps, codec,
                                                         file_in(rec.folder, kRawVideo), rec.lock_fd));
    return CountingEncoder{std::move(started), std::make_shared<std::atomic<uint64_t>>(0)};
}

// The screen rectangle the cursor positions are fractions of: the part of
// the target that the video actually shows.
std::optional<capture::TargetBounds> recorded_area(const Recording& rec, const FrameLayout& layout,
                                                   std::optional<capture::TargetBounds> frame_area) {
    if (frame_area && !rec.is_window()) {
        return recorded_bounds(*frame_area, layout.width, layout.height, layout.kept);
    }
    return frame_area;
}

Result<cursor::CursorTracker> start_tracker(const Recording& rec, const std::optional<capture::TargetBounds>& area) {
    cursor::TrackerTarget target;
    target.bounds = to_area(area);
    target.region = rec.records_region() ? rec.options.region : std::nullopt;
    target.is_window = rec.is_window();
    target.id = rec.options.target_id;
    return cursor::CursorTracker::start(std::move(target), rec.clock);
}

// The requested sound tracks; one that cannot start is left out with a
// warning.
void start_sound(const Recording& rec, SoundTracks& sound) {
    sound.server.emplace(audio::SoundServer::Patience::Briefly);
    if (rec.options.capture_microphone) {
        auto track = audio::AudioRecorder::start_microphone(*sound.server, file_in(rec.folder, kMicWav), rec.clock);
        if (track) {
            sound.mic.emplace(std::move(*track));
        } else {
            log::warn(kTarget, "microphone unavailable, recording without it: " + err_str(track.error()));
        }
    }
    if (rec.options.capture_system_audio) {
        auto track = audio::AudioRecorder::start_system(*sound.server, file_in(rec.folder, kSystemWav), rec.clock);
        if (track) {
            sound.system.emplace(std::move(*track));
        } else {
            log::warn(kTarget, "system audio unavailable, recording without it: " + err_str(track.error()));
        }
    }
}

// What a start can know at once: starts the capture stream and the encoder
// (sized by the stream), then the clock, the cursor tracker and the sound
// tracks. Waiting for the first frame and for the encoder to take it is left
// to `begin`, after the start has answered: ffmpeg and x264 take a few
// hundred milliseconds to read their input, the first grab of a screen about
// a hundred.
Status set_up(const Recording& rec, StartReporter& report, Running& run) {
    auto failure = [&](Error error) -> Status {
        report.failure(error);
        return std::unexpected(std::move(error));
    };

    const uint32_t fps = limit_fps(rec.options.fps);
    auto opened = open_stream(rec, fps);
    if (!opened) return failure(std::move(opened.error()));
    run.capture = std::move(opened->capture);
    capture::ScreenCapture& capture = *run.capture;
    if (auto started = capture.start(); !started) return failure(std::move(started.error()));
    run.capture_guard.emplace(capture);
    run.layout = frame_layout(rec, fps, opened->frame_width, opened->frame_height, capture.crops_at_source());
    const FrameLayout& layout = run.layout;

    auto encoder = start_encoder(rec, layout);
    if (!encoder) return failure(std::move(encoder.error()));
    run.encoder.emplace(std::move(*encoder));

    // The recording's time starts as the start answers; the video holds the
    // first frame until the encoder has taken it, as the feed fills any
    // slot without a new frame.
    rec.clock->rebase();

    const std::optional<capture::TargetBounds> area = recorded_area(rec, layout, opened->frame_area);
    run.cursor_reliable = area.has_value();
    auto tracker = start_tracker(rec, area);
    if (!tracker) return failure(std::move(tracker.error()));
    run.tracker.emplace(std::move(*tracker));

    // The sound tracks' files exist when the start answers.
    start_sound(rec, run.sound);
    return {};
}

// After the start answered: the first frame and the encoder taking it. A
// failure here ends the recording by itself, as an encoder dying
// mid-recording does: its stop answers the error.
Status begin(Running& run) {
    const FrameLayout& layout = run.layout;
    capture::ScreenCapture& capture = *run.capture;

    auto first = VQ_TRY(first_frame(capture, layout));
    if (!first) return no_frames_error();
    run.current = kept_part(layout, first->data);
    VQ_CHECK(run.encoder->write_frame(run.current).context("priming video encoder"));
    auto backlog = VQ_TRY(capture.take_latest_frame().context("draining capture startup backlog"));
    if (backlog && backlog->width == layout.width && backlog->height == layout.height) {
        run.current = kept_part(layout, backlog->data);
    }
    return {};
}

// A recording that could not begin: every part stops, the encoder is
// dropped (its child killed), and the error is the recording's outcome.
Error abandon(const Recording& rec, Running& run, Error error) {
    rec.outcome.ended_by_itself.store(true);
    rec.stop_flag->store(true);
    run.capture->stop();
    if (run.tracker) (void)run.tracker->stop();
    finish_audio(run.sound.mic, "microphone");
    finish_audio(run.sound.system, "system audio");
    run.encoder.reset();
    log::warn(kTarget, "the recording could not begin: " + err_str(error));
    return error;
}

// --- Capture.

// How the capture loop ended.
struct CaptureEnd {
    std::optional<Error> capture_error;  // the stream gave out
    int track_errno = 0;                 // a sound track could no longer be written
};

// Frames go to the feed until the stop flag is raised or the stream gives
// out. A track that can no longer be written (a full disk) ends the
// recording at once, as a stop would.
CaptureEnd capture_frames(const Recording& rec, Running& run, FrameMailbox& mailbox) {
    const FrameLayout& layout = run.layout;
    CaptureEnd end;
    while (!rec.stop_flag->load()) {
        if ((end.track_errno = track_write_errno(run.sound.mic, run.sound.system)) != 0) {
            rec.stop_flag->store(true);
            break;
        }
        auto next = run.capture->next_frame();
        if (!next) {
            end.capture_error = std::move(next.error());
            break;
        }
        if (!*next) continue;
        capture::CapturedFrame& frame = **next;
        if (frame.width != layout.width || frame.height != layout.height) continue;
        if (layout.cropping) {
            FrameBuffer buffer = mailbox.take_pool_buffer();
            crop_into(buffer, frame.data, layout.width, layout.kept);
            mailbox.publish(std::move(buffer));
        } else {
            mailbox.publish(std::move(frame.data));
            // The buffers of frames the encoder has written take the next
            // frames. All of them that the capture keeps go over, not one a
            // frame: the encoder hands them back on its own clock, and a
            // capture left without a spare maps and clears a fresh buffer
            // while the unused ones pile up here and are freed.
            for (size_t n = run.capture->spares_wanted(); n > 0; --n) {
                FrameBuffer spare = mailbox.take_pool_buffer();
                if (spare.capacity() == 0) break;
                run.capture->give_back(std::move(spare));
            }
        }
    }
    // Only a stop asks for the end; anything else (the stream gave out, or
    // the feed raised the flag after a failed write) ended the recording by
    // itself, which the command layer shows as no longer recording.
    if (end.capture_error || !rec.stop_requested.load()) rec.outcome.ended_by_itself.store(true);
    return end;
}

// --- Finish.

// What the parts of the recording left when they stopped.
struct Stopped {
    Result<uint64_t> encoded;  // the frames the feed wrote, or the encoder's failure
    CursorRecording cursor;
    bool mic_done = false;     // the track's file is complete
    bool system_done = false;
};

// The feed writes up to the clock's frame count at this moment; then the
// stream, the cursor tracker and the sound tracks stop.
Stopped stop_parts(const Recording& rec, Running& run, FrameMailbox& mailbox, EncodeThread& feed) {
    mailbox.signal_stop(frames_due(rec.clock->elapsed_secs(), run.layout.fps));
    Result<uint64_t> encoded = feed.join();
    run.capture->stop();
    CursorRecording cursor_data = run.tracker->stop();
    if (uint64_t dropped = mailbox.dropped(); dropped > 0) {
        log::warn(kTarget, "recording superseded " + std::to_string(dropped) +
                               " stale frame(s) to preserve realtime timing");
    }
    const bool mic_done = finish_audio(run.sound.mic, "microphone");
    const bool system_done = finish_audio(run.sound.system, "system audio");
    return Stopped{std::move(encoded), std::move(cursor_data), mic_done, system_done};
}

// The recording's length in frames. The live file keeps every fragment
// ffmpeg completed: when the encoder gave out, the frames in it, not the
// ones sent, are the recording's length.
Result<uint64_t> frames_kept(const Recording& rec, Result<uint64_t> encoded, bool& disk_full) {
    if (encoded) return *encoded;
    Error error = std::move(encoded.error()).context("finishing video encode");
    disk_full = disk_full || is_disk_full(error);
    auto counted = encode::count_video_frames(rec.ffmpeg, file_in(rec.folder, kRawVideo));
    if (!counted || *counted == 0) {
        log::warn(kTarget, "nothing to keep of the live file: " +
                               (counted ? std::string("no frame") : err_str(counted.error())));
        return std::unexpected(std::move(error));
    }
    rec.outcome.ended_by_itself.store(true);
    log::warn(kTarget, "video encoder stopped mid-recording, keeping the " + std::to_string(*counted) +
                           " frame(s) written: " + err_str(error));
    return *counted;
}

// The final video with its sound. With no room for it, the live file itself
// becomes the recording (it plays as it is), the sound stays beside it.
Status write_video(const Recording& rec, const std::vector<std::string>& tracks, double video_secs,
                   bool& disk_full) {
    auto finished = finish_files(rec.ffmpeg, rec.folder, tracks, video_secs);
    if (finished) return {};
    disk_full = disk_full || is_disk_full(finished.error());
    if (!disk_full) return std::unexpected(std::move(finished.error()));
    remove_quietly(file_in(rec.folder, kFinishing));
    std::error_code ec;
    fs::rename(file_in(rec.folder, kRawVideo), file_in(rec.folder, kRecording), ec);
    if (ec) return std::unexpected(Error::os(ec.value()).context("finalizing recording file"));
    return {};
}

// The cursor track's file; on a full disk a partial one goes.
Status write_cursor(const Recording& rec, const CursorRecording& cursor_data, bool disk_full) {
    const std::string cursor_path = file_in(rec.folder, kCursorData);
    if (auto written = write_cursor_data(cursor_path, cursor_data); !written) {
        if (!disk_full) return std::unexpected(std::move(written.error()));
        remove_quietly(cursor_path);
    }
    return {};
}

// Stops every part, then turns the live file, the sound tracks and the
// cursor track into the recording's files. A recording whose capture stream
// or encoder gave out keeps what it recorded up to that point, as a stop
// then would have.
Result<RecordingMeta> finish(const Recording& rec, Running& run, FrameMailbox& mailbox, EncodeThread& feed,
                             const CaptureEnd& end) {
    Stopped stopped = stop_parts(rec, run, mailbox, feed);
    if (end.capture_error) {
        log::warn(kTarget, "capture ended mid-recording, keeping what was recorded: " + err_str(*end.capture_error));
    }
    int track_errno = end.track_errno;
    if (track_errno == 0) track_errno = track_write_errno(run.sound.mic, run.sound.system);
    bool disk_full = is_disk_full(track_errno);
    if (track_errno != 0) {
        log::warn(kTarget, "an audio track could not be written, the recording ended: " +
                               Error::os(track_errno).root());
    }
    const uint32_t fps = run.layout.fps;
    const uint64_t frames = VQ_TRY(frames_kept(rec, std::move(stopped.encoded), disk_full));

    const std::string mic_path = file_in(rec.folder, kMicWav);
    const std::string system_path = file_in(rec.folder, kSystemWav);
    std::vector<std::string> tracks;
    if (stopped.mic_done && audio::wav_has_audio(mic_path)) tracks.push_back(mic_path);
    if (stopped.system_done && audio::wav_has_audio(system_path)) tracks.push_back(system_path);

    const double video_secs = static_cast<double>(frames) / static_cast<double>(fps);
    VQ_CHECK(write_video(rec, tracks, video_secs, disk_full));
    VQ_CHECK(write_cursor(rec, stopped.cursor, disk_full));
    if (disk_full) {
        rec.outcome.ended_by_itself.store(true);
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.1f", video_secs);
        return fail("the disk is full: the recording ended after " + std::string(secs) +
                    " s; what was recorded up to then is kept in " + rec.folder);
    }

    RecordingMeta meta;
    meta.video_path = velquin::text::sanitize_utf8(file_in(rec.folder, kRecording));
    meta.cursor_data_path = velquin::text::sanitize_utf8(file_in(rec.folder, kCursorData));
    meta.width = run.layout.kept.width & ~uint32_t{1};
    meta.height = run.layout.kept.height & ~uint32_t{1};
    meta.fps = fps;
    meta.duration_ms = frames * 1000 / fps;
    meta.has_audio = !tracks.empty();
    meta.cursor_reliable = run.cursor_reliable;
    meta.cursor_captured = rec.options.capture_cursor;
    return meta;
}

// The thread "recorder": set-up (reported to `start`), capture until the
// stop flag, finish.
Result<RecordingMeta> record_thread(Recording rec, StartReporter& report) {
    Running run;
    VQ_CHECK(set_up(rec, report, run));
    report.success();
    if (auto begun = begin(run); !begun) return std::unexpected(abandon(rec, run, std::move(begun.error())));

    // Spent buffers go back for the next frames: into the software crop, or
    // to the capture stream for its copy.
    auto mailbox = std::make_shared<FrameMailbox>(Recycle::On);
    auto spawned = EncodeThread::spawn(EncodeFeedInputs<CountingEncoder>{
        std::move(run.current), std::move(*run.encoder), rec.clock, mailbox, rec.stop_flag, run.layout.fps});
    if (!spawned) return std::unexpected(std::move(spawned.error()).context("spawning encoder thread"));
    EncodeThread feed = std::move(*spawned);

    const CaptureEnd end = capture_frames(rec, run, *mailbox);
    return finish(rec, run, *mailbox, feed, end);
}

}  // namespace

RecordingHandle::RecordingHandle(std::string folder, StopFlag stop_flag, std::shared_ptr<RecordingClock> clock,
                                 std::shared_ptr<ThreadOutcome> outcome, Thread thread)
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
    auto created = VQ_TRY(FolderClaim::create(folder).context("creating recording directory"));
    if (!created) return std::unexpected(Error::os(EEXIST).context("creating recording directory"));
    return start(options, ffmpeg, std::move(*created));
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

    // The thread holds the folder's lock until its recording is finished. A
    // panic leaves no result ("recording thread panicked"); the reporter
    // still tells the waiting start.
    auto started = Thread::start("recorder", [options, ffmpeg, folder, stop_flag, clock, outcome, channel, held]() {
        StartReporter report(channel);
        outcome->result.emplace(record_thread(
            Recording{options, ffmpeg, folder, stop_flag, clock, *outcome, outcome->stop_requested, held->fd()},
            report));
    });
    if (!started) return std::unexpected(std::move(started.error()).context("spawning recorder thread"));
    Thread thread = std::move(*started);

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
    return no_frames_error();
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
