// The small records that commands take or give: the options of a recording
// start, capture targets, recordings-library entries, background images and
// the ffmpeg status. The results are only ever written (compact form).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "../json/record.hpp"
#include "export_settings.hpp"

namespace velquin {

enum class CaptureTargetKind { Display, Window };

// Part of a capture target in fractions of its size, origin top left.
struct RegionRect {
    double x = 0.0;
    double y = 0.0;
    double w = 1.0;
    double h = 1.0;
    bool operator==(const RegionRect&) const = default;
};

struct StartRecordingOptions {
    uint32_t target_id = 0;  // `id` of a CaptureTarget
    CaptureTargetKind target_kind = CaptureTargetKind::Display;
    uint32_t fps = 30;  // the recorder limits it to 10..60
    bool capture_microphone = false;
    bool capture_system_audio = false;
    std::optional<RegionRect> region;  // none: the whole target
    ExportQuality quality = ExportQuality::Medium;
    bool capture_cursor = true;  // draw the system cursor into the frames
    bool operator==(const StartRecordingOptions&) const = default;
};

struct CaptureTarget {
    uint32_t id = 0;
    CaptureTargetKind kind = CaptureTargetKind::Display;
    std::string title;  // the display's name or the window's title
    bool operator==(const CaptureTarget&) const = default;
};

// One recording folder of the library.
struct RecordingAsset {
    std::string dir;
    std::string video_path;
    uint64_t size_bytes = 0;   // files below the folder; links not followed
    uint64_t modified_ms = 0;  // folder mtime, ms since the epoch; 0 when unknown
    std::optional<uint64_t> duration_ms;
    bool operator==(const RecordingAsset&) const = default;
};

// A built-in wallpaper or an imported background image.
struct BackgroundPreset {
    std::string id;    // unique within its list
    std::string name;  // shown to the user
    std::string path;  // absolute path of the image
    bool operator==(const BackgroundPreset&) const = default;
};

struct FfmpegStatus {
    bool available = false;
    std::optional<std::string> path;
    // First line of "-version" output, trimmed; none when it could not be run
    // or printed nothing.
    std::optional<std::string> version;
    bool operator==(const FfmpegStatus&) const = default;
};

// Where the page reaches the loopback media server while it runs.
// A recording as the editor's preview plays it: its picture and its sound in
// files of their own.
struct PreviewMedia {
    std::string picture_path;               // the video stream alone
    std::optional<std::string> sound_path;  // the first sound stream alone; none when it has none
    bool operator==(const PreviewMedia&) const = default;
};

struct MediaServerInfo {
    uint32_t port = 0;
    std::string token;
    bool operator==(const MediaServerInfo&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct EnumDecl<velquin::CaptureTargetKind> {
    static constexpr std::array<std::string_view, 2> names = {"display", "window"};
};

template <>
struct RecordDecl<velquin::RegionRect> {
    using T = velquin::RegionRect;
    static constexpr std::string_view name = "RegionRect";
    static constexpr auto fields =
        std::make_tuple(field("x", &T::x), field("y", &T::y), field("w", &T::w), field("h", &T::h));
};

template <>
struct RecordDecl<velquin::StartRecordingOptions> {
    using T = velquin::StartRecordingOptions;
    static constexpr std::string_view name = "StartRecordingOptions";
    static constexpr auto fields = std::make_tuple(
        field("targetId", &T::target_id), field("targetKind", &T::target_kind), field("fps", &T::fps),
        field("captureMicrophone", &T::capture_microphone),
        field("captureSystemAudio", &T::capture_system_audio, Presence::Default),
        field("region", &T::region), field("quality", &T::quality, Presence::Default),
        field("captureCursor", &T::capture_cursor, Presence::Default));
};

template <>
struct RecordDecl<velquin::CaptureTarget> {
    using T = velquin::CaptureTarget;
    static constexpr std::string_view name = "CaptureTarget";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("kind", &T::kind), field("title", &T::title));
};

template <>
struct RecordDecl<velquin::RecordingAsset> {
    using T = velquin::RecordingAsset;
    static constexpr std::string_view name = "RecordingAsset";
    static constexpr auto fields = std::make_tuple(
        field("dir", &T::dir), field("videoPath", &T::video_path), field("sizeBytes", &T::size_bytes),
        field("modifiedMs", &T::modified_ms), field("durationMs", &T::duration_ms));
};

template <>
struct RecordDecl<velquin::BackgroundPreset> {
    using T = velquin::BackgroundPreset;
    static constexpr std::string_view name = "BackgroundPreset";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("name", &T::name), field("path", &T::path));
};

template <>
struct RecordDecl<velquin::FfmpegStatus> {
    using T = velquin::FfmpegStatus;
    static constexpr std::string_view name = "FfmpegStatus";
    static constexpr auto fields = std::make_tuple(
        field("available", &T::available), field("path", &T::path), field("version", &T::version));
};

template <>
struct RecordDecl<velquin::MediaServerInfo> {
    using T = velquin::MediaServerInfo;
    static constexpr std::string_view name = "MediaServerInfo";
    static constexpr auto fields = std::make_tuple(field("port", &T::port), field("token", &T::token));
};

template <>
struct RecordDecl<velquin::PreviewMedia> {
    using T = velquin::PreviewMedia;
    static constexpr std::string_view name = "PreviewMedia";
    static constexpr auto fields =
        std::make_tuple(field("picturePath", &T::picture_path), field("soundPath", &T::sound_path));
};

// Their JSON code is compiled once, in command_records.cpp.
VELQUIN_JSON_EXTERN(velquin::MediaServerInfo);
VELQUIN_JSON_EXTERN(velquin::PreviewMedia);
VELQUIN_JSON_EXTERN(velquin::RegionRect);
VELQUIN_JSON_EXTERN(velquin::StartRecordingOptions);
VELQUIN_JSON_EXTERN(velquin::CaptureTarget);
VELQUIN_JSON_EXTERN(velquin::RecordingAsset);
VELQUIN_JSON_EXTERN(velquin::BackgroundPreset);
VELQUIN_JSON_EXTERN(velquin::FfmpegStatus);

}  // namespace velquin::json
