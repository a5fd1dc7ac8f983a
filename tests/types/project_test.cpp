// The project document and the export request, read the way a project file
// or a command argument is read and written in both forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fs_util.hpp"
#include "json/codec.hpp"
#include "types/project_doc.hpp"

namespace {

using namespace velquin;
using json::read_stream;
using json::read_text;
using json::to_compact;
using json::to_pretty;

// kRecording leaves out cursorCaptured, and kRecordingOut shows it written back as true. So when
// the member is absent, it is read as true.
const std::string kRecording =
    R"({"videoPath":"/r/recording.mp4","cursorDataPath":"/r/cursor.json","width":1920,"height":1080,"fps":30,"durationMs":5000,"hasAudio":true,"cursorReliable":true})";
const std::string kRecordingOut =
    R"({"videoPath":"/r/recording.mp4","cursorDataPath":"/r/cursor.json","width":1920,"height":1080,"fps":30,"durationMs":5000,"hasAudio":true,"cursorReliable":true,"cursorCaptured":true})";

// The eight required members, optionally followed by more (",\"k\":v").
std::string project_with(const std::string& more = "") {
    // The background puts "color" before "kind", and padding and corner radius are integers, so
    // every project read here also exercises the tag in any position and integer-to-float reading.
    return R"({"version":2,"name":"demo","recording":)" + kRecording +
           R"(,"trimStartMs":0,"trimEndMs":5000,"zoomSegments":[],"style":{"background":{"color":"#fff","kind":"solid"},"paddingPct":8,"cornerRadiusPct":2},"export":{"resolution":"1080p","fps":30})" +
           more + "}";
}

// read_back returns compact text on success or the error text on failure, for single-string
// comparisons.
std::string read_back(const std::string& text) {
    auto r = read_text<Project>(text);
    return r ? to_compact(*r) : r.error().text();
}

// With only the required members present, each optional record takes its whole default. The
// written text shows every member in a fixed order. Style gains shadow 35.0, frame "none" and
// aspect "auto", export gains format "mp4", quality "medium" and encoder "auto", and absent
// optionals are written as null.
TEST(Project, RequiredKeysOnlyTakeTheWholeDefaultRecords) {
    auto p = read_text<Project>(project_with());
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_TRUE(p->cuts.empty());
    EXPECT_TRUE(p->speed_segments.empty());
    EXPECT_TRUE(p->annotations.empty());
    EXPECT_TRUE(p->captions.empty());
    EXPECT_TRUE(p->blur_regions.empty());
    EXPECT_EQ(p->caption_mode, CaptionMode::Classic);
    EXPECT_FALSE(p->camera.has_value());
    EXPECT_FALSE(p->show_keystrokes);
    EXPECT_EQ(p->cursor, (CursorStyle{false, 1.0, 0.5, true, true, false, false, CursorTheme::Arrow}));
    EXPECT_EQ(p->audio, (AudioSettings{1.0, false, false, std::nullopt}));
    EXPECT_EQ(p->camera_overlay, (CameraOverlay{true, CameraCorner::BottomRight, 22.0, CameraShape::Circle, true}));
    EXPECT_EQ(p->film, (FilmEmulation{FilmPreset::Classic, 0.0}));
    EXPECT_EQ(p->camera_operator, (CameraOperator{std::nullopt, 0.0}));

    EXPECT_EQ(to_compact(*p),
              R"({"version":2,"name":"demo","recording":)" + kRecordingOut +
                  R"(,"trimStartMs":0,"trimEndMs":5000,"zoomSegments":[],"style":{"background":{"kind":"solid","color":"#fff"},"paddingPct":8.0,"cornerRadiusPct":2.0,"shadow":35.0,"frame":"none","aspect":"auto","backgroundBlur":0.0,"motionBlur":false,"autoReframe":false},"export":{"resolution":"1080p","fps":30,"format":"mp4","quality":"medium","bitrateKbps":null,"encoder":"auto","speed":"balanced"},"cuts":[],"speedSegments":[],"cursor":{"enabled":false,"size":1.0,"smoothing":0.5,"clickHighlights":true,"clickScale":true,"hideIdle":false,"clickSound":false,"theme":"arrow"},"audio":{"micVolume":1.0,"micMuted":false,"noiseReduction":false,"music":null},"annotations":[],"captions":[],"captionMode":"classic","blurRegions":[],"camera":null,"cameraOverlay":{"enabled":true,"corner":"bottomRight","sizePct":22.0,"shape":"circle","mirror":true},"showKeystrokes":false,"film":{"preset":"classic","intensity":0.0},"cameraOperator":{"preset":null,"intensity":0.0}})");
}

// A record that is present is read on its own terms. Its own required members must be there, as
// the empty-object errors below show, and the rest take that record's own defaults.
TEST(Project, PresentMembersFollowTheirOwnRules) {
    // A present cursor object is read key by key: its own defaults, not the
    // project's whole default record.
    auto p = read_text<Project>(
        project_with(R"(,"cursor":{"enabled":true,"size":2,"smoothing":0,"clickHighlights":false})"));
    ASSERT_TRUE(p) << p.error().text();
    // The four members given are read, and the missing clickScale, hideIdle, clickSound and theme
    // take true, false, false and Arrow.
    EXPECT_EQ(p->cursor, (CursorStyle{true, 2.0, 0.0, false, true, false, false, CursorTheme::Arrow}));

    EXPECT_EQ(read_back(project_with(R"(,"cursor":{})")), "missing field `enabled`");
    EXPECT_EQ(read_back(project_with(R"(,"cameraOverlay":{})")), "missing field `enabled`");
    EXPECT_EQ(read_back(project_with(R"(,"audio":{})")), "missing field `micVolume`");
    // Null is refused for cuts, film, cameraOperator and captionMode, even though their absence is
    // accepted. Only "camera" treats null as absent.
    EXPECT_EQ(read_back(project_with(R"(,"cuts":null)")), "invalid type: null, expected a sequence");
    EXPECT_EQ(read_back(project_with(R"(,"showKeystrokes":1)")), "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(read_back(project_with(R"(,"film":null)")), "invalid type: null, expected struct FilmEmulation");
    EXPECT_EQ(read_back(project_with(R"(,"cameraOperator":null)")),
              "invalid type: null, expected struct CameraOperator");
    EXPECT_EQ(read_back(project_with(R"(,"captionMode":null)")), "invalid type: null, expected string or map");
    // A camera needs durationMs even when the path and offset are given.
    EXPECT_EQ(read_back(project_with(R"(,"camera":{"path":"c","offsetMs":0})")), "missing field `durationMs`");
    // A faulty nested record fails the whole document with its own error.
    EXPECT_EQ(read_back(project_with(R"(,"annotations":[5])")), "invalid type: integer `5`, expected struct Annotation");
}

// A null camera and a missing camera compare equal, and writing always emits "camera":null.
TEST(Project, CameraNullAndAbsentAreBothNone) {
    auto a = read_text<Project>(project_with(R"(,"camera":null)"));
    auto b = read_text<Project>(project_with());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(to_compact(*a).find(R"("camera":null)"), std::string::npos);
}

TEST(Project, MissingKeysAndWrongShapes) {
    // The lambda erases one member from the parsed value tree, which read_value then reads
    // directly.
    auto without = [](const std::string& key) {
        auto v = json::parse(project_with());
        v->as_object()->erase(key);
        return v;
    };
    auto v = without("name");
    EXPECT_EQ(json::read_value<Project>(*v).error().text(), "missing field `name`");
    // With both name and version missing, the error names version. The first missing member in the
    // record's own order is the one reported.
    v->as_object()->erase("version");
    EXPECT_EQ(json::read_value<Project>(*v).error().text(), "missing field `version`");
    EXPECT_EQ(json::read_value<Project>(*without("export")).error().text(), "missing field `export`");

    EXPECT_EQ(read_back("5"), "invalid type: integer `5`, expected struct Project");
    // Six values are fewer than the eight required, so this fails. The message gives 21, the total
    // member count of Project, not 8.
    EXPECT_EQ(read_back(R"([2,"demo",)" + kRecording + ",0,1,[]]"),
              "invalid length 6, expected struct Project with 21 elements");
    // Null keyframes fail while the element is being read. That happens before the segment's many
    // missing members would be checked.
    EXPECT_EQ(read_back(project_with(R"(,"zoomSegments":[{"id":"z","keyframes":null}])")),
              "invalid type: null, expected a sequence");
}

// A start of 9000 after an end of 5000 is accepted, because values are not checked against each
// other. The unknown "extra" member is read past and never written back.
TEST(Project, CarriesValuesUncheckedAndDropsUnknownKeys) {
    // Later members of the same key win on the value paths.
    auto p = read_text<Project>(project_with(R"(,"trimStartMs":9000,"extra":{"a":[1]},"name":"last")"));
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->trim_start_ms, 9000u);
    EXPECT_EQ(p->trim_end_ms, 5000u);
    EXPECT_EQ(p->name, "last");
    auto out = to_compact(*p);
    EXPECT_EQ(out.find("extra"), std::string::npos);
    EXPECT_NE(out.find(R"("trimStartMs":9000,"trimEndMs":5000)"), std::string::npos);
}

// Eight positional values read like the object form. Nested records may use their array forms too,
// as the background and export do here, and every later member takes its default.
TEST(Project, ArrayFormOfTheEightRequiredValues) {
    const std::string arr = R"([2,"demo",)" + kRecording +
                            R"(,0,5000,[],{"background":["solid","#fff"],"paddingPct":8,"cornerRadiusPct":2},["1080p",30]])";
    auto a = read_text<Project>(arr);
    auto b = read_text<Project>(project_with());
    ASSERT_TRUE(a) << a.error().text();
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);
}

// Every key of every nested record set to something other than its default.
Project full_project() {
    const std::string rec = "/home/u/.local/share/com.ostrel.velquin/recordings/rec-1700000000/";
    Project p;
    p.version = 2;
    p.name = "Launch demo \"v2\"";
    // The last false is cursorCaptured, which is the opposite of its default of true.
    p.recording = {rec + "recording.mp4", rec + "cursor.json", 2560, 1440, 60, 93250, true, true, false};
    p.trim_start_ms = 1200;
    p.trim_end_ms = 90000;
    p.zoom_segments = {
        {"z1", 2000, 6000, 2.5, 0.3, 0.7, 400, ZoomMode::Fixed, {{3000, 0.4, 0.6}, {5000, 0.5, 0.5}},
         ZoomVisualStyle::Cinematic, CinematicZoom{CinematicDirection::Left, 60.0, false}},
        {"z2", 8000, 12000, 1.8, 0.5, 0.5, 300, ZoomMode::Follow, {}, ZoomVisualStyle::Standard, std::nullopt},
    };
    p.style = {{BackgroundStyle::Gradient{"#1e3c72", "#2a5298", 135.0}},
               8.0, 3.5, 50.0, FrameStyle::Macos, AspectPreset::Ratio16x9, 0.0, true, false};
    p.export_settings = {ResolutionPreset::Res1080p, 60, ExportFormat::Webm, ExportQuality::High, 12000u,
                         ExportEncoder::Software, ExportSpeed::Quality};
    p.cuts = {{"cut-1", 20000, 21500}};
    p.speed_segments = {{"sp-1", 30000, 40000, 2.0, 500, 250}};
    p.cursor = {true, 1.4, 0.8, true, false, true, true, CursorTheme::ArrowLight};
    p.audio = {1.2, false, true, MusicTrack{"/home/u/Music/bed.mp3", 0.3, false, 1500}};
    p.annotations = {{"a1", AnnotationKind::Text, 4000, 7000, 0.1, 0.1, 0.0, 0.0, "Click here →", "#ffcc00", 4.5}};
    p.captions = {{"cap-1", 1000, 2500, "Hello there", {{1000, 1500, "Hello"}, {1600, 2500, "there"}}}};
    p.caption_mode = CaptionMode::Karaoke;
    p.blur_regions = {{"blur-1", 0, 90000, 0.6, 0.05, 0.3, 0.04}};
    p.camera = CameraRecording{rec + "camera.webm", -1500, 94000};
    p.camera_overlay = {true, CameraCorner::TopRight, 18.0, CameraShape::Rounded, false};
    p.show_keystrokes = true;
    p.film = {FilmPreset::Vintage, 80.0};
    p.camera_operator = {OperatorPreset::Handheld, 35.0};
    return p;
}

TEST(Project, FullDocumentReadsAndWritesByteForByte) {
    auto text = read_utf8_file(std::string(VELQUIN_FIXTURES) + "/types/project-full.screenproj");
    ASSERT_TRUE(text) << err_str(text.error());

    auto p = read_text<Project>(*text);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(*p, full_project());
    // The fixture must match the pretty writer byte for byte. Any change to member order, number
    // format or indentation means updating the fixture.
    EXPECT_EQ(to_pretty(*p), *text);

    auto compact = to_compact(full_project());
    // Compact text has no whitespace outside strings. The first space is the one after "Launch",
    // at the match position plus 6, ahead of the one after "demo".
    EXPECT_EQ(compact.find_first_of(" \n"), compact.find("Launch demo") + 6);  // the only space is in a string
    auto again = read_text<Project>(compact);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, full_project());

