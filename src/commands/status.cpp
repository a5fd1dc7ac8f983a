#include "status.hpp"

#include <cerrno>
#include <unistd.h>

#include "../audio/recorder.hpp"
#include "../capture/targets.hpp"
#include "base/text.hpp"
#include "base/fs_util.hpp"
#include "../encode/ffmpeg.hpp"
#include "../encode/process.hpp"
#include "../vornax/utils.hpp"

namespace velquin::commands {

namespace {

CaptureTargetKind to_record_kind(capture::TargetKind kind) {
    return kind == capture::TargetKind::Window ? CaptureTargetKind::Window : CaptureTargetKind::Display;
}

}  // namespace

PermissionStatus check_permissions() { return PermissionStatus{vornax::utils::has_capture_access(), true}; }

PermissionStatus request_permissions() { return check_permissions(); }

std::optional<std::string> version_line(std::string_view output) {
    if (output.empty()) return std::nullopt;
    std::string text = velquin::text::sanitize_utf8(output);
    std::string_view first(text);
    if (size_t lf = first.find('\n'); lf != std::string_view::npos) {
        first = first.substr(0, lf);
        if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    }
    return std::string(velquin::text::trim(first));
}

FfmpegStatus ffmpeg_status_of(const std::optional<std::string>& path) {
    FfmpegStatus status;
    if (!path) return status;
    status.available = true;
    status.path = velquin::text::sanitize_utf8(*path);
    auto child = encode::Child::spawn(*path, {"-version"},
                                      {.in = encode::Stdio::Null, .out = encode::Stdio::Pipe,
                                       .err = encode::Stdio::Null});
    if (!child) return status;
    std::string output;
    // A read error keeps what came before it.
    if (encode::UniqueFd out = child->take_stdout()) (void)read_into(out.get(), output);
    // Its exit status tells nothing here: a banner printed before a failure
    // still names the version.
    (void)child->wait();
    status.version = version_line(output);
    return status;
}

FfmpegStatus ffmpeg_status() { return ffmpeg_status_of(encode::locate_ffmpeg()); }

Result<std::vector<CaptureTarget>> list_capture_targets() {
    auto listed = VQ_TRY(capture::list_capture_targets());
    std::vector<CaptureTarget> out;
    out.reserve(listed.size());
    for (auto& t : listed) out.push_back(CaptureTarget{t.id, to_record_kind(t.kind), std::move(t.title)});
    return out;
}

std::optional<DisplayBounds> get_display_bounds(CaptureTargetKind kind, uint32_t id) {
    auto b = capture::cursor_bounds(
        kind == CaptureTargetKind::Window ? capture::TargetKind::Window : capture::TargetKind::Display, id);
    if (!b) return std::nullopt;
    return DisplayBounds{b->x, b->y, b->w, b->h};
}

bool system_audio_available() { return audio::system_audio_device().has_value(); }

}  // namespace velquin::commands
