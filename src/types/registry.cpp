/*
 * Builds the name-indexed tables of record types that the round-trip tools and the TypeScript
 * declaration generator walk. Three small factories turn a type into a RecordEntry that binds its
 * name, a round-trip function instantiated for it, its type tag and a declaration writer. The
 * factory an entry uses decides where its name comes from and which declaration writer the page
 * gets. Both tables are function-local statics, built on first call and never changed, so
 * references and pointers into them stay valid for the rest of the program. Lookup by name covers
 * only the main table.
 */
#include "registry.hpp"

#include "app_settings.hpp"
#include "command_records.hpp"
#include "cursor_data.hpp"
#include "project_doc.hpp"
#include "recent_project.hpp"
#include "recording_meta.hpp"
#include "shell_records.hpp"
#include "status_records.hpp"
#include "types/export_progress.hpp"

namespace velquin::types {

namespace {

// Parses text as T with the stream reader or the value reader, then writes the result back in the
// requested form. On a parse error the reader's error is converted with to_error and nothing is
// written.
template <class T>
Result<std::string> roundtrip(std::string_view text, ReadPath path, json::Form form) {
    auto r = path == ReadPath::Stream ? json::read_stream<T>(text) : json::read_text<T>(text);
    if (!r) return std::unexpected(r.error().to_error());
    return json::write(*r, form);
}

template <class T>
RecordEntry entry() {
    // Takes the name from the type's RecordDecl, so it compiles only for declared records;
    // enumerations and types with their own codec use the named overload below.
    return {json::RecordDecl<T>::name, &roundtrip<T>, type_tag<T>(), &page_decl<T>, page_is_enum<T>()};
}

// Enumerations, presets and records with a codec of their own carry no
// declared name.
template <class T>
RecordEntry entry(std::string_view name) {
    return {name, &roundtrip<T>, type_tag<T>(), &page_decl<T>, page_is_enum<T>()};
}

// A record the page sends, whose keys it may leave out unless required.
template <class T>
RecordEntry sent_entry() {
    // Differs from entry() only in using page_request_decl for the declaration and in fixing
    // is_enum to false.
    return {json::RecordDecl<T>::name, &roundtrip<T>, type_tag<T>(), &page_request_decl<T>, false};
}

}  // namespace

const std::vector<RecordEntry>& shell_records() {
    // A function-local static: built once on first call, with initialization that C++ makes
    // thread-safe, and then returned by reference.
    static const std::vector<RecordEntry> all = {
        entry<PageLogLevel>("PageLogLevel"),
        entry<PhysicalSize>(),
        entry<PhysicalPosition>(),
        entry<MonitorArea>(),
        entry<Monitor>(),
        sent_entry<WindowOptions>(),
        sent_entry<DialogFilter>(),
        sent_entry<OpenDialogOptions>(),
        sent_entry<SaveDialogOptions>(),
    };
    return all;
}

// find_record returns the first entry with a given name, so names here should stay unique for each
// entry to be reachable. The shell's records, such as Monitor, are not in this table and cannot be
// found by name.
const std::vector<RecordEntry>& records() {
    static const std::vector<RecordEntry> all = {
        entry<RecordingMeta>(),
        entry<CursorRecording>(),
        entry<CursorSample>(),
        entry<ClickEvent>(),
        entry<KeyEvent>(),
        entry<ScrollEvent>(),
        entry<WindowSample>(),
        entry<ClickButton>("ClickButton"),

        entry<ZoomSegment>(),
        entry<ZoomKeyframe>(),
        entry<CinematicZoom>(),
        entry<ZoomMode>("ZoomMode"),
        entry<ZoomVisualStyle>("ZoomVisualStyle"),
        entry<CinematicDirection>("CinematicDirection"),
        entry<CutRange>(),
        entry<SpeedSegment>(),
        entry<Annotation>(),
        entry<AnnotationKind>("AnnotationKind"),
        entry<Caption>(),
        entry<CaptionWord>(),
        entry<CaptionMode>("CaptionMode"),
        entry<BlurRegion>(),
        entry<CameraRecording>(),
        entry<StyleSettings>(),
        entry<BackgroundStyle>("BackgroundStyle"),
        entry<FrameStyle>("FrameStyle"),
        entry<AspectPreset>("AspectPreset"),
        entry<ExportSettings>(),
        entry<ResolutionPreset>("ResolutionPreset"),
        entry<ExportFormat>("ExportFormat"),
        entry<ExportQuality>("ExportQuality"),
        entry<ExportEncoder>("ExportEncoder"),
        entry<ExportSpeed>("ExportSpeed"),
        entry<CursorStyle>(),
        entry<CursorTheme>("CursorTheme"),
        entry<AudioSettings>(),
        entry<MusicTrack>(),
        entry<CameraOverlay>(),
        entry<CameraCorner>("CameraCorner"),
        entry<CameraShape>("CameraShape"),
        entry<FilmEmulation>(),
        entry<CameraOperator>(),
        entry<FilmPreset>("FilmPreset"),
        entry<OperatorPreset>("OperatorPreset"),
        entry<Project>(),
        entry<ExportRequest>(),
        entry<RecentProject>(),
        entry<AppSettings>(),

        entry<StartRecordingOptions>(),
        entry<RegionRect>(),
        entry<CaptureTargetKind>("CaptureTargetKind"),
        entry<CaptureTarget>(),
        entry<RecordingAsset>(),
        entry<BackgroundPreset>(),
        entry<FfmpegStatus>(),
        entry<MediaServerInfo>(),
        entry<PreviewMedia>(),
        entry<PermissionStatus>(),
        entry<DisplayBounds>(),
        entry<RecordingStatus>("RecordingStatus"),
        entry<RecordingState>(),

        entry<ExportPhase>("ExportPhase"),
        entry<ExportProgress>(),
    };
    return all;
}

// Linear scan by exact, case-sensitive name. It returns nullptr when nothing matches, and that
// includes every type listed only in shell_records().
const RecordEntry* find_record(std::string_view name) {
    for (const auto& e : records()) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

}  // namespace velquin::types
