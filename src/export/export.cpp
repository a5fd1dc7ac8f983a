#include "export/export.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diagnostics.hpp"
#include "base/thread.hpp"
#include "base/file_safety.hpp"
#include "base/fs_util.hpp"
#include "base/utf8.hpp"
#include "base/frame_memory.hpp"
#include "encode/decoder.hpp"
#include "encode/encoder.hpp"
#include "encode/ffmpeg.hpp"
#include "export/audio_plan.hpp"
#include "export/click_track.hpp"
#include "export/decode_thread.hpp"
#include "export/failure.hpp"
#include "export/finishing.hpp"
#include "export/plan.hpp"
#include "export/progress.hpp"
#include "export/stopper.hpp"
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
#include "render/yuv.hpp"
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

// The thread "export-writer": hands each finished frame's pages to ffmpeg
// and gives the buffer back once the next frame is in the pipe (ffmpeg reads
// straight from those pages until then); at the end of the stream lets ffmpeg
// complete the file. Dropping the encoder without finishing it kills ffmpeg.
Status write_frames(WriterInput& in) {
    std::optional<Frame> held;
    for (;;) {
        std::optional<Frame> buf = in.frames.recv();
        if (!buf) {
            if (in.cancel->load()) return {};
            return in.encoder.finish();
        }
        if (in.cancel->load()) return {};
        VQ_CHECK(in.encoder.splice_frame(*buf));
        if (held) in.empty.send(std::move(*held));
        held = std::move(buf);
    }
}

