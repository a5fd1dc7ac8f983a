// Captions from speech: runs an external speech-to-text program (whisper.cpp's
// "whisper-cli" or openai-whisper's "whisper") on the audio of a recording and
// reads its output files into `Caption` records. `generate` blocks while the
// child programs run; the command layer calls it on its blocking pool. The
// readers are pure functions and never report an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "types/caption.hpp"

namespace velquin::captions {

// Which program's command line and output files apply.
enum class Conventions { WhisperCpp, OpenAiWhisper };

struct Program {
    std::string path;
    Conventions conventions;
};

// The speech-to-text program: SCREEN_RECORDER_WHISPER when it names a regular
// file (whisper.cpp conventions when its path contains "cli"), else
// "whisper-cli", else "whisper" from PATH.
std::optional<Program> choose_program();

// The first folder of PATH holding a regular file called `name`. Empty
// entries are skipped; PATH unset or not valid UTF-8 gives nothing.
std::optional<std::string> find_binary(std::string_view name);

// The captions of the recording's speech. Each call works in a private
// folder of its own that is removed when it ends.
Result<std::vector<Caption>> generate(const std::string& ffmpeg, const std::string& video_path);

// Readers of the programs' output. Captions are numbered "cap-0", "cap-1", ...
// in output order; dropped segments take no number.
std::vector<Caption> parse_cpp_json(std::string_view text);
std::vector<Caption> parse_openai_json(std::string_view text);
std::vector<Caption> parse_srt(std::string_view text);

// One SRT time stamp ("00:00:01,500") in milliseconds.
std::optional<uint64_t> parse_timestamp(std::string_view text);

}  // namespace velquin::captions
