/*
 * Turns a recording's speech into caption records: `generate` checks the file, picks a
 * speech-to-text program, has ffmpeg write the audio as mono 16 kHz WAV into a private work
 * folder, runs the program there and hands its output to one of three readers. The two JSON
 * readers decode through the record declarations below into plain structs, then build `Caption`
 * values from them. They trim text, drop empty or zero-length segments and number the kept ones in
 * order. The SRT reader splits on blank lines and leans on `parse_timestamp`. All time arithmetic
 * saturates at the largest `uint64_t` instead of wrapping, and a reader that cannot decode its
 * input returns an empty list, which `generate` reports as no speech.
 */
#include "captions.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sys/wait.h>

#include "encode/process.hpp"
#include "base/fs_util.hpp"
#include "json/record.hpp"
#include "base/media_path.hpp"
#include "base/path_search.hpp"
#include "base/unicode_space.hpp"
#include "base/utf8.hpp"
#include "base/work_dir.hpp"

// The two programs' JSON documents, only the keys the readers use.
namespace velquin::captions::detail {

// Offsets of whisper.cpp's JSON, which `parse_cpp_json` copies straight into caption start and end
// milliseconds without conversion.
struct CppOffsets {
    uint64_t from = 0;
    uint64_t to = 0;
};
struct CppToken {
    std::string text;
    CppOffsets offsets;
};
struct CppSegment {
    CppOffsets offsets;
    std::string text;
    std::vector<CppToken> tokens;
};
struct CppOutput {
    std::vector<CppSegment> transcription;
};

// Times here are seconds as reals; `seconds_to_ms` turns them into whole milliseconds.
struct OaWord {
    std::string word;
    double start = 0.0;
    double end = 0.0;
};
struct OaSegment {
    double start = 0.0;
    double end = 0.0;
    std::string text;
    std::vector<OaWord> words;
};
struct OaOutput {
    std::vector<OaSegment> segments;
};

}  // namespace velquin::captions::detail

namespace velquin::json {

using namespace velquin::captions::detail;

// Each declaration ties JSON keys to members for `json::read_stream`; only the list fields carry
// `Presence::Default`, the scalar fields use the plain form.
template <>
struct RecordDecl<CppOffsets> {
    static constexpr std::string_view name = "CppOffsets";
    static constexpr auto fields =
        std::make_tuple(field("from", &CppOffsets::from), field("to", &CppOffsets::to));
};
template <>
struct RecordDecl<CppToken> {
    static constexpr std::string_view name = "CppToken";
    static constexpr auto fields =
        std::make_tuple(field("text", &CppToken::text), field("offsets", &CppToken::offsets));
};
template <>
struct RecordDecl<CppSegment> {
    static constexpr std::string_view name = "CppSegment";
    static constexpr auto fields = std::make_tuple(
        field("offsets", &CppSegment::offsets), field("text", &CppSegment::text),
        field("tokens", &CppSegment::tokens, Presence::Default));
};
template <>
struct RecordDecl<CppOutput> {
    static constexpr std::string_view name = "CppOutput";
    static constexpr auto fields =
        std::make_tuple(field("transcription", &CppOutput::transcription, Presence::Default));
};

template <>
struct RecordDecl<OaWord> {
    static constexpr std::string_view name = "OaWord";
    static constexpr auto fields = std::make_tuple(
        field("word", &OaWord::word), field("start", &OaWord::start), field("end", &OaWord::end));
};
template <>
struct RecordDecl<OaSegment> {
    static constexpr std::string_view name = "OaSegment";
    static constexpr auto fields = std::make_tuple(
        field("start", &OaSegment::start), field("end", &OaSegment::end),
        field("text", &OaSegment::text), field("words", &OaSegment::words, Presence::Default));
};
template <>
struct RecordDecl<OaOutput> {
    static constexpr std::string_view name = "OaOutput";
    static constexpr auto fields =
        std::make_tuple(field("segments", &OaOutput::segments, Presence::Default));
};

}  // namespace velquin::json