// The pixel formats on the export's two frame pipes. The compositor works in
// RGBA; 4:2:0 frames are converted here, on the render pool, instead of on
// ffmpeg's one filter thread, and pass the pipes at 1.5 bytes a pixel
// instead of 4.
struct PipeFormats {
    bool screen_yuv = false;   // the recording's frames come as 4:2:0
    bool output_yuv = false;   // the encoder takes 4:2:0
    bool output_bgra = false;  // the encoder takes BGRA (drawn as RGBA, then swapped)
};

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
    PipeFormats formats;
    uint32_t src_w = 0, src_h = 0;
    // The RGBA frames between the pipes' 4:2:0 and the compositor: the
    // recording's frame and the drawn frame. Only the render loop uses them.
    mutable Frame screen_rgba;
    mutable Frame canvas;

    // Where a frame's content lies and how it moves, worked out before it
    // is painted.
    struct Placement {
        render::zoom::FrameWindows windows;
        render::camera_operator::OperatorMotion motion;
        std::optional<render::cinematic::CinematicState> cine;
    };

    // Sets the pixel formats of the two pipes, once both are known, and
    // makes the RGBA frames that go between them.
    void set_pipes(PipeFormats pipes) {
        formats = pipes;
        screen_rgba = formats.screen_yuv ? frame_buffer(size_t{src_w} * src_h * 4) : Frame{};
        canvas = formats.output_yuv ? frame_buffer(size_t{size.width} * size.height * 4) : Frame{};
    }

    // Draws the frame of `d` into `out`, in the encoder's pixel format.
    void draw(const Decoded& d, Frame& out) const {
        const Placement at = place(d);
        if (keeps_recording_frame(d, at, out)) {
            // The output frame is the recording's frame: its 4:2:0 bytes go to
            // the encoder as the decoder gave them, with no trip through RGBA
            // (which would change most of them by a step or more).
            std::copy(d.screen.begin(), d.screen.end(), out.begin());
            return;
        }
        Frame& frame = formats.output_yuv ? canvas : out;
        if (formats.screen_yuv && comp.copies_source(at.windows.all(), at.motion, at.cine)) {
            // The composite would be the recording's frame as it is: it is
            // converted straight into the frame, sparing a pass over it.
            render::yuv::to_rgba(d.screen, src_w, src_h, frame);
        } else {
            std::span<const uint8_t> screen = d.screen;
            if (formats.screen_yuv) {
                render::yuv::to_rgba(d.screen, src_w, src_h, screen_rgba);
                screen = screen_rgba;
            }
            comp.composite_cine(screen, at.windows.all(), at.motion, at.cine, frame);
        }
        draw_layers(d, at, frame);
        if (formats.output_yuv) render::yuv::from_rgba(canvas, size.width, size.height, out);
        if (formats.output_bgra) render::yuv::swap_red_blue(out, size.width, size.height);
    }

    // Whether the frame of `d` is exactly the recording's frame and both
    // pipes carry 4:2:0 of one size: nothing is drawn on it at its moment
    // and the composite is the source, pixel for pixel.
    bool keeps_recording_frame(const Decoded& d, const Placement& at, const Frame& out) const {
        if (!formats.screen_yuv || !formats.output_yuv || d.screen.size() != out.size()) return false;
        if (!render::effects::draws_nothing(layer_context(), d.has_camera, d.src_ms)) return false;
        return comp.copies_source(at.windows.all(), at.motion, at.cine);
    }

    // Whether every frame of the export will be the recording's own, as far
    // as the project tells before the first: no zoom (so no tilt either), no
    // camera operator, no click ripple at any moment, nothing else drawn,
    // and a composite that is the source.
    bool plain_throughout() const {
        const Project& p = project;
        if (!p.zoom_segments.empty() || p.camera_operator.preset) return false;
        if (p.cursor.click_highlights && p.recording.cursor_reliable && !cursor.clicks.empty()) return false;
        if (!render::effects::draws_nothing(layer_context(), true, 0.0)) return false;
        const Placement at = place(Decoded{{}, {}, 0.0, 0.0, false});
        return comp.copies_source(at.windows.all(), at.motion, at.cine);
    }

    render::effects::LayerContext layer_context() const { return {project, cursor, face, grade}; }

    std::optional<render::Point> cursor_at(double at) const {
        return render::cursor_render::smooth_cursor_at(cursor.samples, at, project.cursor.smoothing);
    }

    Placement place(const Decoded& d) const {
        const double s = d.src_ms;
        const auto blur = project.style.motion_blur ? render::zoom::MotionBlur::On
                                                    : render::zoom::MotionBlur::Off;
        return Placement{
            render::zoom::frame_windows(prepared, [&](double t) { return cursor_at(t); }, s, crop, blur,
                                        map.speed_at(s), fps, static_cast<double>(size.width)),
            render::camera_operator::operator_motion(project.camera_operator, d.out_ms),
            render::cinematic::eval_cinematic(project.zoom_segments, s)};
    }

    void draw_layers(const Decoded& d, const Placement& at, Frame& out) const {
        render::compositor::ContentMapping mapping = comp.mapping(at.windows.layout(), at.motion);
        mapping.warp = comp.cine_warp(at.windows.layout(), at.cine);
        std::optional<render::effects::CameraImage> camera;
        if (d.has_camera) camera = render::effects::CameraImage{d.camera, cam_w, cam_h};
        render::effects::draw_frame_layers(out, size.width, size.height, layer_context(), mapping, cursor_at(d.src_ms),
                                           camera, d.out_ms, d.src_ms);
    }
};

void send_progress(const ProgressSink& progress, Phase phase, uint64_t frame, uint64_t total) {
    progress(ExportProgress{phase, frame, total, std::nullopt});
}

// The export's fixed figures, worked out before anything starts.
struct Plan {
    uint32_t fps;
    TimeMap map;
    uint64_t total;  // output frames
    OutputSize size;
};

// Refuses what cannot be exported before anything starts: a missing
// recording, a recording size or rate no capture has, an output that would
// overwrite an input, an empty time map, a
// GIF too large for its palette pass.
Result<Plan> plan_export(const ExportRequest& request) {
    const Project& p = request.project;
    const std::string& video = p.recording.video_path;
    if (!is_regular_file(video)) return fail("recording file not found: " + video);
    VQ_CHECK(check_recording_meta(p.recording));
    VQ_CHECK(check_output_path(request));

    const uint32_t fps = export_fps(p);
    TimeMap map = TimeMap::build(p);
    VQ_CHECK(render::timemap::check_for_export(map));
    const uint64_t total = map.frame_count(fps);
    const OutputSize size = output_size(p);
    VQ_CHECK(check_gif_memory(p.export_settings.format, total, size));
    return Plan{fps, std::move(map), total, size};
}

