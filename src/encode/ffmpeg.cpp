#include "encode/ffmpeg.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "encode/log.hpp"
#include "base/diagnostics.hpp"
#include "base/fs_util.hpp"
#include "base/path_search.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"

namespace velquin::encode {

namespace {

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directory element joined with "ffmpeg"; an empty element gives the
// relative name, which the system resolves against the working directory.
// Reads two pipes at once to the end of both streams, so that neither can
// fill up while the other is being read.
void collect_both(int fd_a, std::string& a, int fd_b, std::string& b) {
    char buf[8192];
    pollfd fds[2] = {{fd_a, POLLIN, 0}, {fd_b, POLLIN, 0}};
    std::string* outs[2] = {&a, &b};
    int open = 2;
    while (open > 0) {
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                outs[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // end of stream, or a read error: keep what was read
                --open;
            }
        }
    }
}

// An unsigned decimal integer of at most 32 bits with one optional leading
// "+" and nothing else.
std::optional<uint32_t> parse_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// The next line of what ffmpeg printed, without surrounding blanks (and its
// "\r"); `rest` moves past it.
std::string_view next_line(std::string_view& rest) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    return trim_ascii(line);
}

}  // namespace

std::optional<std::string> locate_ffmpeg() {
    if (const char* env = std::getenv("SCREEN_RECORDER_FFMPEG")) {
        std::string value(env);
        if (is_valid_utf8(value) && is_regular_file(value)) return value;
    }
    if (auto found = find_in_path("ffmpeg", EmptyPathEntry::CurrentFolder)) return found;
    for (const char* fixed : {"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg"})
        if (is_regular_file(fixed)) return std::string(fixed);
    return std::nullopt;
}

Status wait_checked(Child child, std::string_view what) {
    // A standard error that is a plain pipe is read to its end first; a
    // drained one has been read all along and is collected after the wait.
    child.close_stdin();
    std::string err_bytes;
    if (UniqueFd err = child.take_stderr()) (void)read_into(err.get(), err_bytes);  // an error ends the text
    const int status = VQ_TRY(child.wait().context("waiting for ffmpeg"));
    err_bytes += child.take_stderr_tail();
    // ffmpeg ends with status 0 even when it could not write its output's
    // trailer or close it (a disk that filled at the very end): that output
    // is cut short, and whoever renames it over what it came from loses it.
    const bool unfinished = err_bytes.find("Error writing trailer") != std::string::npos ||
                            err_bytes.find("Error closing file") != std::string::npos;
    if (status == 0 && !unfinished) return {};
    const std::string text = stderr_text(std::move(err_bytes));
    Error error("ffmpeg " + std::string(what) + " failed (" +
                (status == 0 ? std::string("its output was not written whole") : exit_status_text(status)) + "): " + text);
    if (const std::optional<int> errnum = no_room_error(text)) error.set_os_error(*errnum);
    return std::unexpected(std::move(error));
}

std::optional<int> no_room_error(std::string_view ffmpeg_stderr) {
    for (int errnum : {ENOSPC, EDQUOT, EFBIG}) {
        char buf[256];
        // The GNU strerror_r returns the text, which may or may not live in buf.
        if (ffmpeg_stderr.find(strerror_r(errnum, buf, sizeof buf)) != std::string_view::npos) return errnum;
    }
    return std::nullopt;
}

std::optional<std::pair<uint32_t, uint32_t>> parse_probe_dimensions(std::string_view output) {
    while (!output.empty()) {
        std::string_view line = next_line(output);
        if (!line.starts_with("Stream") || line.find("Video:") == std::string_view::npos) continue;
        for (;;) {
            size_t cut = line.find_first_of(", ");
            std::string_view token = line.substr(0, cut);
            size_t x = token.find('x');
            if (x != std::string_view::npos) {
                auto w = parse_u32(token.substr(0, x));
                auto h = parse_u32(token.substr(x + 1));
                if (w && h && *w >= 16 && *h >= 16) return std::make_pair(*w, *h);
            }
            if (cut == std::string_view::npos) break;
            line.remove_prefix(cut + 1);
        }
    }
    return std::nullopt;
}

