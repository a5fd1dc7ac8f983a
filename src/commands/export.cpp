#include "export.hpp"

#include "encode/ffmpeg.hpp"
#include "export/export.hpp"

namespace velquin::commands {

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
    auto started = exporter::start(exporter::ExportJob{&app.shell, std::move(*ffmpeg), std::move(request),
                                                       st.export_cancel, st.export_running});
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
