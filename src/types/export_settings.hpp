// Output settings of a project: size, frame rate, file format, quality,
// optional bitrate, H.264 encoder and encoder speed. `ExportQuality` is also
// the default quality of the settings and the quality of a recording start.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "../json/record.hpp"

namespace velquin {

// 720/1080/2160 lines on the shorter side, or the recording's own size.
enum class ResolutionPreset { Res720p, Res1080p, Res4k, Source };
enum class ExportFormat { Mp4, Webm, Gif };
// Best quality and largest output first.
enum class ExportQuality { High, Medium, Low };
enum class ExportEncoder { Auto, Hardware, Software };
// Speed of the software H.264 encoder.
enum class ExportSpeed { Quality, Balanced, Fast };

struct ExportSettings {
    ResolutionPreset resolution = ResolutionPreset::Res1080p;
    uint32_t fps = 30;  // the export limits it to 5..60
    ExportFormat format = ExportFormat::Mp4;
    ExportQuality quality = ExportQuality::Medium;  // ignored by GIF
    // Replaces the rate derived from `quality` (MP4 and WebM); 0 is a value.
    std::optional<uint32_t> bitrate_kbps;
    ExportEncoder encoder = ExportEncoder::Auto;  // MP4 only
    ExportSpeed speed = ExportSpeed::Balanced;
    bool operator==(const ExportSettings&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct EnumDecl<velquin::ResolutionPreset> {
    static constexpr std::array<std::string_view, 4> names = {"720p", "1080p", "4k", "source"};
};

template <>
struct EnumDecl<velquin::ExportFormat> {
    static constexpr std::array<std::string_view, 3> names = {"mp4", "webm", "gif"};
};

template <>
struct EnumDecl<velquin::ExportQuality> {
    static constexpr std::array<std::string_view, 3> names = {"high", "medium", "low"};
};

template <>
struct EnumDecl<velquin::ExportEncoder> {
    static constexpr std::array<std::string_view, 3> names = {"auto", "hardware", "software"};
};

template <>
struct EnumDecl<velquin::ExportSpeed> {
    static constexpr std::array<std::string_view, 3> names = {"quality", "balanced", "fast"};
};

template <>
struct RecordDecl<velquin::ExportSettings> {
    using T = velquin::ExportSettings;
    static constexpr std::string_view name = "ExportSettings";
    static constexpr auto fields = std::make_tuple(
        field("resolution", &T::resolution), field("fps", &T::fps),
        field("format", &T::format, Presence::Default), field("quality", &T::quality, Presence::Default),
        field("bitrateKbps", &T::bitrate_kbps), field("encoder", &T::encoder, Presence::Default),
        field("speed", &T::speed, Presence::Default));
};

// Its JSON code is compiled once, in export_settings.cpp.
VELQUIN_JSON_EXTERN(velquin::ExportSettings);

}  // namespace velquin::json
