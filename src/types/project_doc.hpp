// The project document: one recording and every edit, look and output
// setting made to it; and the export request (a project and an output path).
// Absent defaulted members take the default-constructed value of their
// record, which is the project's whole default record for that key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../json/record.hpp"
#include "annotation.hpp"
#include "audio_settings.hpp"
#include "blur.hpp"
#include "camera_overlay.hpp"
#include "caption.hpp"
#include "cursor_style.hpp"
#include "export_settings.hpp"
#include "film.hpp"
#include "recording_meta.hpp"
#include "style.hpp"
#include "timeline.hpp"
#include "zoom.hpp"

namespace velquin {

// The format version that every written document carries.
inline constexpr uint32_t kProjectFormatVersion = 2;

// Nothing in it is checked against anything else (trim order, spans inside
// the recording, sorted lists, unique identifiers): the renderer and the
// export decide how to treat such values.
struct Project {
    uint32_t version = kProjectFormatVersion;
    std::string name;  // display name, also kept in the recent-projects list
    RecordingMeta recording;
    uint64_t trim_start_ms = 0;  // kept part of the recording, source time
    uint64_t trim_end_ms = 0;    // the export caps it at the recording's length
    std::vector<ZoomSegment> zoom_segments;
    StyleSettings style;
    ExportSettings export_settings;
    std::vector<CutRange> cuts;
    std::vector<SpeedSegment> speed_segments;
    CursorStyle cursor;
    AudioSettings audio;
    std::vector<Annotation> annotations;
    std::vector<Caption> captions;
    CaptionMode caption_mode = CaptionMode::Classic;
    std::vector<BlurRegion> blur_regions;
    std::optional<CameraRecording> camera;
    CameraOverlay camera_overlay;
    bool show_keystrokes = false;  // draw the recording's key presses
    FilmEmulation film;
    CameraOperator camera_operator;
    bool operator==(const Project&) const = default;
};

struct ExportRequest {
    Project project;
    std::string output_path;  // the format comes from the project's export settings
    bool operator==(const ExportRequest&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct RecordDecl<velquin::Project> {
    using T = velquin::Project;
    static constexpr std::string_view name = "Project";
    static constexpr auto fields = std::make_tuple(
        field("version", &T::version), field("name", &T::name), field("recording", &T::recording),
        field("trimStartMs", &T::trim_start_ms), field("trimEndMs", &T::trim_end_ms),
        field("zoomSegments", &T::zoom_segments), field("style", &T::style),
        field("export", &T::export_settings), field("cuts", &T::cuts, Presence::Default),
        field("speedSegments", &T::speed_segments, Presence::Default),
        field("cursor", &T::cursor, Presence::Default), field("audio", &T::audio, Presence::Default),
        field("annotations", &T::annotations, Presence::Default),
        field("captions", &T::captions, Presence::Default),
        field("captionMode", &T::caption_mode, Presence::Default),
        field("blurRegions", &T::blur_regions, Presence::Default), field("camera", &T::camera),
        field("cameraOverlay", &T::camera_overlay, Presence::Default),
        field("showKeystrokes", &T::show_keystrokes, Presence::Default),
        field("film", &T::film, Presence::Default),
        field("cameraOperator", &T::camera_operator, Presence::Default));
};

template <>
struct RecordDecl<velquin::ExportRequest> {
    using T = velquin::ExportRequest;
    static constexpr std::string_view name = "ExportRequest";
    static constexpr auto fields =
        std::make_tuple(field("project", &T::project), field("outputPath", &T::output_path));
};

// Their JSON code is compiled once, in project_doc.cpp.
VELQUIN_JSON_EXTERN(velquin::Project);
VELQUIN_JSON_EXTERN(velquin::ExportRequest);

}  // namespace velquin::json
