// Helpers of the recorder pipeline tests: what ffprobe says about a
// recording, a tone played into the test's virtual microphone, the display
// to record and the folder of a recording.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../encode/support.hpp"
#include "encode/process.hpp"
#include "types/cursor_data.hpp"
#include "vornax/targets.hpp"

namespace velquin::recorder::test {

namespace fs = std::filesystem;
using encode::test::real_ffmpeg;
using encode::test::real_ffprobe;
using encode::test::run_tool;
using encode::test::TempDir;

// "key=value" lines of ffprobe for one stream (or the format with an empty
// stream), with the entries asked for.
inline std::map<std::string, std::string> probe(const std::string& file, const std::string& stream,
                                                const std::string& entries, bool count_frames = false) {
    std::vector<std::string> args = {"-v", "error"};
    if (count_frames) args.push_back("-count_frames");
    if (!stream.empty()) args.insert(args.end(), {"-select_streams", stream});
    args.insert(args.end(), {"-show_entries", entries, "-of", "default=nw=1", file});
    return encode::test::key_values(run_tool(real_ffprobe(), args));
}

// The times in seconds of the video's keyframes, in file order, and the
// time of its end (the last frame's end) as the last entry.
inline std::vector<double> keyframes_and_end(const std::string& file) {
    const std::string out = run_tool(real_ffprobe(), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                      "packet=pts_time,duration_time,flags", "-of", "csv=p=0", file});
    std::vector<double> keys;
    double end = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // pts_time,duration_time,flags
        std::istringstream fields(line);
        std::string pts, duration, flags;
        std::getline(fields, pts, ',');
        std::getline(fields, duration, ',');
        std::getline(fields, flags, ',');
        const double t = std::atof(pts.c_str());
        end = std::max(end, t + std::atof(duration.c_str()));
        if (flags.find('K') != std::string::npos) keys.push_back(t);
    }
    keys.push_back(end);
    return keys;
}

// The longest stretch of the video without a keyframe, in seconds (its end
// counts as one): what a seek may have to decode at most.
inline double longest_keyframe_gap(const std::string& file) {
    const auto times = keyframes_and_end(file);
    double gap = times.empty() ? 0 : times.front();
    for (size_t i = 1; i < times.size(); ++i) gap = std::max(gap, times[i] - times[i - 1]);
    return gap;
}

inline double number(const std::map<std::string, std::string>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? -1.0 : std::atof(it->second.c_str());
}

// The names in a folder.
inline std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
}

// The first display of the test's X server.
inline uint32_t first_display() {
    auto targets = vornax::targets::get_all_targets();
    if (!targets) {
        ADD_FAILURE() << "no capture targets: " << err_str(targets.error());
        return 0;
    }
    for (const auto& t : *targets)
        if (t.kind == vornax::targets::Kind::Display) return t.id;
    ADD_FAILURE() << "no display";
    return 0;
}

// A sine tone played into a sink (by default "vmic", the virtual
// microphone) while the object lives; paplay is stopped by its process id
// when it goes.
class TonePlayer {
public:
    TonePlayer(const TempDir& dir, double seconds, const std::string& sink = "vmic") {
        const std::string wav = dir / "tone.wav";
        encode::test::make_media({"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds),
                                  "-ac", "2", wav});
        // A short latency: a null sink otherwise renders, and its monitor
        // delivers, in blocks of up to two seconds.
        auto child = encode::Child::spawn("/usr/bin/paplay", {"--latency-msec=20", "-d", sink, wav}, {});
        if (!child) {
            ADD_FAILURE() << "paplay: " << err_str(child.error());
            return;
        }
        child_.emplace(std::move(*child));
    }

private:
    std::optional<encode::Child> child_;
};

// The loudest sample of the audio from `from_secs` on, in dB (ffmpeg's
// volumedetect); -inf for digital silence, 1 when it cannot be measured.
inline double max_volume_db(const std::string& file, double from_secs) {
    auto child = encode::Child::spawn(real_ffmpeg(),
                                      {"-hide_banner", "-nostats", "-ss", std::to_string(from_secs), "-i", file,
                                       "-vn", "-af", "volumedetect", "-f", "null", "-"},
                                      {.in = encode::Stdio::Null, .out = encode::Stdio::Null,
                                       .err = encode::Stdio::Drained});
    if (!child) return 1.0;
    (void)child->wait();
    const std::string err = child->take_stderr_tail();
    const auto at = err.find("max_volume: ");
    if (at == std::string::npos) return 1.0;
    const std::string value = err.substr(at + 12, err.find(' ', at + 12) - (at + 12));
    if (value == "-inf") return -std::numeric_limits<double>::infinity();
    return std::atof(value.c_str());
}

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The one child process of ours whose command line mentions `needle`
// (the recorder's ffmpeg writing into its folder); 0 when there is none.
inline pid_t own_child_with(const std::string& needle) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::istringstream status(encode::test::read_text(entry.path().string() + "/status"));
        bool ours = false;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("PPid:")) {
                ours = std::stol(line.substr(5)) == ::getpid();
                break;
            }
        }
        if (!ours) continue;
        std::string cmdline = encode::test::read_text(entry.path().string() + "/cmdline");
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        if (cmdline.find(needle) != std::string::npos) return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

}  // namespace velquin::recorder::test
