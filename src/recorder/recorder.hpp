// The recorder pipeline: one set of capture options becomes a recording
// folder with a constant-frame-rate "recording.mp4", "cursor.json" and the
// RecordingMeta that describes them.
//
// `start` runs on a blocking-pool thread of the command layer: it creates the
// folder, the clock and the stop flag, starts the thread "recorder" and waits
// (at most 15 s) until that thread reports the end of its set-up: capture
// stream and encoder started, clock, cursor tracker and audio tracks running.
// The thread then waits for the first frame (at most 15 s) and for the
// encoder to take it; a failure there ends the recording by itself and its
// stop answers the error. It captures until the stop flag is raised, or until
// the capture stream or the encoder gives out, and finishes the recording on
// its own: video, audio mix, cursor data. `RecordingHandle::stop` ends a
// pause, raises the flag and joins the thread for its result.
//
// Threads of a recording: "recorder", "recorder-encode" (the paced encoder
// feed), "cursor-tracker" with its scroll listener, and one audio input
// thread per track. They share the stop flag, the clock and the frame mailbox.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/recorder.hpp"
#include "base/error.hpp"
#include "base/thread.hpp"
#include "types/command_records.hpp"
#include "types/recording_meta.hpp"
#include "base/clock.hpp"
#include "recorder/folder.hpp"

namespace velquin::recorder {

// How long `start` waits for the recorder thread's start report.
inline constexpr int kStartWaitSecs = 15;

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// What the thread "recorder" leaves for whoever joins it.
struct ThreadOutcome {
    std::optional<Result<RecordingMeta>> result;  // none: the thread ended abnormally
    // Raised when the capture stream ended or the encoder failed before a
    // stop was asked for: the recording no longer records and finishes (or
    // has finished) by itself.
    std::atomic<bool> ended_by_itself{false};
    // Raised before the stop flag by whoever asks the recording to end.
    std::atomic<bool> stop_requested{false};
};

// The running recording, owned by the command layer from a successful start
// until stop or cancel.
class RecordingHandle {
public:
    RecordingHandle(std::string folder, StopFlag stop_flag, std::shared_ptr<RecordingClock> clock,
                    std::shared_ptr<ThreadOutcome> outcome, Thread thread);
    RecordingHandle(RecordingHandle&&) noexcept = default;
    RecordingHandle& operator=(RecordingHandle&&) noexcept = delete;
    RecordingHandle(const RecordingHandle&) = delete;
    RecordingHandle& operator=(const RecordingHandle&) = delete;
    // A handle dropped without `stop` stops its recording and waits for it.
    ~RecordingHandle();

    const std::string& folder() const { return folder_; }
    RecordingClock& clock() const { return *clock_; }
    // True once the recording stopped recording without being asked to.
    bool ended_by_itself() const { return outcome_->ended_by_itself.load(); }

    // Ends a pause, raises the stop flag and waits for the thread "recorder":
    // the RecordingMeta, the thread's error, or "recording thread panicked".
    // The handle is spent afterwards.
    Result<RecordingMeta> stop();

private:
    std::string folder_;
    StopFlag stop_flag_;
    std::shared_ptr<RecordingClock> clock_;
    std::shared_ptr<ThreadOutcome> outcome_;
    Thread thread_;
};

// Creates `folder` (its parents as needed, the folder itself only when
// nothing is there yet: a recording never goes into a folder this process
// did not make), then records into it as the overload below.
Result<RecordingHandle> start(const StartRecordingOptions& options, const std::string& ffmpeg,
                              const std::string& folder);

// Refuses a folder without room for a recording (the disk-full text of
// `check_room`; the empty folder is removed), starts the thread "recorder",
// which holds the claim until its recording is finished, and waits for its
// start report. Fails with the thread's error, or with "screen
// capture did not start (no frames after 15s) — check the Screen Recording
// permission" when no report came in time (the thread is then told to stop
// and left to end by itself). The folder stays on failure. A recording whose
// first frame does not come within 15 s after the answer ends by itself, and
// its stop answers that same text; one whose encoder refuses the first frame
// ends so with "priming video encoder: ..." (the encoder's error).
//
// The video is encoded live into "video_raw.mp4", a fragmented MP4 that
// holds everything up to its last fragment (half a second) whatever
// happens; the finish turns it into "recording.mp4" with the index at the
// front. A recording whose file or sound track cannot be written any more
// (a full disk) ends at once and its stop fails with "the disk is full: the
// recording ended after S s; what was recorded up to then is kept in FOLDER".
Result<RecordingHandle> start(const StartRecordingOptions& options, const std::string& ffmpeg, FolderClaim claim);

// Closes one audio track: stops its input and completes its WAV file. True
// when the file is complete and may be mixed; a failure is logged under
// `label` and answers false. No track: false.
bool finish_audio(std::optional<audio::AudioRecorder>& track, std::string_view label);

// The names of the files in a recording folder.
inline constexpr std::string_view kRawVideo = "video_raw.mp4";
inline constexpr std::string_view kMicWav = "mic.wav";
inline constexpr std::string_view kSystemWav = "system.wav";
inline constexpr std::string_view kRecording = "recording.mp4";
inline constexpr std::string_view kCursorData = "cursor.json";

}  // namespace velquin::recorder