namespace {

// "ffmpeg -i" on `input`, started: what it prints is read by describe().
Result<Child> start_describe(const std::string& ffmpeg, const std::string& input) {
    return Child::spawn(ffmpeg, {"-hide_banner", "-i", input},
                        {.in = Stdio::Null, .out = Stdio::Pipe, .err = Stdio::Pipe})
        .context("running ffmpeg probe");
}

// What the started "ffmpeg -i" prints about its input, once it has ended.
std::string describe(Child child) {
    std::string out, err;
    {
        UniqueFd out_fd = child.take_stdout();
        UniqueFd err_fd = child.take_stderr();
        collect_both(out_fd.get(), out, err_fd.get(), err);
    }
    // ffmpeg always fails here (no output is named); only its text matters.
    (void)child.wait();
    return err;
}

// What "ffmpeg -i" prints about `input`.
Result<std::string> describe_input(const std::string& ffmpeg, const std::string& input) {
    return describe(VQ_TRY(start_describe(ffmpeg, input)));
}

}  // namespace

std::optional<double> probe_duration_secs(const std::string& ffmpeg, const std::string& input) {
    auto text = describe_input(ffmpeg, input);
    if (!text) return std::nullopt;
    const size_t at = text->find("Duration: ");
    if (at == std::string::npos) return std::nullopt;
    unsigned h = 0, m = 0;
    double s = 0;
    if (std::sscanf(text->c_str() + at + 10, "%u:%u:%lf", &h, &m, &s) != 3) return std::nullopt;
    return h * 3600.0 + m * 60.0 + s;
}

Result<std::pair<uint32_t, uint32_t>> probe_dimensions(const std::string& ffmpeg,
                                                       const std::string& input) {
    const std::string err = VQ_TRY(describe_input(ffmpeg, input));
    if (auto size = parse_probe_dimensions(err)) return *size;
    return fail("could not parse video dimensions from ffmpeg output");
}

bool parse_plain_420(std::string_view output) {
    while (!output.empty()) {
        std::string_view line = next_line(output);
        const size_t video = line.find("Video: ");
        if (!line.starts_with("Stream") || video == std::string_view::npos) continue;
        // "Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, progressive), 1920x1080, ..."
        line.remove_prefix(video + 7);
        const size_t comma = line.find(", ");
        if (comma == std::string_view::npos) return false;
        line.remove_prefix(comma + 2);
        if (!line.starts_with("yuv420p")) return false;
        line.remove_prefix(7);
        if (line.empty() || line.front() == ',' ) return true;
        if (line.front() != '(') return false;
        const size_t close = line.find(')');
        if (close == std::string_view::npos) return false;
        std::string_view details = line.substr(1, close - 1);
        while (!details.empty()) {
            const size_t cut = details.find(", ");
            std::string_view item = details.substr(0, cut);
            details = cut == std::string_view::npos ? std::string_view() : details.substr(cut + 2);
            // "space/primaries/transfer" when they differ, one name when not;
            // only the space (the matrix) decides the conversion.
            const std::string_view space = item.substr(0, item.find('/'));
            static constexpr std::string_view kHarmless[] = {
                "tv", "progressive", "top first", "bottom first", "top coded first (swapped)",
                "bottom coded first (swapped)", "unknown", "bt470bg", "smpte170m", "left", "center",
                "topleft", "top", "bottomleft", "bottom"};
            if (std::find(std::begin(kHarmless), std::end(kHarmless), space) == std::end(kHarmless))
                return false;
        }
        return true;
    }
    return false;
}

bool probe_plain_420(const std::string& ffmpeg, const std::string& input) {
    return Plain420Probe::start(ffmpeg, input).answer();
}