// What the preparation steps share. Before the frame loop nothing else
// watches the cancel flag: each step that may take a while is followed by a
// look at it.
struct Prep {
    const std::string& ffmpeg;
    const Project& project;
    const Plan& plan;
    const SharedFlag& cancel;
    ChildStopper& stopper;  // every ffmpeg child of this export, so that a cancel can stop them

    bool cancelled() const { return cancel->load(); }
};

// What the export reads: the recording's frames, the cursor track and the
// camera clip's frames.
struct Sources {
    encode::SourceReader screen;
    bool screen_yuv = false;  // its frames come as 4:2:0
    encode::Plain420Probe screen_probe;  // whether they may, answered by settle_screen
    CursorRecording cursor;
    std::optional<CameraSource> camera;
};

// The recording's decoder over the source time the map covers. A recording
// stored as 4:2:0 in the colours our conversion reproduces comes as it is;
// any other in RGBA, converted by ffmpeg as ever.
Result<encode::SourceReader> open_screen(const Prep& prep, bool yuv) {
    const RecordingMeta& rec = prep.project.recording;
    const auto& first = prep.plan.map.spans().front();
    const auto& last = prep.plan.map.spans().back();
    auto decoder = VQ_TRY(encode::RawDecoder::start(
        prep.ffmpeg, ffmpeg_file_input(rec.video_path), rec.width, rec.height, rec.width, rec.height, rec.fps,
        render::sat_u64(first.src_start_ms),
        std::max<uint64_t>(render::sat_u64(last.src_end_ms - first.src_start_ms), 1), yuv ? "yuv420p" : "rgba")
                              .context("starting decoder"));
    prep.stopper.add(decoder.pid());
    return encode::SourceReader(std::move(decoder), rec.fps, first.src_start_ms);
}

}  // namespace

// Cursor data that cannot be read (missing, no regular file, too large, no
// cursor data) leaves the export without it; the read never waits. A track
// of hundreds of MB takes seconds: it is read in pieces that stop at a
// cancel, and a large one is parsed on a thread of its own that a cancel
// leaves behind (it ends by itself and frees what it read); the caller then
// sees the cancel.
CursorRecording read_cursor(const Project& p, const SharedFlag& cancel) {
    if (!render::still::needs_cursor_data(p)) return {};
    auto text = read_file_until(p.recording.cursor_data_path, kMaxCursorFileBytes, *cancel);
    if (!text || !is_valid_utf8(*text)) return {};
    constexpr size_t kParseAsideBytes = size_t{8} << 20;
    if (text->size() < kParseAsideBytes) {
        auto track = json::read_stream<CursorRecording>(*text);
        return track ? std::move(*track) : CursorRecording{};
    }
    struct Parse {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        CursorRecording track;
    };
    auto parse = std::make_shared<Parse>();
    auto owned = std::make_shared<std::string>(std::move(*text));
    // A parse that throws still says it is done: the track is then empty.
    auto started = Thread::start_detached("cursor-parse", [parse, owned] {
        struct Done {
            Parse& p;
            ~Done() {
                std::lock_guard lock(p.mutex);
                p.done = true;
                p.done_cv.notify_all();
            }
        } done{*parse};
        auto track = json::read_stream<CursorRecording>(*owned);
        std::lock_guard lock(parse->mutex);
        if (track) parse->track = std::move(*track);
    });
    if (!started) {
        auto track = json::read_stream<CursorRecording>(*owned);
        return track ? std::move(*track) : CursorRecording{};
    }
    std::unique_lock lock(parse->mutex);
    while (!parse->done) {
        if (cancel->load()) return {};
        parse->done_cv.wait_for(lock, std::chrono::milliseconds(50));
    }
    return std::move(parse->track);
}

