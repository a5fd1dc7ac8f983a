#include "export/export.hpp"

#include <chrono>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diagnostics.hpp"
#include "encode/decoder.hpp"
#include "encode/encoder.hpp"
#include "encode/ffmpeg.hpp"
#include "export/audio_plan.hpp"
#include "export/click_track.hpp"
#include "export/decode_thread.hpp"
#include "export/plan.hpp"
#include "export/progress.hpp"
#include "export/stopper.hpp"
#include "export/thread.hpp"
#include "base/log.hpp"
#include "base/media_path.hpp"
#include "render/camera_operator.hpp"
#include "render/cinematic.hpp"
#include "render/compositor.hpp"
#include "render/effects/camera.hpp"
#include "render/effects/cursor_render.hpp"
#include "render/effects/film.hpp"
#include "render/effects/layers.hpp"
#include "render/numeric.hpp"
#include "render/still.hpp"
#include "render/text.hpp"
#include "render/timemap.hpp"
#include "render/zoom.hpp"
#include "types/cursor_data.hpp"

namespace velquin::exporter {

namespace {

constexpr std::string_view kTarget = "velquin_lib::export";
constexpr size_t kPoolBuffers = 3;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr size_t kExportStack = 2u << 20;

using render::timemap::TimeMap;
using Frame = std::vector<uint8_t>;

// Two paths that name one existing file.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The encoder would replace the file it, or a decoder, reads from.
Status check_output_path(const ExportRequest& req) {
    const Project& p = req.project;
    const std::string& out = req.output_path;
    if (same_file(out, p.recording.video_path))
        return fail("the output file is the recording itself: " + out);
    if (p.camera && same_file(out, p.camera->path))
        return fail("the output file is the camera clip: " + out);
    if (p.audio.music && same_file(out, p.audio.music->path))
        return fail("the output file is the music track: " + out);
    return {};
}

// What a pipeline thread ended with.
struct Outcome {
    Status status;
    bool panicked = false;
};

// Runs a thread body under the outer net, keeping its result for the join.
template <class F>
void run_caught(std::string_view location, Outcome& outcome, F&& body) {
    const bool ok = diagnostics::catch_panic(location, [&] { outcome.status = body(); });
    if (!ok) outcome.panicked = true;
}

struct WriterInput {
    Receiver<Frame> frames;
    Sender<Frame> empty;
    encode::RawEncoder encoder;
    SharedFlag cancel;
};

// The thread "export-writer": hands each finished frame to ffmpeg and gives
// the buffer back; at the end of the stream lets ffmpeg complete the file.
// Dropping the encoder without finishing it kills ffmpeg.
Status write_frames(WriterInput& in) {
    for (;;) {
        std::optional<Frame> buf = in.frames.recv();
        if (!buf) {
            if (in.cancel->load()) return {};
            return in.encoder.finish();
        }
        if (in.cancel->load()) return {};
        VQ_CHECK(in.encoder.write_frame(*buf));
        in.empty.send(std::move(*buf));
    }
}

// Everything the render loop reads for each frame; built once per export.
struct Renderer {
    const Project& project;
    const CursorRecording& cursor;
    const TimeMap& map;
    render::compositor::Compositor comp;
    render::draw::Typeface face;
    std::optional<render::film::FilmGrade> grade;
    std::vector<render::zoom::PreparedSegment> prepared;
    double crop = 1.0;
    uint32_t fps = 30;
    OutputSize size;
    uint32_t cam_w = 0, cam_h = 0;