Plain420Probe Plain420Probe::start(const std::string& ffmpeg, const std::string& input) {
    Plain420Probe probe;
    if (auto child = start_describe(ffmpeg, input)) probe.child_.emplace(std::move(*child));
    return probe;
}

bool Plain420Probe::answer() {
    if (!answer_) {
        answer_ = child_ && parse_plain_420(describe(std::move(*child_)));
        child_.reset();
    }
    return *answer_;
}

bool parse_has_audio(std::string_view output) {
    while (!output.empty()) {
        const std::string_view line = next_line(output);
        if (line.starts_with("Stream") && line.find(": Audio: ") != std::string_view::npos) return true;
    }
    return false;
}

bool probe_has_audio(const std::string& ffmpeg, const std::string& input) {
    auto text = describe_input(ffmpeg, input);
    return text && parse_has_audio(*text);
}

namespace {

// The process's one hardware probe: who runs it, and its answer once known.
// Never destroyed, so that a probe still running in the background at exit
// finds it intact.
struct HardwareProbeState {
    std::mutex m;
    std::condition_variable done_cv;
    bool started = false;
    bool done = false;
    std::optional<std::string> name;
};

HardwareProbeState& hardware_probe_state() {
    static HardwareProbeState* state = new HardwareProbeState;
    return *state;
}

std::optional<std::string> run_hardware_probe(const std::string& ffmpeg) {
    const std::string name = "h264_videotoolbox";
    auto child = Child::spawn(ffmpeg,
                              {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                               "color=c=black:s=64x64:d=1:r=30", "-frames:v", "1", "-c:v", name,
                               "-pix_fmt", "yuv420p", "-f", "null", "-"},
                              {});
    bool works = false;
    if (child) {
        auto status = child->wait();
        works = status && *status == 0;
    }
    if (works) {
        log_info(kLogTarget, "hardware H.264 encoder available: " + name);
        return name;
    }
    log_info(kLogTarget, "no working hardware H.264 encoder; using libx264");
    return std::nullopt;
}

void settle_hardware_probe(std::optional<std::string> name) {
    HardwareProbeState& st = hardware_probe_state();
    {
        std::lock_guard lock(st.m);
        st.name = std::move(name);
        st.done = true;
    }
    st.done_cv.notify_all();
}

}  // namespace

std::optional<std::string> probe_h264_hardware(const std::string& ffmpeg) {
    HardwareProbeState& st = hardware_probe_state();
    std::unique_lock lock(st.m);
    if (!st.started) {
        st.started = true;
        lock.unlock();
        settle_hardware_probe(run_hardware_probe(ffmpeg));
        lock.lock();
    }
    st.done_cv.wait(lock, [&] { return st.done; });
    return st.name;
}

void start_h264_hardware_probe(const std::string& ffmpeg) {
    HardwareProbeState& st = hardware_probe_state();
    {
        std::lock_guard lock(st.m);
        if (st.started) return;
        st.started = true;
    }
    auto probe = [ffmpeg] {
        // A probe that fails outright settles as "no hardware encoder": a
        // caller waiting for the answer must not wait forever.
        std::optional<std::string> found;
        diagnostics::catch_panic("thread h264-probe", [&] { found = run_hardware_probe(ffmpeg); });
        settle_hardware_probe(std::move(found));
    };
    if (!Thread::start_detached("h264-probe", std::move(probe))) {
        // No thread: the probe runs on the first call that needs its answer.
        std::lock_guard lock(st.m);
        st.started = false;
    }
}

std::optional<std::optional<std::string>> h264_hardware_if_known() {
    HardwareProbeState& st = hardware_probe_state();
    std::lock_guard lock(st.m);
    if (!st.done) return std::nullopt;
    return st.name;
}