namespace {

// The camera clip's decoder at the size the bubble needs; none without a
// camera overlay or clip, and none (with a warning) for a clip that cannot be
// probed.
Result<std::optional<CameraSource>> open_camera(const Prep& prep, OutputSize size) {
    const Project& p = prep.project;
    if (!p.camera_overlay.enabled || !p.camera || !is_regular_file(p.camera->path)) return std::nullopt;
    const std::string clip = ffmpeg_file_input(p.camera->path);
    auto dims = encode::probe_dimensions(prep.ffmpeg, clip);
    if (!dims) {
        log::warn(kTarget, "camera probe failed, skipping overlay: " + err_str(dims.error()));
        return std::nullopt;
    }
    const auto box = render::effects::camera::camera_box(p.camera_overlay, size.width, size.height);
    const OutputSize ds = camera_decode_size(dims->first, dims->second, box.w, box.h);
    const uint32_t fps = p.recording.fps;
    auto dec = VQ_TRY(
        encode::RawDecoder::start(prep.ffmpeg, clip, ds.width, ds.height, dims->first, dims->second, fps, 0, 0)
            .context("starting camera decoder"));
    prep.stopper.add(dec.pid());
    return std::optional<CameraSource>(
        CameraSource{encode::SourceReader(std::move(dec), fps), p.camera->offset_ms, ds.width, ds.height});
}

// The recording's decoder starts in 4:2:0, what every recording of ours is
// stored in, before the probe that confirms it has answered: ffmpeg takes a
// good part of a second to start on a busy machine, and the probe, the
// decoder and the encoder that way start up side by side instead of one
// after the other. settle_screen, once the encoder has started, takes the
// probe's answer.
Result<Sources> open_sources(const Prep& prep) {
    Sources sources{VQ_TRY(open_screen(prep, true)), true,
                    encode::Plain420Probe::start(prep.ffmpeg, ffmpeg_file_input(prep.project.recording.video_path)),
                    {},
                    std::nullopt};
    if (prep.cancelled()) return fail("export cancelled");
    sources.cursor = read_cursor(prep.project, prep.cancel);
    if (prep.cancelled()) return fail("export cancelled");
    sources.camera = VQ_TRY(open_camera(prep, prep.plan.size));
    if (prep.cancelled()) return fail("export cancelled");
    return sources;
}

// A recording the probe does not find plain 4:2:0 comes in RGBA, converted
// by ffmpeg: the decoder started on the guess is stopped and another started.
Status settle_screen(const Prep& prep, Sources& sources) {
    const bool yuv = sources.screen_probe.answer();
    if (prep.cancelled()) return fail("export cancelled");
    if (yuv) return {};
    (void)sources.screen.finish();
    sources.screen = VQ_TRY(open_screen(prep, false));
    sources.screen_yuv = false;
    if (prep.cancelled()) return fail("export cancelled");
    return {};
}

// The click sound, in a folder of this export's own: both go when this is
// dropped, after the encoder that reads the file.
struct ClickTrack {
    std::optional<WorkDir> dir;
    std::optional<TempFileGuard> guard;
    std::optional<std::string> path;  // none: the export has no click sound
};

// Writes the click sound for an MP4 with click sounds and clicks; a failure
// leaves the export without it.
void write_clicks(const Prep& prep, const CursorRecording& cursor, ClickTrack& click) {
    const Project& p = prep.project;
    if (p.export_settings.format == ExportFormat::Gif || !p.cursor.click_sound || cursor.clicks.empty()) return;
    auto written = [&]() -> Result<bool> {
        click.dir.emplace(VQ_TRY(WorkDir::create(kWorkDirPrefix)));
        const std::string path = click_track_path(*click.dir);
        const bool wrote = VQ_TRY(write_click_track(path, cursor.clicks, prep.plan.map));
        if (wrote) {
            click.path = path;
            click.guard.emplace(std::optional<std::string>(path));
        }
        return wrote;
    }();
    if (!written) log::warn(kTarget, "click track failed, exporting without it: " + err_str(written.error()));
}

// The encoder's input: 4:2:0 for the codecs that store 4:2:0 (ffmpeg then
// converts nothing). A GIF's palette is chosen from RGB by filters that work
// in BGRA: a GIF drawn by us gets BGRA (the same pixels as RGBA, so the same
// GIF, with no conversion inside ffmpeg). A GIF whose every frame is the
// recording's own 4:2:0 frame gets those bytes as they are: ffmpeg converts
// them as it converts the recording itself (the GIF of its own conversion,
// bit for bit), and the pipe carries 1.5 bytes a pixel instead of 4, with
// nothing converted or swapped on our side.
std::string_view output_pix_fmt(const encode::VideoCodec& codec, bool recording_frames) {
    if (!std::holds_alternative<encode::VideoCodec::Gif>(codec.v)) return "yuv420p";
    return recording_frames ? "yuv420p" : "bgra";
}

// The started encoder and the pixel format its pipe takes.
struct Encoder {
    encode::RawEncoder raw;
    std::string_view pix_fmt;
};

// Chooses the codec, writes the click sound into `click` and starts ffmpeg on
// the output file with the planned sound. `recording_frames`: every frame
// will be the recording's own 4:2:0 frame.
Result<Encoder> start_encoder(const Prep& prep, const std::string& output_path, const CursorRecording& cursor,
                              ClickTrack& click, bool recording_frames) {
    const Project& p = prep.project;
    const Plan& plan = prep.plan;
    const CodecChoice choice = VQ_TRY(choose_codec(
        p.export_settings, plan.size, plan.fps, [&] { return encode::probe_h264_hardware(prep.ffmpeg); }));
    if (prep.cancelled()) return fail("export cancelled");

    write_clicks(prep, cursor, click);
    if (prep.cancelled()) return fail("export cancelled");

    const std::optional<encode::AudioPlan> audio = audio_plan(p.export_settings.format, plan.map, p, click.path);
    const std::string_view pix_fmt = output_pix_fmt(choice.codec, recording_frames);
    auto raw = VQ_TRY(encode::RawEncoder::start_with(prep.ffmpeg, pix_fmt, plan.size.width, plan.size.height,
                                                     plan.fps, choice.codec, p.export_settings.bitrate_kbps,
                                                     choice.threads, audio, ffmpeg_file_input(output_path))
                          .context("starting encoder"));
    return Encoder{std::move(raw), pix_fmt};
}

// The renderer; its pipes are set once the encoder and the recording's
// decoder have settled on their pixel formats.
Result<Renderer> make_renderer(const Project& p, const Plan& plan, const Sources& sources) {
    const double crop = reframe_crop_aspect(p);
    auto comp = VQ_TRY(render::compositor::Compositor::create(plan.size.width, plan.size.height, p.recording.width,
                                                              p.recording.height, p.style, crop)
                           .context("preparing compositor"));
    auto face = render::draw::Typeface::carried();
    if (!face) return fail("bundled font parses");
    return Renderer{p,
                    sources.cursor,
                    plan.map,
                    std::move(comp),
                    std::move(*face),
                    render::film::FilmGrade::resolve(render::effects::film_preset_index(p.film.preset),
                                                     p.film.intensity),
                    render::zoom::prepare_segments(p.zoom_segments),
                    crop,
                    plan.fps,
                    plan.size,
                    sources.camera ? sources.camera->width : 0u,
                    sources.camera ? sources.camera->height : 0u,
                    PipeFormats{},
                    p.recording.width,
                    p.recording.height,
                    Frame{},
                    Frame{}};
}

// The render loop's ends of the pipeline's channels.
struct LoopEnds {
    Receiver<Decoded> decoded;  // from the decoder
    Sender<FrameBufs> free;     // its buffers, back to the decoder
    Receiver<Frame> empty;      // the writer's free buffers
    Sender<Frame> frames;       // finished frames, to the writer
};

// How the render loop ended.
struct Rendered {
    uint64_t frames = 0;       // handed to the writer
    bool writer_gone = false;  // the writer stopped taking frames
};

// The render loop, on this thread: draws each decoded frame into one of the
// writer's buffers and hands it on, until the decoder ends, a cancel, or the
// writer gives out. Reports "rendering" at most every 100 ms and after the
// last frame.
Rendered render_frames(LoopEnds& ends, const Renderer& renderer, uint64_t total, const SharedFlag& cancel,
                       const ProgressSink& progress) {
    Rendered r;
    auto last_event = std::chrono::steady_clock::now();
    while (std::optional<Decoded> d = ends.decoded.recv()) {
        if (cancel->load()) {
            ends.free.send(FrameBufs{std::move(d->screen), std::move(d->camera)});
            break;
        }
        std::optional<Frame> out = ends.empty.recv();
        if (!out) {
            ends.free.send(FrameBufs{std::move(d->screen), std::move(d->camera)});
            r.writer_gone = true;
            break;
        }
        renderer.draw(*d, *out);
        ends.free.send(FrameBufs{std::move(d->screen), std::move(d->camera)});
        if (!ends.frames.send(std::move(*out))) {
            r.writer_gone = true;
            break;
        }
        ++r.frames;
        const auto now = std::chrono::steady_clock::now();
        if (r.frames == total || now - last_event >= kProgressInterval) {
            send_progress(progress, Phase::Rendering, r.frames, total);
            last_event = now;
        }
    }
    return r;
}

// The verdict once both pipeline threads are joined.
Status finish(const Rendered& r, const Outcome& decoder, const Outcome& writer, const SharedFlag& cancel) {
    if (cancel->load()) return fail("export cancelled");
    if (decoder.panicked) return fail("decoder thread panicked");
    if (!decoder.status) return std::unexpected(decoder.status.error());
    if (r.frames == 0 && !r.writer_gone) return fail("decoder produced no frames");
    if (writer.panicked) return std::unexpected(Error("frame writer panicked").context("finishing encode"));
    if (!writer.status) return std::unexpected(Error(writer.status.error()).context("finishing encode"));
    return {};
}

// The pipeline: decoder -> render loop (this thread) -> writer, with three
// recycled buffers on each side. Reports "finalizing" once the loop ended and
// returns the frames written after both threads are joined.
Result<uint64_t> run_pipeline(const Plan& plan, Sources& sources, encode::RawEncoder encoder,
                              const Renderer& renderer, const SharedFlag& cancel, ChildStopper& stopper,
                              const ProgressSink& progress) {
    const size_t out_bytes = encoder.frame_bytes();
    auto [frames_tx, frames_rx] = channel<Frame>();
    auto [empty_tx, empty_rx] = channel<Frame>();
    // One more than the render loop cycles through: the writer holds the
    // frame last handed to ffmpeg.
    for (size_t i = 0; i < kPoolBuffers + 1; ++i) empty_tx.send(frame_buffer(out_bytes));

    auto writer_out = std::make_shared<Outcome>();
    auto writer_in = std::make_shared<WriterInput>(
        WriterInput{std::move(frames_rx), std::move(empty_tx), std::move(encoder), cancel});
    auto writer = Thread::start("export-writer", [writer_in, writer_out] {
        run_caught("thread export-writer", *writer_out, [&] { return write_frames(*writer_in); });
    });
    writer_in.reset();
    if (!writer) return std::unexpected(std::move(writer.error()).context("spawning export writer"));

    const size_t screen_bytes = sources.screen.frame().size();
    const size_t camera_bytes = sources.camera ? sources.camera->reader.frame().size() : 0;
    auto [decoded_tx, decoded_rx] = channel<Decoded>();
    auto [free_tx, free_rx] = channel<FrameBufs>();
    for (size_t i = 0; i < kPoolBuffers; ++i)
        free_tx.send(FrameBufs{frame_buffer(screen_bytes), frame_buffer(camera_bytes)});

    auto decoder_out = std::make_shared<Outcome>();
    auto decoder_in = std::make_shared<DecodeInput>(DecodeInput{std::move(sources.screen), std::move(sources.camera),
                                                                plan.map, plan.fps, plan.total, cancel,
                                                                std::move(free_rx), std::move(decoded_tx)});
    auto decoder = Thread::start("export-decoder", [decoder_in, decoder_out] {
        run_caught("thread export-decoder", *decoder_out, [&] { return decode_frames(std::move(*decoder_in)); });
    });
    decoder_in.reset();
    if (!decoder) {
        // Let the writer complete its empty encode before the output goes.
        frames_tx.reset();
        writer->join();
        return std::unexpected(std::move(decoder.error()).context("spawning export decoder"));
    }
    stopper.start();

    LoopEnds ends{std::move(decoded_rx), std::move(free_tx), std::move(empty_rx), std::move(frames_tx)};
    const Rendered rendered = render_frames(ends, renderer, plan.total, cancel, progress);

    ends.free.reset();
    ends.frames.reset();
    send_progress(progress, Phase::Finalizing, rendered.frames, plan.total);
    writer->join();
    decoder->join();
    VQ_CHECK(finish(rendered, *decoder_out, *writer_out, cancel));
    return rendered.frames;
}

}  // namespace