    void draw(const Decoded& d, Frame& out) const {
        const double s = d.src_ms;
        const double t = d.out_ms;
        const double smoothing = project.cursor.smoothing;
        const auto cursor_at = [&](double at) {
            return render::cursor_render::smooth_cursor_at(cursor.samples, at, smoothing);
        };
        const auto blur = project.style.motion_blur ? render::zoom::MotionBlur::On
                                                    : render::zoom::MotionBlur::Off;
        const render::zoom::FrameWindows fw = render::zoom::frame_windows(
            prepared, cursor_at, s, crop, blur, map.speed_at(s), fps, static_cast<double>(size.width));
        const auto motion = render::camera_operator::operator_motion(project.camera_operator, t);
        const auto cine = render::cinematic::eval_cinematic(project.zoom_segments, s);
        comp.composite_cine(d.screen, fw.all(), motion, cine, out);

        render::compositor::ContentMapping mapping = comp.mapping(fw.layout(), motion);
        mapping.warp = comp.cine_warp(fw.layout(), cine);
        std::optional<render::effects::CameraImage> camera;
        if (d.has_camera) camera = render::effects::CameraImage{d.camera, cam_w, cam_h};
        const render::effects::LayerContext ctx{project, cursor, face, grade};
        render::effects::draw_frame_layers(out, size.width, size.height, ctx, mapping, cursor_at(s),
                                           camera, t, s);
    }
};

void send_progress(shell::Shell& shell, Phase phase, uint64_t frame, uint64_t total) {
    emit(shell, ExportProgress{phase, frame, total, std::nullopt});
}

}  // namespace

Status run_inner(shell::Shell& shell, const std::string& ffmpeg, const ExportRequest& request,
                 const SharedFlag& cancel, RunState& state) {
    const Project& p = request.project;
    const RecordingMeta& rec = p.recording;
    const std::string video = rec.video_path;
    if (!is_regular_file(video)) return fail("recording file not found: " + video);
    VQ_CHECK(check_output_path(request));

    const uint32_t fps = export_fps(p);
    const TimeMap map = TimeMap::build(p);
    VQ_CHECK(render::timemap::check_for_export(map));
    const uint64_t total = map.frame_count(fps);
    const OutputSize size = output_size(p);
    VQ_CHECK(check_gif_memory(p.export_settings.format, total, size));

    send_progress(shell, Phase::Preparing, 0, total);

    // Every ffmpeg child of this export, so that a cancel can stop them.
    ChildStopper stopper(cancel);
    // Before the frame loop nothing else watches the flag: each step of the
    // preparation that may take a while is followed by a look at it.
    const auto cancelled = [&cancel] { return cancel->load(); };

    const auto& first = map.spans().front();
    const auto& last = map.spans().back();
    auto screen_decoder = encode::RawDecoder::start(
        ffmpeg, ffmpeg_file_input(video), rec.width, rec.height, rec.width, rec.height, rec.fps,
        render::sat_u64(first.src_start_ms),
        std::max<uint64_t>(render::sat_u64(last.src_end_ms - first.src_start_ms), 1));
    if (!screen_decoder) return std::unexpected(std::move(screen_decoder.error()).context("starting decoder"));
    stopper.add(screen_decoder->pid());
    encode::SourceReader screen(std::move(*screen_decoder), rec.fps, first.src_start_ms);
    if (cancelled()) return fail("export cancelled");

    // Cursor data that cannot be read (missing, no regular file, too large,
    // no cursor data) leaves the export without it; the read never waits.
    CursorRecording cursor;
    if (render::still::needs_cursor_data(p)) {
        if (auto track = read_cursor_file(rec.cursor_data_path)) cursor = std::move(*track);
    }
    if (cancelled()) return fail("export cancelled");

    std::optional<CameraSource> camera;
    if (p.camera_overlay.enabled && p.camera && is_regular_file(p.camera->path)) {
        const std::string clip = ffmpeg_file_input(p.camera->path);
        auto dims = encode::probe_dimensions(ffmpeg, clip);
        if (!dims) {
            log::warn(kTarget, "camera probe failed, skipping overlay: " + err_str(dims.error()));
        } else {
            const auto box = render::effects::camera::camera_box(p.camera_overlay, size.width, size.height);
            const OutputSize ds = camera_decode_size(dims->first, dims->second, box.w, box.h);
            auto dec = encode::RawDecoder::start(ffmpeg, clip, ds.width, ds.height, dims->first,
                                                 dims->second, rec.fps, 0, 0);
            if (!dec) return std::unexpected(std::move(dec.error()).context("starting camera decoder"));
            stopper.add(dec->pid());
            camera.emplace(CameraSource{encode::SourceReader(std::move(*dec), rec.fps),
                                        p.camera->offset_ms, ds.width, ds.height});
        }
    }

    if (cancelled()) return fail("export cancelled");

    const CodecChoice choice = VQ_TRY(choose_codec(
        p.export_settings, size, fps, [&] { return encode::probe_h264_hardware(ffmpeg); }));
    if (cancelled()) return fail("export cancelled");

    // The click sound lives in a folder of this export's own, removed with it.
    std::optional<WorkDir> temp_dir;
    std::optional<TempFileGuard> click_guard;
    std::optional<std::string> click_track;
    if (p.export_settings.format != ExportFormat::Gif && p.cursor.click_sound && !cursor.clicks.empty()) {
        auto written = [&]() -> Result<bool> {
            temp_dir.emplace(VQ_TRY(WorkDir::create("velquin-export-")));
            const std::string path = click_track_path(*temp_dir);
            const bool wrote = VQ_TRY(write_click_track(path, cursor.clicks, map));
            if (wrote) {
                click_track = path;
                click_guard.emplace(std::optional<std::string>(path));
            }
            return wrote;
        }();
        if (!written) log::warn(kTarget, "click track failed, exporting without it: " + err_str(written.error()));
    }

    if (cancelled()) return fail("export cancelled");

    const std::optional<encode::AudioPlan> audio = audio_plan(p.export_settings.format, map, p, click_track);

    auto started = encode::RawEncoder::start_with(
        ffmpeg, "rgba", size.width, size.height, fps, choice.codec, p.export_settings.bitrate_kbps,
        choice.threads, audio, ffmpeg_file_input(request.output_path));
    if (!started) return std::unexpected(std::move(started.error()).context("starting encoder"));
    state.encoder_started = true;
    stopper.add(started->pid());

    const double crop = reframe_crop_aspect(p);
    auto comp = render::compositor::Compositor::create(size.width, size.height, rec.width, rec.height,
                                                       p.style, crop);
    if (!comp) return std::unexpected(std::move(comp.error()).context("preparing compositor"));
    auto face = render::draw::Typeface::carried();
    if (!face) return fail("bundled font parses");
    const Renderer renderer{p,
                            cursor,
                            map,
                            std::move(*comp),
                            std::move(*face),
                            render::film::FilmGrade::resolve(
                                render::effects::film_preset_index(p.film.preset), p.film.intensity),
                            render::zoom::prepare_segments(p.zoom_segments),
                            crop,
                            fps,
                            size,
                            camera ? camera->width : 0u,
                            camera ? camera->height : 0u};

    // The pipeline: decoder -> render loop (this thread) -> writer, with three
    // recycled buffers on each side.
    const size_t out_bytes = size_t{size.width} * size.height * 4;
    auto [frames_tx, frames_rx] = channel<Frame>();
    auto [empty_tx, empty_rx] = channel<Frame>();
    for (size_t i = 0; i < kPoolBuffers; ++i) empty_tx.send(Frame(out_bytes, 0));

    auto writer_out = std::make_shared<Outcome>();
    auto writer_in = std::make_shared<WriterInput>(
        WriterInput{std::move(frames_rx), std::move(empty_tx), std::move(*started), cancel});
    auto writer = NamedThread::spawn("export-writer", 0, [writer_in, writer_out] {
        run_caught("thread export-writer", *writer_out, [&] { return write_frames(*writer_in); });
    });
    writer_in.reset();
    if (!writer) return std::unexpected(std::move(writer.error()).context("spawning export writer"));

    const size_t screen_bytes = screen.frame().size();
    const size_t camera_bytes = camera ? camera->reader.frame().size() : 0;
    auto [decoded_tx, decoded_rx] = channel<Decoded>();
    auto [free_tx, free_rx] = channel<FrameBufs>();
    for (size_t i = 0; i < kPoolBuffers; ++i)
        free_tx.send(FrameBufs{Frame(screen_bytes, 0), Frame(camera_bytes, 0)});

    auto decoder_out = std::make_shared<Outcome>();
    auto decoder_in = std::make_shared<DecodeInput>(DecodeInput{std::move(screen), std::move(camera), map,
                                                                fps, total, cancel, std::move(free_rx),
                                                                std::move(decoded_tx)});
    auto decoder = NamedThread::spawn("export-decoder", 0, [decoder_in, decoder_out] {
        run_caught("thread export-decoder", *decoder_out,
                   [&] { return decode_frames(std::move(*decoder_in)); });
    });
    decoder_in.reset();
    if (!decoder) {
        // Let the writer complete its empty encode before the output goes.
        frames_tx.reset();
        writer->join();
        return std::unexpected(std::move(decoder.error()).context("spawning export decoder"));
    }
    stopper.start();

    uint64_t n = 0;
    bool writer_gone = false;
    auto last_event = std::chrono::steady_clock::now();
    while (std::optional<Decoded> d = decoded_rx.recv()) {
        if (cancel->load()) {
            free_tx.send(FrameBufs{std::move(d->screen), std::move(d->camera)});
            break;
        }
        std::optional<Frame> out = empty_rx.recv();
        if (!out) {
            free_tx.send(FrameBufs{std::move(d->screen), std::move(d->camera)});
            writer_gone = true;
            break;
        }
        renderer.draw(*d, *out);
        free_tx.send(FrameBufs{std::move(d->screen), std::move(d->camera)});
        if (!frames_tx.send(std::move(*out))) {
            writer_gone = true;
            break;
        }
        ++n;
        const auto now = std::chrono::steady_clock::now();
        if (n == total || now - last_event >= kProgressInterval) {
            send_progress(shell, Phase::Rendering, n, total);
            last_event = now;
        }
    }

    free_tx.reset();
    frames_tx.reset();
    send_progress(shell, Phase::Finalizing, n, total);
    writer->join();
    decoder->join();

    if (cancel->load()) return fail("export cancelled");
    if (decoder_out->panicked) return fail("decoder thread panicked");
    if (!decoder_out->status) return std::unexpected(std::move(decoder_out->status.error()));
    if (n == 0 && !writer_gone) return fail("decoder produced no frames");
    if (writer_out->panicked) return std::unexpected(Error("frame writer panicked").context("finishing encode"));
    if (!writer_out->status)
        return std::unexpected(std::move(writer_out->status.error()).context("finishing encode"));
    send_progress(shell, Phase::Done, n, total);
    return {};
}

void run(ExportJob job) noexcept {
    RunState state;
    Status result;
    try {
        result = run_inner(*job.shell, job.ffmpeg, job.request, job.cancel, state);
    } catch (...) {
        const std::string what = diagnostics::current_exception_text();
        diagnostics::report_panic("thread export", what);
        result = fail("export failed unexpectedly: " + what);
    }
    try {
        if (!result) {
            if (state.encoder_started) ::unlink(job.request.output_path.c_str());
            if (job.cancel->load()) {
                emit(*job.shell, ExportProgress{Phase::Cancelled, 0, 0, std::nullopt});
            } else {
                emit(*job.shell, ExportProgress{Phase::Error, 0, 0, err_str(result.error())});
            }
        }
    } catch (...) {
        diagnostics::report_panic("thread export", diagnostics::current_exception_text());
    }
    job.running->exchange(false);
}

Status start(ExportJob job) {
    auto shared = std::make_shared<ExportJob>(std::move(job));
    return NamedThread::spawn_detached("export", kExportStack, [shared] { run(std::move(*shared)); });
}

}  // namespace velquin::exporter