    // The stream path reads the same document to the same value.
    auto streamed = read_stream<Project>(*text);
    ASSERT_TRUE(streamed) << streamed.error().text();
    EXPECT_EQ(*streamed, full_project());
}

// An ExportRequest needs both outputPath and project, and its array form takes exactly 2 values.
// Errors inside the nested project come through unchanged: a film without a preset is reported as
// a missing preset.
TEST(ExportRequest, ReadsAProjectAndAPath) {
    auto r = read_text<ExportRequest>(R"({"outputPath":"/tmp/out.mp4","project":)" + project_with() + "}");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->output_path, "/tmp/out.mp4");
    EXPECT_EQ(r->project, *read_text<Project>(project_with()));

    auto err = [](const std::string& text) { return read_text<ExportRequest>(text).error().text(); };
    EXPECT_EQ(err(R"({"project":)" + project_with() + "}"), "missing field `outputPath`");
    EXPECT_EQ(err("[" + project_with() + "]"), "invalid length 1, expected struct ExportRequest with 2 elements");
    EXPECT_EQ(err("5"), "invalid type: integer `5`, expected struct ExportRequest");
    EXPECT_EQ(err(R"({"outputPath":"/o.mp4","project":)" + project_with(R"(,"film":{"intensity":1})") + "}"),
              "missing field `preset`");
}

}  // namespace