std::vector<std::string> mux_command_line(const std::string& video,
                                          const std::vector<std::string>& tracks,
                                          const std::string& output,
                                          std::optional<double> pad_to_secs) {
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-i", video};
    for (const auto& track : tracks) {
        args.push_back("-i");
        args.push_back(track);
    }
    // apad with a bounded length: a plain apad with -shortest never ends.
    std::string pad;
    if (pad_to_secs) {
        char secs[64];
        std::snprintf(secs, sizeof secs, "%.6f", std::max(0.0, *pad_to_secs));
        pad = std::string("apad=whole_dur=") + secs;
    }
    if (tracks.size() == 1 && pad.empty()) {
        args.insert(args.end(), {"-map", "0:v:0", "-map", "1:a:0"});
    } else if (tracks.size() == 1) {
        args.push_back("-filter_complex");
        args.push_back("[1:a]" + pad + "[aout]");
        args.insert(args.end(), {"-map", "0:v:0", "-map", "[aout]"});
    } else {
        std::string labels;
        for (size_t i = 1; i <= tracks.size(); ++i) labels += "[" + std::to_string(i) + ":a]";
        args.push_back("-filter_complex");
        args.push_back(labels + "amix=inputs=" + std::to_string(tracks.size()) +
                       ":duration=longest:normalize=0" + (pad.empty() ? "" : "," + pad) + "[aout]");
        args.insert(args.end(), {"-map", "0:v:0", "-map", "[aout]"});
    }
    args.insert(args.end(), {"-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-shortest",
                             "-movflags", "+faststart", output});
    return args;
}

Status mux_audio_mix(const std::string& ffmpeg, const std::string& video,
                     const std::vector<std::string>& tracks, const std::string& output,
                     std::optional<double> pad_to_secs) {
    if (tracks.empty()) return fail("no audio tracks to mux");
    Child child = VQ_TRY(Child::spawn(ffmpeg, mux_command_line(video, tracks, output, pad_to_secs),
                                      {.in = Stdio::Null, .out = Stdio::Null, .err = Stdio::Drained})
                             .context("spawning ffmpeg mux"));
    return wait_checked(std::move(child), "mux");
}

Status remux_faststart(const std::string& ffmpeg, const std::string& input,
                       const std::string& output) {
    Child child = VQ_TRY(Child::spawn(ffmpeg,
                                      {"-hide_banner", "-loglevel", "error", "-y", "-i", input, "-map", "0",
                                       "-c", "copy", "-movflags", "+faststart", "-f", "mp4", output},
                                      {.in = Stdio::Null, .out = Stdio::Null, .err = Stdio::Drained})
                             .context("spawning ffmpeg remux"));
    return wait_checked(std::move(child), "remux");
}

Result<uint64_t> count_video_frames(const std::string& ffmpeg, const std::string& file) {
    Child child = VQ_TRY(Child::spawn(ffmpeg,
                                      {"-hide_banner", "-loglevel", "error", "-nostats", "-i", file, "-map",
                                       "0:v:0", "-c", "copy", "-f", "null", "-progress", "pipe:1", "-"},
                                      {.in = Stdio::Null, .out = Stdio::Pipe, .err = Stdio::Pipe})
                             .context("running ffmpeg frame count"));
    std::string out, err;
    {
        UniqueFd out_fd = child.take_stdout();
        UniqueFd err_fd = child.take_stderr();
        collect_both(out_fd.get(), out, err_fd.get(), err);
    }
    auto status = child.wait();
    if (!status || *status != 0) return fail("could not count the frames of " + file + ": " + stderr_text(err));
    // The report ends with "frame=N" lines; the last one is the total.
    std::optional<uint32_t> frames;
    for (size_t at = out.find("frame="); at != std::string::npos; at = out.find("frame=", at + 1)) {
        if (at != 0 && out[at - 1] != '\n') continue;
        const size_t end = out.find('\n', at);
        if (auto n = parse_u32(trim_ascii(std::string_view(out).substr(at + 6, end - at - 6)))) frames = n;
    }
    if (!frames) return fail("could not count the frames of " + file);
    return uint64_t{*frames};
}

}  // namespace velquin::encode
