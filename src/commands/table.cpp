// The 40 commands, plus the three that carry the camera clip as still
// frames on Linux and `file_exists`, which lets the editor say at once that a
// project's recording is gone: name, arguments in declared order with their
// types, and how each runs.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "analysis.hpp"
#include "backgrounds.hpp"
#include "camera_frames.hpp"
#include "dispatcher.hpp"
#include "export.hpp"
#include "files.hpp"
#include "library.hpp"
#include "media.hpp"
#include "persistence.hpp"
#include "recording.hpp"
#include "status.hpp"
#include "types/app_settings.hpp"
#include "types/caption.hpp"
#include "types/blur.hpp"
#include "types/cursor_data.hpp"
#include "types/recent_project.hpp"
#include "types/recording_meta.hpp"
#include "types/status_records.hpp"
#include "types/command_records.hpp"
#include "types/project_doc.hpp"

namespace velquin::commands {

namespace {

// A file path or background list handed to the page, which the media server
// may serve from now on.
Result<std::string> granted(const App& app, Result<std::string> path) {
    if (path) grant_media(app, *path);
    return path;
}
Result<BackgroundPreset> granted(const App& app, Result<BackgroundPreset> preset) {
    if (preset) grant_media(app, preset->path);
    return preset;
}
Result<std::vector<BackgroundPreset>> granted(const App& app, Result<std::vector<BackgroundPreset>> presets) {
    if (presets) {
        for (const auto& p : *presets) grant_media(app, p.path);
    }
    return presets;
}

CommandTable build() {
    using std::string;
    CommandTable t;
    // Recording control.
    t.push_back(async_command<StartRecordingOptions>("start_recording", {"options"}, start_recording));
    t.push_back(answers<RecordingMeta>(async_command<>("stop_recording", {}, stop_recording)));
    t.push_back(async_command<>("cancel_recording", {}, cancel_recording));
    t.push_back(sync_command<>("pause_recording", {}, pause_recording));
    t.push_back(sync_command<>("resume_recording", {}, resume_recording));
    t.push_back(answers<RecordingState>(sync_command<>("get_recording_state", {},
                               [](App& app) { return Answer::value(get_recording_state(app)); })));
    // Export control.
    t.push_back(sync_command<ExportRequest>("export_video", {"request"}, export_video));
    t.push_back(sync_command<>("cancel_export", {}, cancel_export));
    // Projects, recovery copy, recent list.
    t.push_back(sync_command<string, Project>("save_project", {"path", "project"}, save_project));
    t.push_back(answers<Project>(sync_command<string>("load_project", {"path"}, load_project)));
    t.push_back(answers<std::vector<RecentProject>>(sync_command<>("list_recent_projects", {}, list_recent_projects)));
    t.push_back(sync_command<Project>("save_recovery", {"project"}, save_recovery));
    t.push_back(answers<std::optional<Project>>(sync_command<>("load_recovery", {}, load_recovery)));
    t.push_back(sync_command<>("clear_recovery", {}, clear_recovery));
    // Settings and diagnostics.
    t.push_back(answers<AppSettings>(sync_command<>("get_settings", {}, get_settings)));
    t.push_back(sync_command<AppSettings>("save_settings", {"newSettings"}, [](App& app, const AppSettings& s) {
        return Answer::from(save_settings(app, s));
    }));
    t.push_back(answers<string>(sync_command<>("diagnostics_log_path", {}, diagnostics_log_path)));
    // Cursor data.
    t.push_back(answers<CursorRecording>(sync_command<string>("load_cursor_data", {"path"}, load_cursor_data)));
    // Status, permissions, capture targets.
    t.push_back(answers<PermissionStatus>(sync_command<>("check_permissions", {}, [](App&) { return Answer::value(check_permissions()); })));
    t.push_back(answers<PermissionStatus>(sync_command<>("request_permissions", {}, [](App&) { return Answer::value(request_permissions()); })));
    t.push_back(answers<FfmpegStatus>(sync_command<>("ffmpeg_status", {}, [](App&) { return Answer::value(ffmpeg_status()); })));
    t.push_back(answers<std::vector<CaptureTarget>>(sync_command<>("list_capture_targets", {}, [](App&) { return Answer::from(list_capture_targets()); })));
    t.push_back(answers<std::optional<DisplayBounds>>(sync_command<CaptureTargetKind, uint32_t>("get_display_bounds", {"kind", "id"},
                                                          [](App&, CaptureTargetKind kind, uint32_t id) {
                                                              return Answer::value(get_display_bounds(kind, id));
                                                          })));
    t.push_back(answers<bool>(sync_command<>("system_audio_available", {},
                               [](App&) { return Answer::value(system_audio_available()); })));
    t.push_back(sync_command<string, double, double>(
        "fullscreen_window_on_display", {"label", "x", "y"}, [](App& app, const string& label, double x, double y) {
            return Answer::from(app.shell.fullscreen_window_on_display(label, x, y));
        }));
    t.push_back(answers<bool>(sync_command<>("ocr_available", {}, ocr_available)));
    // Analysis.
    t.push_back(answers<std::vector<double>>(async_command<string, uint32_t>("audio_peaks", {"path", "buckets"}, audio_peaks)));
    t.push_back(answers<std::vector<std::pair<double, double>>>(async_command<string, double, uint64_t>("detect_silence", {"path", "thresholdDb", "minSilenceMs"},
                                                        detect_silence)));
    t.push_back(answers<std::vector<Caption>>(async_command<string>("generate_captions", {"videoPath"}, generate_captions)));
    t.push_back(answers<std::vector<BlurRegion>>(async_command<string, uint64_t>("detect_sensitive_regions", {"videoPath", "durationMs"},
                                                detect_sensitive_regions)));
    // Recordings library, camera clip, file hand-off.
    t.push_back(answers<std::vector<RecordingAsset>>(sync_command<>("list_recording_assets", {}, [](App& app) {
        auto assets = list_recording_assets(app);
        if (assets) {
            for (const auto& a : *assets) grant_media(app, a.video_path);
        }
        return Answer::from(assets);
    })));
    t.push_back(sync_command<string>("delete_recording_asset", {"dir"}, [](App& app, const string& dir) {
        return Answer::from(delete_recording_asset(app, dir));
    }));
    t.push_back(answers<string>(raw_command("append_camera_file", [](App& app, const Request& request) {
        return Answer::from(granted(app, append_camera_file(app, request)));
    })));
    // The camera clip as still frames, where the webview records no video.
    t.push_back(raw_command("append_camera_frame", [](App& app, const Request& request) {
        return Answer::from(append_camera_frame(app, request));
    }));
    t.push_back(answers<string>(async_command<string, uint64_t>("finish_camera_frames", {"dir", "durationMs"},
                                                finish_camera_frames)));
    t.push_back(sync_command<>("discard_camera_frames", {}, [](App& app) {
        discard_camera_frames(app);
        return Answer::null();
    }));
    t.push_back(sync_command<string>("copy_file_to_clipboard", {"path"}, [](App& app, const string& path) {
        return Answer::from(copy_file_to_clipboard(app, path));
    }));
    t.push_back(sync_command<string>("reveal_in_folder", {"path"}, [](App& app, const string& path) {
        return Answer::from(reveal_in_folder(app, path));
    }));
    t.push_back(answers<bool>(sync_command<string>("file_exists", {"path"},
                                     [](App&, const string& path) { return Answer::value(file_exists(path)); })));
    // Media server and backgrounds.
    t.push_back(answers<PreviewMedia>(async_command<string>("preview_media", {"path"}, preview_media)));
    t.push_back(answers<std::optional<MediaServerInfo>>(sync_command<>("media_server_info", {}, [](App& app) { return media_server_info(app); })));
    t.push_back(answers<std::vector<BackgroundPreset>>(sync_command<>("list_background_presets", {},
                               [](App& app) { return Answer::from(granted(app, list_background_presets(app))); })));
    t.push_back(answers<std::vector<BackgroundPreset>>(sync_command<>("list_custom_backgrounds", {},
                               [](App& app) { return Answer::from(granted(app, list_custom_backgrounds(app))); })));
    t.push_back(answers<BackgroundPreset>(sync_command<string>("import_background_image", {"path"}, [](App& app, const string& path) {
        return Answer::from(granted(app, import_background_image(app, path)));
    })));
    t.push_back(sync_command<string>("remove_custom_background", {"path"}, [](App& app, const string& path) {
        return Answer::from(remove_custom_background(app, path));
    }));
    return t;
}

}  // namespace

const CommandTable& command_table() {
    static const CommandTable* table = new CommandTable(build());
    return *table;
}

}  // namespace velquin::commands
