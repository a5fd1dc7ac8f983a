#include "export.hpp"

#include <array>
#include <string_view>

#include "encode/ffmpeg.hpp"
#include "export/export.hpp"
#include "export/progress.hpp"
#include "json/codec.hpp"

namespace velquin::commands {

namespace {

constexpr std::string_view kProgressEvent = "export://progress";

// Each report of the export thread goes to every window; a failure to
// deliver is dropped by the shell, which lives for the whole process.
exporter::ProgressSink progress_events(shell::Shell& shell) {
    return [&shell](const exporter::ExportProgress& progress) {
        shell.emit_all(kProgressEvent, json::to_compact(progress));
    };
}

}  // namespace

Answer export_video(App& app, ExportRequest request) {
    AppState& st = app.state;
    if (st.export_running->exchange(true)) return Answer::reject("an export is already running");
    std::optional<std::string> ffmpeg = encode::locate_ffmpeg();
    if (!ffmpeg) {
        st.export_running->exchange(false);
        return Answer::reject(std::string(encode::kFfmpegNotFound));
    }
    // A cancel left over from an earlier export must not stop this one.
    st.export_cancel->exchange(false);
    auto started = exporter::start(exporter::ExportJob{progress_events(app.shell), std::move(*ffmpeg),
                                                       std::move(request), st.export_cancel, st.export_running});
    if (!started) {
        st.export_running->exchange(false);
        return Answer::reject(started.error());
    }
    return Answer::null();
}

Answer cancel_export(App& app) {
    app.state.export_cancel->exchange(true);
    return Answer::null();
}

}  // namespace velquin::commands
