// The audio of an export: when the recording's sound is copied, the filter
// graph in every shape the edit and the mix settings give, the files that go
// to ffmpeg, and a real encode that runs the graph.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../encode/support.hpp"
#include "export/audio_plan.hpp"
#include "export/click_track.hpp"

namespace velquin::exporter {
namespace {

using encode::AudioPlan;
using encode::test::TempDir;
using render::timemap::TimeMap;

// Splits on every separator and keeps empty pieces: "a;b" gives {"a", "b"}, "a;" gives {"a", ""},
// and text with no separator gives one piece. With at at npos, substr takes the rest of the text.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(sep, from);
        out.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

// A speed segment over the whole span is added only when the speed is not 1, so a speed of 1 gives
// a map with no segments.
TimeMap one_span(uint64_t start, uint64_t end, double speed = 1.0) {
    std::vector<SpeedSegment> segs;
    if (speed != 1.0) segs.push_back({"s", start, end, speed, 0, 0});
    return TimeMap::build(start, end, end, {}, segs);
}

// A recording with audio at unity gain and real files for the video, the
// music and the click track (the music is not attached yet).
struct Fixture {
    // dir is declared first so it is built before the paths below, which are formed from it.
    TempDir dir;
    Project project;
    std::string video = dir / "recording.mp4";
    std::string music = dir / "music.m4a";
    std::string click = dir / "clicks.wav";

