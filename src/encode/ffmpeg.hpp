// Finding the external ffmpeg program, checking a finished ffmpeg child, and
// the two probes: the pixel size of a video file and the once-per-process
// check for a working hardware H.264 encoder. The recorder's audio mux lives
// here too. Everything runs on the calling thread (main, export, recorder or a
// blocking-pool thread) and waits for its own children.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encode/process.hpp"
#include "base/error.hpp"

namespace velquin::encode {

// The one message every command that needs ffmpeg rejects with when
// `locate_ffmpeg` finds none.
inline constexpr std::string_view kFfmpegNotFound =
    "ffmpeg not found. Install it (macOS: `brew install ffmpeg`, Linux: `sudo apt install "
    "ffmpeg`, Windows: https://ffmpeg.org) or set SCREEN_RECORDER_FFMPEG to the binary path.";

// The ffmpeg executable: SCREEN_RECORDER_FFMPEG when it names a regular file,
// else the first "ffmpeg" in the directories of PATH (an empty element meaning
// the working directory), else the two usual install locations. The path is
// kept as found. Searched anew on every call.
std::optional<std::string> locate_ffmpeg();

// Checks a finished child: closes its input, waits for it and, on a failing
// status, gives "ffmpeg <what> failed (<exit status>): <tail of its standard
// error>", carrying the system error `no_room_error` finds in that tail.
// `what` names the job ("encode", "decode", "mux").
Status wait_checked(Child child, std::string_view what);

// ffmpeg names the system error that stopped its output only in words, the
// system's own ("No space left on device"). The number of a write that found
// no room (ENOSPC, EDQUOT or EFBIG) named in its standard error, so that its
// failure carries that number on as one of our own system calls would; the
// callers act on nothing else.
std::optional<int> no_room_error(std::string_view ffmpeg_stderr);

// Width and height of the first video stream of `input` of at least 16 x 16,
// read from what "ffmpeg -i" prints about it.
Result<std::pair<uint32_t, uint32_t>> probe_dimensions(const std::string& ffmpeg,
                                                       const std::string& input);

// The length of `input` in seconds, as "ffmpeg -i" prints it ("Duration:
// HH:MM:SS.cc"); none when it prints none.
std::optional<double> probe_duration_secs(const std::string& ffmpeg, const std::string& input);

// The size found in ffmpeg's description of its inputs, as `probe_dimensions`
// reads it.
std::optional<std::pair<uint32_t, uint32_t>> parse_probe_dimensions(std::string_view output);

// Whether the first video stream of `input` is 4:2:0 in the colours our own
// conversion to RGBA reproduces (BT.601 or unnamed, limited range), so that
// its frames may come from ffmpeg as they are stored. False when it cannot
// tell.
bool probe_plain_420(const std::string& ffmpeg, const std::string& input);

// The same probe, started now and answered later: ffmpeg's start-up and its
// reading of the file then overlap whatever the caller starts meanwhile (an
// export's decoder and encoder, which start up as slowly). A probe that is
// dropped unanswered is stopped.
class Plain420Probe {
public:
    static Plain420Probe start(const std::string& ffmpeg, const std::string& input);

    // Waits for ffmpeg's description the first time; false when it could
    // not run or cannot tell.
    bool answer();

private:
    std::optional<Child> child_;
    std::optional<bool> answer_;
};

// The same, read from what "ffmpeg -i" prints about its inputs: the first
// video stream's pixel format is "yuv420p", and its details in parentheses
// name no full range ("pc") and no colour matrix but BT.601's.
bool parse_plain_420(std::string_view output);

// Whether `input` has a sound stream, as "ffmpeg -i" describes it; false
// when it cannot tell.
bool probe_has_audio(const std::string& ffmpeg, const std::string& input);

// The same, read from what "ffmpeg -i" prints about its inputs.
bool parse_has_audio(std::string_view output);

// The name of a working hardware H.264 encoder, or nothing. The probe runs at
// most once per process; later calls answer the first result whatever path
// they pass, waiting for a probe still running in the background.
std::optional<std::string> probe_h264_hardware(const std::string& ffmpeg);

// Starts the probe of probe_h264_hardware on a thread of its own and returns
// at once; nothing when a probe has started already. Called at start-up, so
// that the answer is there before anyone needs it.
void start_h264_hardware_probe(const std::string& ffmpeg);

// The probe's answer once it has finished; none while it has not started or
// is still running. For callers that must not wait for it.
std::optional<std::optional<std::string>> h264_hardware_if_known();

// The argument list of `mux_audio_mix` (without the program).
std::vector<std::string> mux_command_line(const std::string& video,
                                          const std::vector<std::string>& tracks,
                                          const std::string& output,
                                          std::optional<double> pad_to_secs = std::nullopt);

// Writes `output` from the video stream of `video`, copied, and the audio of
// `tracks` mixed into one AAC track, cut to the shorter of the two. With
// `pad_to_secs` (the video's length) the audio is first padded with silence
// to that length, so audio that ends early never cuts the video short.
// Blocks until ffmpeg has finished.
Status mux_audio_mix(const std::string& ffmpeg, const std::string& video,
                     const std::vector<std::string>& tracks, const std::string& output,
                     std::optional<double> pad_to_secs = std::nullopt);

// Writes `output` as an MP4 with the index at the front from the streams of
// `input` (a recording's live file), copied. Blocks until ffmpeg has
// finished; a file with no complete frame fails.
Status remux_faststart(const std::string& ffmpeg, const std::string& input,
                       const std::string& output);

// The number of packets of the first video stream of `file`, read without
// decoding (ffmpeg's progress report of a copy to nothing).
Result<uint64_t> count_video_frames(const std::string& ffmpeg, const std::string& file);

}  // namespace velquin::encode