namespace velquin::captions {

namespace {

// The ceiling every saturating helper clamps to.
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// Callers pass the current output size, so kept captions get consecutive ids with no gaps left by
// dropped segments.
std::string caption_id(size_t n) { return "cap-" + std::to_string(n); }

// A non-negative real number of units as a whole count, halves rounded away
// from zero; below zero or not a number gives 0, too large the largest value.
uint64_t round_saturating(double units) {
    // std::round takes halves away from zero: 2.5 becomes 3. The negated test sends negatives,
    // zero and NaN to 0 in one check. 2^64 is the first double that no longer fits, so anything at
    // or above it clamps.
    double r = std::round(units);
    if (!(r > 0.0)) return 0;
    if (r >= 18446744073709551616.0) return kMaxU64;
    return static_cast<uint64_t>(r);
}

uint64_t seconds_to_ms(double s) { return round_saturating(s * 1000.0); }

// Comparing against max minus b avoids computing the wrapped sum: max-1 plus 5 gives max.
uint64_t add_saturating(uint64_t a, uint64_t b) { return a > kMaxU64 - b ? kMaxU64 : a + b; }

uint64_t mul_saturating(uint64_t a, uint64_t b) {
    // b above max divided by a means the product would overflow; a of zero skips the division and
    // yields 0.
    if (a != 0 && b > kMaxU64 / a) return kMaxU64;
    return a * b;
}

// Digits only, with one optional leading "+"; overflow is no number.
std::optional<uint64_t> parse_unsigned(std::string_view s) {
    // std::from_chars rejects a leading '+', so one is stripped here; "++5" still fails because
    // the second '+' reaches from_chars. Trailing characters ("12a") and out-of-range values also
    // give nothing.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// A decimal floating-point number with an optional sign, also "inf" and "nan".
std::optional<double> parse_real(std::string_view s) {
    // The sign is taken off by hand so that '+' is accepted and applied after parsing; a second
    // sign such as "--1" is refused at the next check.
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ptr != s.data() + s.size()) return std::nullopt;
    // On out-of-range input from_chars leaves v untouched, so the value is rebuilt: "1e-400" has a
    // negative exponent and becomes 0, "0.000…1" with no exponent and an all-zero whole part also
    // becomes 0, and "1e400" becomes infinity.
    if (ec == std::errc::result_out_of_range) {
        // A literal beyond the range of a double: infinity, or zero when it
        // is too small to be represented.
        size_t e = s.find_first_of("eE");
        bool tiny;
        if (e != std::string_view::npos) {
            tiny = e + 1 < s.size() && s[e + 1] == '-';
        } else {
            std::string_view whole = s.substr(0, s.find('.'));
            tiny = whole.find_first_not_of('0') == std::string_view::npos;
        }
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

// Unset or not valid UTF-8 both give nothing, so callers treat a malformed variable as absent.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

// Runs a child to its end with no input and this process's own output and
// error streams; gives the wait status.
Result<int> run_to_end(const std::string& program, const std::vector<std::string>& args) {
    // Standard input is empty and both output streams are shared with this process, so the
    // programs' own messages reach the user; a spawn failure is passed up by VQ_TRY.
    encode::Child::Options options;
    options.in = encode::Stdio::Null;
    options.out = encode::Stdio::Inherit;
    options.err = encode::Stdio::Inherit;
    auto child = VQ_TRY(encode::Child::spawn(program, args, options));
    return child.wait();
}

// A child killed by a signal has no exit code and counts as failed.
bool exited_zero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

// Commas become dots so "00:00:01,500" parses as 1.5 seconds. Worked through, "01:02:03,250" gives
// 1×3,600,000 + 2×60,000 + 3,250 = 3,723,250 ms.
std::optional<uint64_t> parse_timestamp(std::string_view text) {
    std::string t(trim_unicode_space(text));
    for (char& c : t) {
        if (c == ',') c = '.';
    }
    std::vector<std::string_view> parts;
    std::string_view rest = t;
    for (;;) {
        size_t p = rest.find(':');
        parts.push_back(rest.substr(0, p));
        // Splitting stops at three parts, so the third takes the rest of the text; any further ':'
        // ends up in the seconds and makes them fail to parse.
        if (p == std::string_view::npos || parts.size() == 3) break;
        rest.remove_prefix(p + 1);
    }
    if (parts.size() < 3) return std::nullopt;
    auto hours = parse_unsigned(trim_unicode_space(parts[0]));
    auto minutes = parse_unsigned(trim_unicode_space(parts[1]));
    auto seconds = parse_real(trim_unicode_space(parts[2]));
    if (!hours || !minutes || !seconds) return std::nullopt;
    uint64_t ms = mul_saturating(*hours, 3'600'000);
    ms = add_saturating(ms, mul_saturating(*minutes, 60'000));
    // Negative seconds round to 0 through round_saturating, so "00:00:-1" reads as 0 ms.
    return add_saturating(ms, round_saturating(*seconds * 1000.0));
}

// Reads whisper.cpp's full JSON; segments whose trimmed text is empty or whose end is not after
// their start are dropped and take no id.
std::vector<Caption> parse_cpp_json(std::string_view text) {
    auto doc = json::read_stream<detail::CppOutput>(text);
    if (!doc) return {};
    std::vector<Caption> out;
    for (const auto& seg : doc->transcription) {
        std::string_view seg_text = trim_unicode_space(seg.text);
        if (seg_text.empty() || seg.offsets.to <= seg.offsets.from) continue;
        std::vector<CaptionWord> words;
        for (const auto& tok : seg.tokens) {
            // Tokens beginning with "[_" are left out of the words entirely.
            if (tok.text.size() >= 2 && tok.text.starts_with("[_")) continue;
            std::string_view piece = trim_unicode_space(tok.text);
            if (piece.empty()) continue;
            // A token whose raw text starts with whitespace begins a new word, and any other token
            // extends the previous one. For example, " hel" then "lo" give "hello", with the first
            // token's start and the later of the two ends. The first kept token always starts a
            // word.
            if (words.empty() || starts_with_unicode_space(tok.text)) {
                words.push_back({tok.offsets.from, tok.offsets.to, std::string(piece)});
            } else {
                CaptionWord& last = words.back();
                last.text += piece;
                last.end_ms = std::max(last.end_ms, tok.offsets.to);
            }
        }
        out.push_back({caption_id(out.size()), seg.offsets.from, seg.offsets.to,
                       std::string(seg_text), std::move(words)});
    }
    return out;
}

// Segment times are rounded to milliseconds before the length check. 1.2341 s and 1.2344 s both
// become 1234 and the segment is dropped, while 1.2344 s and 1.2346 s give 1234 and 1235 and the
// segment is kept. Word times are not checked against each other or the segment.
std::vector<Caption> parse_openai_json(std::string_view text) {
    auto doc = json::read_stream<detail::OaOutput>(text);
    if (!doc) return {};
    std::vector<Caption> out;
    for (const auto& seg : doc->segments) {
        std::string_view seg_text = trim_unicode_space(seg.text);
        uint64_t start = seconds_to_ms(seg.start);
        uint64_t end = seconds_to_ms(seg.end);
        if (seg_text.empty() || end <= start) continue;
        std::vector<CaptionWord> words;
        for (const auto& w : seg.words) {
            std::string_view word = trim_unicode_space(w.word);
            if (word.empty()) continue;
            words.push_back({seconds_to_ms(w.start), seconds_to_ms(w.end), std::string(word)});
        }
        out.push_back({caption_id(out.size()), start, end, std::string(seg_text), std::move(words)});
    }
    return out;
}

std::vector<Caption> parse_srt(std::string_view text) {
    std::string norm;
    norm.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a '\r' that directly precedes '\n' is removed, turning CRLF files into LF so blocks
        // can be split on "\n\n".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        norm += text[i];
    }

    std::vector<Caption> out;
    std::string_view rest = norm;
    for (;;) {
        size_t cut = rest.find("\n\n");
        std::string_view block = rest.substr(0, cut);

        std::vector<std::string_view> lines;
        std::string_view b = block;
        for (;;) {
            size_t nl = b.find('\n');
            std::string_view line = b.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Lines holding only whitespace are left out, so the index line, the time line and the
            // text lines are found by content rather than position.
            if (!trim_unicode_space(line).empty()) lines.push_back(line);
            if (nl == std::string_view::npos) break;
            b.remove_prefix(nl + 1);
        }

        // The first line containing "-->" is the time line; lines before it, such as the cue
        // number, are ignored and every line after it is caption text joined with single spaces.
        size_t time_idx = 0;
        while (time_idx < lines.size() && lines[time_idx].find("-->") == std::string_view::npos)
            ++time_idx;
        if (time_idx < lines.size()) {
            std::string_view tl = lines[time_idx];
            size_t a = tl.find("-->");
            std::string_view after = tl.substr(a + 3);
            auto start = parse_timestamp(tl.substr(0, a));
            // The end stamp stops at any further "-->", so only the text between the first and
            // second arrow is parsed.
            auto end = parse_timestamp(after.substr(0, after.find("-->")));
            if (start && end) {
                std::string joined;
                for (size_t i = time_idx + 1; i < lines.size(); ++i) {
                    if (i > time_idx + 1) joined += ' ';
                    joined += lines[i];
                }
                std::string_view body = trim_unicode_space(joined);
                // Blocks whose start is not before their end, or that have no text, are skipped;
                // SRT captions carry no per-word timing.
                if (*start < *end && !body.empty()) {
                    out.push_back({caption_id(out.size()), *start, *end, std::string(body), {}});
                }
            }
        }

        if (cut == std::string_view::npos) break;
        // Both newlines are skipped; runs of extra newlines produce empty blocks that yield no
        // caption.
        rest.remove_prefix(cut + 2);
    }
    return out;
}

std::optional<std::string> find_binary(std::string_view name) {
    return find_in_path(name, EmptyPathEntry::Skip);
}

// A path from SCREEN_RECORDER_WHISPER with "cli" anywhere in it picks whisper.cpp conventions:
// "/opt/whisper-cli" does, "/usr/bin/whisper" does not. A variable naming a missing file falls
// through to the PATH search.
std::optional<Program> choose_program() {
    if (auto named = env_text("SCREEN_RECORDER_WHISPER"); named && is_regular_file(*named)) {
        bool cpp = named->find("cli") != std::string::npos;
        return Program{*named, cpp ? Conventions::WhisperCpp : Conventions::OpenAiWhisper};
    }
    if (auto p = find_binary("whisper-cli")) return Program{*p, Conventions::WhisperCpp};
    if (auto p = find_binary("whisper")) return Program{*p, Conventions::OpenAiWhisper};
    return std::nullopt;
}

Result<std::vector<Caption>> generate(const std::string& ffmpeg, const std::string& video_path) {
    if (!is_regular_file(video_path)) return fail("recording file not found");

    auto program = choose_program();
    if (!program) {
        return fail(
            "no Whisper CLI found. Install OpenAI Whisper (`pip install openai-whisper`) or "
            "whisper.cpp (`brew install whisper-cpp` plus a model and "
            "SCREEN_RECORDER_WHISPER_MODEL), or set SCREEN_RECORDER_WHISPER to the binary");
    }

    WorkDir dir = VQ_TRY(WorkDir::create("screenrec-captions-").context("creating caption work dir"));
    const std::string wav = dir.file("audio.wav");

    // -vn drops the video, -ac 1 and -ar 16000 make mono 16 kHz audio and -y overwrites; any
    // non-zero exit is reported as a missing audio track.
    int status = VQ_TRY(run_to_end(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-i",
                                            ffmpeg_file_input(video_path), "-vn", "-ac", "1",
                                            "-ar", "16000", wav})
                            .context("running ffmpeg audio extraction"));
    if (!exited_zero(status)) return fail("the recording has no audio track to transcribe");

    std::vector<Caption> result;
    if (program->conventions == Conventions::WhisperCpp) {
        // The model path is only required on the whisper.cpp branch, and is checked after audio
        // extraction.
        auto model = env_text("SCREEN_RECORDER_WHISPER_MODEL");
        if (!model) {
            return fail("whisper.cpp needs SCREEN_RECORDER_WHISPER_MODEL pointing at a ggml model file");
        }
        // With the output base "audio" the program writes audio.json and audio.srt into the work
        // folder, the two files read below.
        status = VQ_TRY(run_to_end(program->path,
                                   {"-m", *model, "-f", wav, "-ojf", "-osrt", "-of", dir.file("audio")})
                            .context("running whisper-cli"));
        if (!exited_zero(status)) return fail("whisper-cli failed (see its output)");
        // JSON is tried first; the SRT file is read only when the JSON is missing, unreadable or
        // yields no captions.
        if (auto text = read_utf8_file(dir.file("audio.json"))) result = parse_cpp_json(*text);
        if (result.empty()) {
            if (auto srt = read_utf8_file(dir.file("audio.srt"))) result = parse_srt(*srt);
        }
    } else {
        // The output takes its name from the input file, giving audio.json; here a missing file is
        // an error, unlike the whisper.cpp branch.
        status = VQ_TRY(run_to_end(program->path,
                                   {wav, "--model", "base", "--output_format", "json",
                                    "--word_timestamps", "True", "--output_dir", dir.path()})
                            .context("running whisper"));
        if (!exited_zero(status)) return fail("whisper failed (see its output)");
        auto text = VQ_TRY(read_utf8_file(dir.file("audio.json")).context("reading whisper JSON output"));
        result = parse_openai_json(text);
    }

    dir.remove();
    // An empty result from any reader, whether from silence or unparsable output, is reported the
    // same way.
    if (result.empty()) return fail("no speech detected");
    return result;
}

}  // namespace velquin::captions