    Fixture() {
        // Each file holds one byte. The plans below only need the files to exist, not to be media.
        for (const std::string& f : {video, music, click}) encode::test::write_text(f, "x");
        project.recording.video_path = video;
        project.recording.has_audio = true;
        project.recording.duration_ms = 10000;
    }
    void add_music(double volume, uint64_t offset = 0, bool muted = false) {
        // The fields are path, volume, muted and offset in milliseconds, in that order.
        project.audio.music = MusicTrack{music, volume, muted, offset};
    }
};

// On a missing plan or a copy plan this records the failure and returns an empty graph, so the
// caller's comparisons fail instead of crashing.
AudioPlan::Graph graph_of(const std::optional<AudioPlan>& plan) {
    EXPECT_TRUE(plan.has_value());
    if (!plan) return {};
    const auto* g = std::get_if<AudioPlan::Graph>(&plan->v);
    EXPECT_NE(g, nullptr) << "expected a filter graph";
    return g ? *g : AudioPlan::Graph{};
}

TEST(AudioPlan, FullMixInTheDocumentedOrder) {
    Fixture f;
    std::vector<CutRange> cuts = {{"c", 4000, 6000}};
    std::vector<SpeedSegment> speeds = {{"s", 6000, 10000, 2.5, 0, 0}};
    const TimeMap map = TimeMap::build(0, 10000, 10000, cuts, speeds);
    f.project.audio.noise_reduction = true;
    f.project.audio.mic_volume = 1.5;
    f.add_music(0.8, 500);

    // The cut at 4–6 s leaves seg0 (0–4 s) and seg1 (6–10 s). seg1 is sped up 2.5 times, which is
    // written as atempo 2.0 then 1.25. The inputs are labelled from 1: recording, music, clicks.
    // After concat come noise reduction, the voice volume, the music at 0.8 delayed by 500 ms, and
    // the clicks, mixed without normalising.
    const AudioPlan::Graph g = graph_of(audio_plan(ExportFormat::Mp4, map, f.project, f.click));
    EXPECT_EQ(g.inputs, (std::vector<std::string>{"file:" + f.video, "file:" + f.music,
                                                  "file:" + f.click}));
    EXPECT_EQ(split(g.filter, ';'),
              (std::vector<std::string>{
                  "[1:a]atrim=start=0.000000:end=4.000000,asetpts=PTS-STARTPTS[seg0]",
                  "[1:a]atrim=start=6.000000:end=10.000000,asetpts=PTS-STARTPTS,atempo=2.0,"
                  "atempo=1.250000[seg1]",
                  "[seg0][seg1]concat=n=2:v=0:a=1[voice0]",
                  "[voice0]afftdn=nf=-28[voicenr]",
                  "[voicenr]volume=1.5000[voicev]",
                  "[2:a]volume=0.8000,adelay=500:all=1[music]",
                  "[3:a]anull[clicks]",
                  "[voicev][music][clicks]amix=inputs=3:duration=longest:normalize=0[aout]",
              }));
}

// mp4 copies the recording's own sound exactly when the edit and the mix
// leave it untouched; anything else builds a graph or drops the sound.
TEST(AudioPlan, CopyPathOnlyWhenTheSoundIsUntouched) {
    enum class Kind { Copy, Graph, None };
    struct Case {
        const char* what;
        std::function<void(Fixture&)> change;
        TimeMap map;
        ExportFormat format;
        Kind kind;
        // This name is joined to each case's own fixture folder at run time, so it names a file
        // that exists only when the fixture wrote it.
        std::optional<std::string> click = std::nullopt;  // relative to the fixture folder
    } cases[] = {
        {"untouched", [](Fixture&) {}, one_span(0, 10000), ExportFormat::Mp4, Kind::Copy},
        {"mic volume within a millionth", [](Fixture& f) { f.project.audio.mic_volume = 1.0000001; },
         one_span(0, 10000), ExportFormat::Mp4, Kind::Copy},
        {"mic volume 1.00001", [](Fixture& f) { f.project.audio.mic_volume = 1.00001; },
         one_span(0, 10000), ExportFormat::Mp4, Kind::Graph},
        {"muted music", [](Fixture& f) { f.add_music(1.0, 0, true); }, one_span(0, 10000),
         ExportFormat::Mp4, Kind::Copy},
        {"silent music", [](Fixture& f) { f.add_music(0.001); }, one_span(0, 10000),
         ExportFormat::Mp4, Kind::Copy},
        {"missing music file",
         [](Fixture& f) {
             f.add_music(1.0);
             f.project.audio.music->path = f.dir / "gone.m4a";
         },
         one_span(0, 10000), ExportFormat::Mp4, Kind::Copy},
        {"music folder instead of a file",
         [](Fixture& f) {
             f.add_music(1.0);
             f.project.audio.music->path = f.dir.path().string();
         },
         one_span(0, 10000), ExportFormat::Mp4, Kind::Copy},
        {"click track not written", [](Fixture&) {}, one_span(0, 10000), ExportFormat::Mp4,
         Kind::Copy, std::string("not-written.wav")},
        {"audible music", [](Fixture& f) { f.add_music(0.5); }, one_span(0, 10000),
         ExportFormat::Mp4, Kind::Graph},
        {"click track", [](Fixture&) {}, one_span(0, 10000), ExportFormat::Mp4, Kind::Graph,
         std::string("clicks.wav")},
        {"noise reduction", [](Fixture& f) { f.project.audio.noise_reduction = true; },
         one_span(0, 10000), ExportFormat::Mp4, Kind::Graph},
        {"speed 1.5", [](Fixture&) {}, one_span(0, 10000, 1.5), ExportFormat::Mp4, Kind::Graph},
        {"two spans", [](Fixture&) {},
         TimeMap::build(0, 10000, 10000, std::vector<CutRange>{{"c", 10, 20}}, {}),
         ExportFormat::Mp4, Kind::Graph},
        {"webm", [](Fixture&) {}, one_span(0, 10000), ExportFormat::Webm, Kind::Graph},
        {"gif", [](Fixture&) {}, one_span(0, 10000), ExportFormat::Gif, Kind::None},
        {"muted mic", [](Fixture& f) { f.project.audio.mic_muted = true; }, one_span(0, 10000),
         ExportFormat::Mp4, Kind::None},
        {"mic at 0.001", [](Fixture& f) { f.project.audio.mic_volume = 0.001; },
         one_span(0, 10000), ExportFormat::Mp4, Kind::None},
        {"no audio track", [](Fixture& f) { f.project.recording.has_audio = false; },
         one_span(0, 10000), ExportFormat::Mp4, Kind::None},
        {"video file missing",
         [](Fixture& f) { f.project.recording.video_path = f.dir / "gone.mp4"; },
         one_span(0, 10000), ExportFormat::Mp4, Kind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh fixture, so one case's changes never reach the next.
        Fixture f;
        c.change(f);
        std::optional<std::string> click;
        if (c.click) click = f.dir / *c.click;
        auto plan = audio_plan(c.format, c.map, f.project, click);
        switch (c.kind) {
            case Kind::None: EXPECT_FALSE(plan.has_value()); break;
            case Kind::Graph: {
                ASSERT_TRUE(plan.has_value());
                EXPECT_TRUE(std::holds_alternative<AudioPlan::Graph>(plan->v));
                break;
            }
            case Kind::Copy: {
                ASSERT_TRUE(plan.has_value());
                const auto* single = std::get_if<AudioPlan::Single>(&plan->v);
                ASSERT_NE(single, nullptr);
                // The copy reads the recording itself, from its start, since the map is not
                // trimmed.
                EXPECT_EQ(single->path, "file:" + f.video);
                EXPECT_EQ(single->offset_ms, 0u);
                break;
            }
        }
    }
}

TEST(AudioPlan, CopyPathStartsAtTheTrim) {
    Fixture f;
    // Trimming the start to 1500 ms makes the copy begin 1500 ms into the recording.
    auto plan = audio_plan(ExportFormat::Mp4, one_span(1500, 9000), f.project, std::nullopt);
    ASSERT_TRUE(plan.has_value());
    const auto* single = std::get_if<AudioPlan::Single>(&plan->v);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->offset_ms, 1500u);
}

// The single-span graphs: the voice's filter chain ends in the mix.
TEST(AudioPlan, SingleSpanVoiceGraphs) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> change;
        ExportFormat format;
        std::vector<std::string> filters;
    } cases[] = {
        {"mic volume 1.00001", [](Fixture& f) { f.project.audio.mic_volume = 1.00001; },
         ExportFormat::Mp4,
         {"[1:a]atrim=start=0.000000:end=10.000000,asetpts=PTS-STARTPTS[seg0]",
          "[seg0]anull[voice0]", "[voice0]volume=1.0000[voicev]", "[voicev]anull[aout]"}},
        {"webm at unity", [](Fixture&) {}, ExportFormat::Webm,
         {"[1:a]atrim=start=0.000000:end=10.000000,asetpts=PTS-STARTPTS[seg0]",
          "[seg0]anull[voice0]", "[voice0]anull[aout]"}},
        {"noise reduction, loud mic capped at 2",
         [](Fixture& f) {
             f.project.audio.noise_reduction = true;
             f.project.audio.mic_volume = 3.0;
         },
         ExportFormat::Webm,
         {"[1:a]atrim=start=0.000000:end=10.000000,asetpts=PTS-STARTPTS[seg0]",
          "[seg0]anull[voice0]", "[voice0]afftdn=nf=-28[voicenr]", "[voicenr]volume=2.0000[voicev]",
          "[voicev]anull[aout]"}},
        {"quiet mic", [](Fixture& f) { f.project.audio.mic_volume = 0.0011; }, ExportFormat::Mp4,
         {"[1:a]atrim=start=0.000000:end=10.000000,asetpts=PTS-STARTPTS[seg0]",
          "[seg0]anull[voice0]", "[voice0]volume=0.0011[voicev]", "[voicev]anull[aout]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.change(f);
        const AudioPlan::Graph g =
            graph_of(audio_plan(c.format, one_span(0, 10000), f.project, std::nullopt));
        EXPECT_EQ(g.inputs, std::vector<std::string>{"file:" + f.video});
        EXPECT_EQ(split(g.filter, ';'), c.filters);
    }
}

TEST(AudioPlan, TempoChains) {
    struct Case {
        double speed;
        std::string first_filter;
    } cases[] = {
        {3.0, "[1:a]atrim=start=0.000000:end=1.200000,asetpts=PTS-STARTPTS,atempo=2.0,"
              "atempo=1.500000[seg0]"},
        {4.0, "[1:a]atrim=start=0.000000:end=1.200000,asetpts=PTS-STARTPTS,atempo=2.0,"
              "atempo=2.000000[seg0]"},
        {2.0, "[1:a]atrim=start=0.000000:end=1.200000,asetpts=PTS-STARTPTS,atempo=2.000000[seg0]"},
        {0.25, "[1:a]atrim=start=0.000000:end=1.200000,asetpts=PTS-STARTPTS,atempo=0.5,"
               "atempo=0.500000[seg0]"},
        {0.4, "[1:a]atrim=start=0.000000:end=1.200000,asetpts=PTS-STARTPTS,atempo=0.5,"
              "atempo=0.800000[seg0]"},
        {1.0, "[1:a]atrim=start=0.000000:end=1.200000,asetpts=PTS-STARTPTS[seg0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Fixture f;
        const AudioPlan::Graph g = graph_of(
            audio_plan(ExportFormat::Webm, one_span(0, 1200, c.speed), f.project, std::nullopt));
        EXPECT_EQ(split(g.filter, ';').front(), c.first_filter);
    }
}

TEST(AudioPlan, MusicAndClicksWithoutVoice) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> change;
        bool click;
        std::vector<std::string> inputs;  // names in the fixture folder
        std::vector<std::string> filters;
    } cases[] = {
        {"muted mic, music at volume 1",
         [](Fixture& f) {
             f.project.audio.mic_muted = true;
             f.add_music(1.0);
         },
         false, {"music.m4a"}, {"[1:a]volume=1.0000[music]", "[music]anull[aout]"}},
        {"no voice track, loud late music",
         [](Fixture& f) {
             f.project.recording.has_audio = false;
             f.add_music(5.0, 250);
         },
         false, {"music.m4a"}, {"[1:a]volume=2.0000,adelay=250:all=1[music]", "[music]anull[aout]"}},
        {"clicks alone",
         [](Fixture& f) { f.project.recording.has_audio = false; },
         true, {"clicks.wav"}, {"[1:a]anull[clicks]", "[clicks]anull[aout]"}},
        {"music and clicks",
         [](Fixture& f) {
             f.project.audio.mic_muted = true;
             f.add_music(0.25);
         },
         true, {"music.m4a", "clicks.wav"},
         {"[1:a]volume=0.2500[music]", "[2:a]anull[clicks]",
          "[music][clicks]amix=inputs=2:duration=longest:normalize=0[aout]"}},
        {"voice and clicks", [](Fixture&) {}, true, {"recording.mp4", "clicks.wav"},
         {"[1:a]atrim=start=0.000000:end=10.000000,asetpts=PTS-STARTPTS[seg0]",
          "[seg0]anull[voice0]", "[2:a]anull[clicks]",
          "[voice0][clicks]amix=inputs=2:duration=longest:normalize=0[aout]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.change(f);
        std::optional<std::string> click;
        if (c.click) click = f.click;
        const AudioPlan::Graph g =
            graph_of(audio_plan(ExportFormat::Mp4, one_span(0, 10000), f.project, click));
        std::vector<std::string> inputs;
        for (const std::string& name : c.inputs) inputs.push_back("file:" + (f.dir / name));
        EXPECT_EQ(g.inputs, inputs);
        EXPECT_EQ(split(g.filter, ';'), c.filters);
    }
}

// Nothing to hear, or a GIF: the video is silent.
TEST(AudioPlan, NoSoundGivesNoPlan) {
    for (ExportFormat format : {ExportFormat::Mp4, ExportFormat::Webm, ExportFormat::Gif}) {
        Fixture f;
        // No voice track and no other files: no plan in any format.
        f.project.recording.has_audio = false;
        EXPECT_FALSE(audio_plan(format, one_span(0, 10000), f.project, std::nullopt));
        // Clicks and music named but not files.
        f.add_music(1.0);
        f.project.audio.music->path = f.dir / "gone.m4a";
        // Music and clicks that are named but do not exist as files still give no plan.
        EXPECT_FALSE(audio_plan(format, one_span(0, 10000), f.project, f.dir / "gone.wav"));
    }
    Fixture f;
    f.add_music(1.0);
    f.project.audio.noise_reduction = true;
    // A GIF gets no plan even with audible music, noise reduction, a speed change and a written
    // click track.
    EXPECT_FALSE(audio_plan(ExportFormat::Gif, one_span(0, 10000, 2.0), f.project, f.click));
}

// Paths that ffmpeg would read as a protocol or an option still name files.
TEST(AudioPlan, InputsAreAlwaysFiles) {
    Fixture f;
    // Names that ffmpeg would take as a concat or http protocol must still reach it as plain files
    // through the "file:" prefix.
    const std::string video = f.dir / "concat:a|b.mp4";
    const std::string music = f.dir / "http:music";
    encode::test::write_text(video, "x");
    encode::test::write_text(music, "x");
    f.project.recording.video_path = video;
    f.add_music(1.0);
    f.project.audio.music->path = music;
    const AudioPlan::Graph g =
        graph_of(audio_plan(ExportFormat::Webm, one_span(0, 10000), f.project, f.click));
    EXPECT_EQ(g.inputs, (std::vector<std::string>{"file:" + video, "file:" + music,
                                                  "file:" + f.click}));

    // Without music the untouched recording is copied, and the copy path is prefixed too.
    f.project.audio.music.reset();
    auto copy = audio_plan(ExportFormat::Mp4, one_span(0, 10000), f.project, std::nullopt);
    ASSERT_TRUE(copy.has_value());
    ASSERT_TRUE(std::holds_alternative<AudioPlan::Single>(copy->v));
    EXPECT_EQ(std::get<AudioPlan::Single>(copy->v).path, "file:" + video);

    // A relative name that is not a file in the working folder is left out.
    f.project.recording.video_path = "pipe:0";
    EXPECT_FALSE(audio_plan(ExportFormat::Webm, one_span(0, 10000), f.project, std::nullopt));
}

// The full graph runs in a real encode: a recording with a voice tone, music,
// and a written click track, cut and sped up.
TEST(AudioPlan, RealEncodeRunsTheGraph) {
    // A guarded time of 120 s gives a limit of 480 s.
    encode::test::Watchdog watchdog(120, "the encode");
    Fixture f;
    // The colon in the name checks the "file:" prefix in a real ffmpeg run.
    const std::string video = f.dir / "rec:1.mp4";
    const std::string music = f.dir / "music.wav";
    // A 3 s clip with a 440 Hz voice tone over black video; -shortest ends it at the shorter
    // stream.
    encode::test::make_media({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-f", "lavfi",
                              "-i", "color=black:s=64x48:r=10:d=3", "-c:v", "libx264", "-c:a",
                              "aac", "-shortest", "-f", "mp4", video});
    encode::test::make_media({"-f", "lavfi", "-i", "sine=frequency=880:duration=1", music});
    std::vector<CutRange> cuts = {{"c", 1000, 1500}};
    std::vector<SpeedSegment> speeds = {{"s", 2000, 3000, 3.0, 0, 0}};
    const TimeMap map = TimeMap::build(0, 3000, 3000, cuts, speeds);
    f.project.recording.video_path = video;
    f.project.audio.noise_reduction = true;
    f.project.audio.mic_volume = 0.5;
    f.add_music(0.8, 200);
    f.project.audio.music->path = music;
    const std::string click = f.dir / "c.wav";
    std::vector<ClickEvent> clicks(2);
    clicks[0].t_ms = 100;
    clicks[1].t_ms = 2500;
    // The result must both succeed and report that a track was written, or the plan would leave
    // the clicks out.
    auto written = write_click_track(click, clicks, map);
    ASSERT_TRUE(written && *written);

    auto plan = audio_plan(ExportFormat::Mp4, map, f.project, click);
    ASSERT_TRUE(plan.has_value());
    // Recording, music and click track, all three files, must reach the graph.
    ASSERT_EQ(graph_of(plan).inputs.size(), 3u);

    const std::string out = f.dir / "out.mp4";
    const uint32_t fps = 10;
    auto enc = encode::RawEncoder::start_with(
        encode::test::real_ffmpeg(), "rgba", 64, 48, fps,
        encode::VideoCodec{encode::VideoCodec::X264{30, "ultrafast"}}, std::nullopt, std::nullopt,
        plan, out);
    ASSERT_TRUE(enc.has_value()) << err_str(enc.error());
    std::vector<uint8_t> frame(enc->frame_bytes(), 128);
    // The video frame count comes from the edited map, so the video matches the length of the
    // audio graph.
    const uint64_t frames = map.frame_count(fps);
    for (uint64_t i = 0; i < frames; ++i) ASSERT_TRUE(enc->write_frame(frame).has_value());
    auto done = enc->finish();
    ASSERT_TRUE(done.has_value()) << err_str(done.error());

    auto types = encode::test::stream_types(out);
    EXPECT_EQ(types["video"], 1);
    EXPECT_EQ(types["audio"], 1);
    // The file must last as long as the edit, within 0.3 s, so the cut and the speed-up took
    // effect in the audio too.
    EXPECT_NEAR(encode::test::format_duration(out), map.total_out_ms() / 1000.0, 0.3);
}

}  // namespace
}  // namespace velquin::exporter