Status run_inner(const ProgressSink& progress, const std::string& ffmpeg, const ExportRequest& request,
                 const SharedFlag& cancel, RunState& state) {
    const Project& p = request.project;
    const Plan plan = VQ_TRY(plan_export(request));
    send_progress(progress, Phase::Preparing, 0, plan.total);

    ChildStopper stopper(cancel);
    const Prep prep{ffmpeg, p, plan, cancel, stopper};
    Sources sources = VQ_TRY(open_sources(prep));
    ClickTrack click;  // outlives the encoder that reads it
    // The file is written under a finishing name and takes the chosen name
    // only once complete; what a killed export of this name left goes.
    remove_abandoned_finishing_files(request.output_path);
    state.finishing_path = finishing_path(request.output_path, ::getpid());
    Renderer renderer = VQ_TRY(make_renderer(p, plan, sources));
    const bool recording_frames = p.export_settings.format == ExportFormat::Gif && renderer.plain_throughout();
    std::optional<Encoder> encoder =
        VQ_TRY(start_encoder(prep, state.finishing_path, sources.cursor, click, recording_frames));
    state.encoder_started = true;
    stopper.add(encoder->raw.pid());
    VQ_CHECK(settle_screen(prep, sources));
    if (recording_frames && !sources.screen_yuv) {
        // The recording comes as RGBA after all: the GIF is drawn, and its
        // encoder (which has read nothing yet) is started anew on BGRA.
        encoder.reset();
        encoder = VQ_TRY(start_encoder(prep, state.finishing_path, sources.cursor, click, false));
        stopper.add(encoder->raw.pid());
    }

    renderer.set_pipes(PipeFormats{sources.screen_yuv, encoder->pix_fmt == "yuv420p", encoder->pix_fmt == "bgra"});
    const uint64_t frames =
        VQ_TRY(run_pipeline(plan, sources, std::move(encoder->raw), renderer, cancel, stopper, progress));
    if (::rename(state.finishing_path.c_str(), request.output_path.c_str()) != 0) {
        return std::unexpected(Error::os(errno).context("moving the finished export to " + request.output_path));
    }
    send_progress(progress, Phase::Done, frames, plan.total);
    return {};
}

void run(ExportJob job) noexcept {
    RunState state;
    Status result;
    try {
        result = run_inner(job.progress, job.ffmpeg, job.request, job.cancel, state);
    } catch (...) {
        const std::string what = diagnostics::current_exception_text();
        diagnostics::report_panic("thread export", what);
        result = fail("export failed unexpectedly: " + what);
    }
    try {
        if (!result) {
            if (state.encoder_started) ::unlink(state.finishing_path.c_str());
            if (job.cancel->load()) {
                job.progress(ExportProgress{Phase::Cancelled, 0, 0, std::nullopt});
            } else {
                job.progress(ExportProgress{Phase::Error, 0, 0, failure_text(result.error(), job.request.output_path)});
            }
        }
    } catch (...) {
        diagnostics::report_panic("thread export", diagnostics::current_exception_text());
    }
    job.running->exchange(false);
}

Status start(ExportJob job) {
    auto shared = std::make_shared<ExportJob>(std::move(job));
    return Thread::start_detached("export", [shared] { run(std::move(*shared)); }, kExportStack);
}

}  // namespace velquin::exporter
