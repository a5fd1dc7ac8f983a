// Where an output frame is the recording's own frame, the encoder gets the
// recording's decoded 4:2:0 bytes as they are; a frame with anything drawn
// on it still goes through the compositor. The exports run against the real
// ffmpeg; a stand-in in front of it keeps a copy of what the encoder reads
// on its standard input (and lets the real encoder write the file).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../encode/support.hpp"
#include "encode/encoder.hpp"
#include "export/export.hpp"

namespace velquin::exporter {
namespace {

using namespace encode::test;

constexpr uint32_t kW = 320, kH = 240, kFps = 30;
constexpr uint64_t kMs = 2000;

// The stand-in: the encoder (the call that reads "-i -") gets its input
// through tee into `raw`, and its arguments are kept in `args`; every other
// call is the real ffmpeg's.
std::string make_recording_ffmpeg(const TempDir& dir, const std::string& raw, const std::string& args) {
    return make_script(dir, "ffmpeg-tee",
                       "prev=\nenc=\n"
                       "for a in \"$@\"; do\n"
                       "  if [ \"$prev\" = -i ] && [ \"$a\" = - ]; then enc=1; fi\n"
                       "  prev=$a\n"
                       "done\n"
                       "if [ -n \"$enc\" ]; then\n"
                       "  printf '%s\\n' \"$@\" > '" + args + "'\n"
                       "  tee '" + raw + "' | '" + real_ffmpeg() + "' \"$@\"\n"
                       "  exit $?\n"
                       "fi\n"
                       "exec '" + real_ffmpeg() + "' \"$@\"");
}

Project plain_project(const std::string& video) {
    Project p;
    p.recording.video_path = video;
    p.recording.width = kW;
    p.recording.height = kH;
    p.recording.fps = kFps;
    p.recording.duration_ms = kMs;
    p.trim_end_ms = kMs;
    p.export_settings.resolution = ResolutionPreset::Source;
    p.export_settings.fps = kFps;
    p.export_settings.encoder = ExportEncoder::Software;
    p.style.background.kind = BackgroundStyle::Solid{"#000000"};
    p.style.shadow = 0.0;
    return p;
}

std::vector<std::string> split_frames(const std::string& bytes, size_t frame) {
    std::vector<std::string> out;
    for (size_t at = 0; at + frame <= bytes.size(); at += frame) out.push_back(bytes.substr(at, frame));
    return out;
}

TEST(PlainExportFrames, TheRecordingsOwnFramesReachTheEncoderUnchanged) {
    TempDir dir;
    const std::string video = dir / "recording.mp4";
    make_media({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2", "-c:v", "libx264", "-preset",
                "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", video});
    const std::string raw = dir / "encoder-input.raw";
    const std::string args = dir / "encoder-args.txt";
    const std::string ffmpeg = make_recording_ffmpeg(dir, raw, args);
    // The recording's frames as its decoder gives them.
    const size_t frame_bytes = encode::raw_frame_bytes("yuv420p", kW, kH);
    const std::vector<std::string> source = split_frames(
        run_tool(real_ffmpeg(), {"-hide_banner", "-loglevel", "error", "-i", video, "-vf", "fps=30", "-f",
                                 "rawvideo", "-pix_fmt", "yuv420p", "-an", "-"}),
        frame_bytes);
    ASSERT_EQ(source.size(), 60u);

    ZoomSegment zoom;
    zoom.id = "z";
    zoom.start_ms = 1200;
    zoom.end_ms = 1800;
    zoom.zoom = 2.0;
    zoom.cx = 0.5;
    zoom.cy = 0.5;
    zoom.transition_ms = 200;
    Caption caption;
    caption.id = "c";
    caption.start_ms = 0;
    caption.end_ms = kMs;
    caption.text = "Hello";

    const struct Case {
        const char* name;
        ExportFormat format;
        void (*edit)(Project&, const ZoomSegment&, const Caption&);
        int same_until;    // frames [0, same_until) are the recording's own
        int differ_from;   // frames [differ_from, differ_until) are drawn
        int differ_until;
    } cases[] = {
        {"plain mp4", ExportFormat::Mp4, [](Project&, const ZoomSegment&, const Caption&) {}, 60, 0, 0},
        {"plain webm", ExportFormat::Webm, [](Project&, const ZoomSegment&, const Caption&) {}, 60, 0, 0},
        {"plain gif", ExportFormat::Gif, [](Project&, const ZoomSegment&, const Caption&) {}, 60, 0, 0},
        {"a zoom late in the clip", ExportFormat::Mp4,
         [](Project& p, const ZoomSegment& z, const Caption&) { p.zoom_segments.push_back(z); }, 30, 40, 52},
        {"a caption throughout", ExportFormat::Mp4,
         [](Project& p, const ZoomSegment&, const Caption& c) { p.captions.push_back(c); }, 0, 0, 60},
        {"padding", ExportFormat::Mp4, [](Project& p, const ZoomSegment&, const Caption&) { p.style.padding_pct = 5; },
         0, 0, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(30, c.name);
        Project project = plain_project(video);
        project.export_settings.format = c.format;
        c.edit(project, zoom, caption);
        const std::string out = dir / (std::string("out.") + (c.format == ExportFormat::Gif    ? "gif"
                                                              : c.format == ExportFormat::Webm ? "webm"
                                                                                                : "mp4"));
        std::filesystem::remove(raw);
        RunState state;
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        const auto done = run_inner([](const ExportProgress&) {}, ffmpeg, ExportRequest{project, out}, cancel, state);
        ASSERT_TRUE(done) << err_str(done.error());
        EXPECT_GT(std::filesystem::file_size(out), 0u);

        const std::vector<std::string> fed = split_frames(read_text(raw), frame_bytes);
        if (c.same_until > 0) {
            // The plain stretch reaches the encoder in 4:2:0.
            EXPECT_NE(read_text(args).find("-pix_fmt\nyuv420p\n-s\n"), std::string::npos) << read_text(args);
            EXPECT_EQ(fed.size(), source.size());
        }
        if (fed.size() != source.size()) continue;
        std::vector<int> changed, undrawn;
        for (int n = 0; n < c.same_until; ++n)
            if (fed[n] != source[n]) changed.push_back(n);
        for (int n = c.differ_from; n < c.differ_until; ++n)
            if (fed[n] == source[n]) undrawn.push_back(n);
        EXPECT_EQ(changed, std::vector<int>{}) << "frames that should be the recording's own";
        EXPECT_EQ(undrawn, std::vector<int>{}) << "frames that should show what is drawn";
    }
}

// A GIF of a plain project is the GIF ffmpeg makes of the recording with the
// same filters, frame for frame.
TEST(PlainExportFrames, APlainGifIsFfmpegsOwn) {
    TempDir dir;
    Watchdog watchdog(30, "plain gif");
    const std::string video = dir / "recording.mp4";
    make_media({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2", "-c:v", "libx264", "-preset",
                "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", video});
    Project project = plain_project(video);
    project.export_settings.format = ExportFormat::Gif;
    const std::string out = dir / "out.gif";
    RunState state;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const auto done =
        run_inner([](const ExportProgress&) {}, real_ffmpeg(), ExportRequest{project, out}, cancel, state);
    ASSERT_TRUE(done) << err_str(done.error());

    const std::string own = dir / "own.gif";
    make_media({"-i", video, "-filter_complex",
                "[0:v]crop=trunc(iw/2)*2:trunc(ih/2)*2,split[a][b];[a]palettegen=stats_mode=diff[p];"
                "[b][p]paletteuse=dither=bayer:bayer_scale=4",
                own});
    const auto frames = [](const std::string& gif) {
        return run_tool(real_ffmpeg(), {"-hide_banner", "-loglevel", "error", "-i", gif, "-f", "rawvideo",
                                        "-pix_fmt", "rgba", "-"});
    };
    const std::string ours = frames(out);
    EXPECT_EQ(ours.size(), size_t{kW} * kH * 4 * 60);
    EXPECT_TRUE(ours == frames(own)) << "the GIF's pixels differ from ffmpeg's own conversion";
}

}  // namespace
}  // namespace velquin::exporter
