// Each case reads one record from JSON text the way a command argument or a
// project file is read, and writes it back compact; the result is either the
// written text or the reading error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/blur.hpp"
#include "types/caption.hpp"
#include "types/registry.hpp"

namespace {

using velquin::types::find_record;
using velquin::types::ReadPath;

// One table row: the registry name of the record to read, the JSON text to read, and the expected
// outcome. Success and failure are both compared as one string. On success that string is the
// compact JSON written back; on failure it is the error text.
struct Case {
    const char* record;
    std::string input;
    std::string expected;  // written text, or the error text
};

// Looks the record up by name, then has its entry read the input along the given path and write it
// compact. All three outcomes become one string: an unknown name gives "no such record" plus the
// name, a read error gives its text, and success gives the written JSON. The path defaults to
// Value; only the stream test passes Stream.
std::string read_back(const char* record, const std::string& input, ReadPath path = ReadPath::Value) {
    // A null entry means the name is not registered. The Registry test checks that every name used
    // in these tables resolves.
    const auto* entry = find_record(record);
    // Returning a message rather than aborting turns a misspelled record name into an ordinary
    // mismatch that shows the name.
    if (!entry) return std::string("no such record ") + record;
    // The result is tested for truth, dereferenced for the text and asked for error() otherwise.
    // Compact form writes no whitespace, which is why the expected texts carry none.
    auto out = entry->roundtrip(input, path, velquin::json::Form::Compact);
    // The "missing field", "invalid type", "invalid length" and "unknown variant" texts in the
    // tables are what err_str produces here, compared verbatim.
    if (!out) return velquin::err_str(out.error());
    return *out;
}

// Each row uses EXPECT_EQ rather than ASSERT, so one failing row does not hide the rest. The
// streamed record name and input label the failure. Rows always go through the default Value path.
void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(read_back(c.record, c.input), c.expected) << c.record << " " << c.input;
    }
}

// The seven leading ZoomSegment fields. A seven-element array reads and a six-element one fails,
// so these are the positions an array must fill; mode, keyframes, visualStyle and cinematic fall
// back to defaults.
const std::string kSeg7 =
    R"("id":"z1","startMs":1000,"endMs":4000,"zoom":2,"cx":0.25,"cy":0.75,"transitionMs":300)";
// The same members as written: integer zoom 2 comes back as 2.0 because zoom is written as a
// floating value, while startMs, endMs and transitionMs stay integers.
const std::string kSeg7Out =
    R"("id":"z1","startMs":1000,"endMs":4000,"zoom":2.0,"cx":0.25,"cy":0.75,"transitionMs":300)";

// ZoomSegment and its parts. mode reads either a bare string or a one-key map such as
// {"follow":null} and is always written as a bare string. The unknown "extra" key inside a
// keyframe is dropped. A cinematic object without blur is written with blur:true. An explicit null
// is accepted for cinematic but rejected for keyframes and mode. Variant names are matched
// case-sensitively.
TEST(ZoomRecords, ReadAndWrite) {
    // A short array reports the full member count, e.g. six values give "with 11 elements" even
    // though seven would already read. A bare number is rejected as not a struct at all.
    run({
        {"ZoomSegment", "{" + kSeg7 + "}",
         "{" + kSeg7Out + R"(,"mode":"fixed","keyframes":[],"visualStyle":"standard","cinematic":null})"},
        {"ZoomSegment", R"(["z1",1000,4000,2,0.25,0.75,300])",
         "{" + kSeg7Out + R"(,"mode":"fixed","keyframes":[],"visualStyle":"standard","cinematic":null})"},
        {"ZoomSegment",
         "{" + kSeg7 +
             R"(,"mode":{"follow":null},"keyframes":[{"tMs":2000,"cx":0,"cy":1,"extra":[1]}],"visualStyle":"cinematic","cinematic":{"direction":"right","intensity":75}})",
         "{" + kSeg7Out +
             R"(,"mode":"follow","keyframes":[{"tMs":2000,"cx":0.0,"cy":1.0}],"visualStyle":"cinematic","cinematic":{"direction":"right","intensity":75.0,"blur":true}})"},
        {"ZoomSegment", "{" + kSeg7 + R"(,"cinematic":null})",
         "{" + kSeg7Out + R"(,"mode":"fixed","keyframes":[],"visualStyle":"standard","cinematic":null})"},
        // No relation between keys is checked.
        {"ZoomSegment", R"(["z",5000,5000,1,0,0,0])",
         R"({"id":"z","startMs":5000,"endMs":5000,"zoom":1.0,"cx":0.0,"cy":0.0,"transitionMs":0,"mode":"fixed","keyframes":[],"visualStyle":"standard","cinematic":null})"},
        {"ZoomSegment", "{" + kSeg7 + R"(,"keyframes":null})", "invalid type: null, expected a sequence"},
        {"ZoomSegment", "{" + kSeg7 + R"(,"mode":"Follow"})",
         "unknown variant `Follow`, expected `fixed` or `follow`"},
        {"ZoomSegment", "{" + kSeg7 + R"(,"mode":null})", "invalid type: null, expected string or map"},
        {"ZoomSegment", R"({"startMs":-5})", "invalid value: integer `-5`, expected u64"},
        {"ZoomSegment", R"({"startMs":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {"ZoomSegment", R"({"startMs":0,"endMs":1,"cx":0,"cy":0,"transitionMs":0})", "missing field `id`"},
        {"ZoomSegment", R"(["z",0,1,2,0.5,0.5])",
         "invalid length 6, expected struct ZoomSegment with 11 elements"},
        {"ZoomSegment", "5", "invalid type: integer `5`, expected struct ZoomSegment"},
        {"ZoomKeyframe", R"({"t":1,"cx":0,"cy":0})", "missing field `tMs`"},
        {"ZoomKeyframe", "[1,0]", "invalid length 2, expected struct ZoomKeyframe with 3 elements"},
        {"CinematicZoom", R"({"intensity":10})", "missing field `direction`"},
        {"CinematicZoom", "{}", "missing field `direction`"},
        {"CinematicZoom", R"(["left",30])", R"({"direction":"left","intensity":30.0,"blur":true})"},
        {"CinematicZoom", R"("left")", "invalid type: string \"left\", expected struct CinematicZoom"},
        {"ZoomMode", R"({"follow":null})", R"("follow")"},
        {"ZoomMode", "{}", "invalid value: map, expected map with a single key"},
        {"ZoomMode", R"({"fixed":null,"follow":null})", "invalid value: map, expected map with a single key"},
        {"ZoomMode", "2", "invalid type: integer `2`, expected string or map"},
        {"ZoomVisualStyle", R"("Cinematic")",
         "unknown variant `Cinematic`, expected `standard` or `cinematic`"},
        {"CinematicDirection", R"("up")", "unknown variant `up`, expected `left` or `right`"},
    });
}

// CutRange and SpeedSegment. CutRange takes endMs before startMs (5000 then 1000) and drops the
// unknown "note". SpeedSegment requires factor, takes 10 as readily as 2, and writes rampInMs and
// rampOutMs as 0 when absent. An explicit null for a ramp is a type error rather than the default.
TEST(TimelineRecords, ReadAndWrite) {
    // Array length rules in this table: too few values name the struct's full count, too many give
    // "expected fewer elements in array". CutRange has no defaults, so only three values read.
    // SpeedSegment reads four (both ramps 0) or five (rampInMs set, 200 here), and rejects three
    // and seven.
    run({
        {"CutRange", R"({"id":"c","startMs":0,"endMs":500})", R"({"id":"c","startMs":0,"endMs":500})"},
        {"CutRange", R"({"id":"c","startMs":5000,"endMs":1000,"note":{}})",
         R"({"id":"c","startMs":5000,"endMs":1000})"},
        {"CutRange", R"({"id":"c","startMs":0})", "missing field `endMs`"},
        {"CutRange", R"({"id":"c"})", "missing field `startMs`"},
        {"CutRange", R"(["c",0])", "invalid length 2, expected struct CutRange with 3 elements"},
        {"CutRange", R"(["c",0,1,2])", "invalid length 4, expected fewer elements in array"},
        {"CutRange", R"("c")", "invalid type: string \"c\", expected struct CutRange"},
        {"SpeedSegment", R"({"id":"s","startMs":0,"endMs":1000,"factor":2})",
         R"({"id":"s","startMs":0,"endMs":1000,"factor":2.0,"rampInMs":0,"rampOutMs":0})"},
        {"SpeedSegment", R"({"id":"s","startMs":0,"endMs":1000,"factor":10})",
         R"({"id":"s","startMs":0,"endMs":1000,"factor":10.0,"rampInMs":0,"rampOutMs":0})"},
        {"SpeedSegment", R"(["s",0,1000,1.5])",
         R"({"id":"s","startMs":0,"endMs":1000,"factor":1.5,"rampInMs":0,"rampOutMs":0})"},
        {"SpeedSegment", R"(["s",0,1000,1.5,200])",
         R"({"id":"s","startMs":0,"endMs":1000,"factor":1.5,"rampInMs":200,"rampOutMs":0})"},
        {"SpeedSegment", R"({"id":"s","startMs":0,"endMs":1000,"rampInMs":1,"rampOutMs":1})",
         "missing field `factor`"},
        {"SpeedSegment", R"({"id":"s","startMs":0,"endMs":1000,"factor":1,"rampInMs":null})",
         "invalid type: null, expected u64"},
        {"SpeedSegment", R"(["s",0,1000])", "invalid length 3, expected struct SpeedSegment with 6 elements"},
        {"SpeedSegment", R"(["s",0,1000,1,0,0,0])", "invalid length 7, expected fewer elements in array"},
    });
}

// Values with no evident range: a negative w, h above 1, empty text and a colour that is not a
// colour code. All of them read and write back unchanged, apart from integers gaining .0 in
// floating fields.
const std::string kAnn =
    R"({"id":"a","kind":"arrow","startMs":0,"endMs":900,"x":0,"y":0.5,"w":-0.2,"h":1.5,"text":"","color":"no colour","size":3})";

// All eleven Annotation fields are required, so ten values fail and twelve are too many. kind has
// five lowercase variants, and "Text" is rejected for case. A bad startMs type or a null size is
// reported in objects that also lack other required fields, so a type error wins over a missing
// field here. "kind":3 shows the enumeration also takes a map form.
TEST(AnnotationRecords, ReadAndWrite) {
    // In these rows, when several fields are absent, the one reported is the earliest in written
    // order. The first row lacks startMs and color, and reports startMs; the second has color but
    // no text, and reports text.
    run({
        {"Annotation", kAnn,
         R"({"id":"a","kind":"arrow","startMs":0,"endMs":900,"x":0.0,"y":0.5,"w":-0.2,"h":1.5,"text":"","color":"no colour","size":3.0})"},
        {"Annotation", R"(["a","line",0,1,0,0,0,0,"t","#fff",1])",
         R"({"id":"a","kind":"line","startMs":0,"endMs":1,"x":0.0,"y":0.0,"w":0.0,"h":0.0,"text":"t","color":"#fff","size":1.0})"},
        {"Annotation", R"({"id":"a","kind":"rect","endMs":1,"x":0,"y":0,"w":0,"h":0,"text":"","size":1})",
         "missing field `startMs`"},
        {"Annotation", R"({"id":"a","kind":"rect","startMs":0,"endMs":1,"x":0,"y":0,"w":0,"h":0,"color":"","size":1})",
         "missing field `text`"},
        {"Annotation", R"({"id":"a","kind":"circle"})",
         "unknown variant `circle`, expected one of `text`, `rect`, `ellipse`, `arrow`, `line`"},
        {"Annotation", R"({"id":"a","kind":"Text"})",
         "unknown variant `Text`, expected one of `text`, `rect`, `ellipse`, `arrow`, `line`"},
        {"Annotation", R"({"kind":3})", "invalid type: integer `3`, expected string or map"},
        {"Annotation", R"({"startMs":2.5})", "invalid type: floating point `2.5`, expected u64"},
        {"Annotation", R"({"size":null})", "invalid type: null, expected f64"},
        {"Annotation", R"(["a","line",0,1,0,0,0,0,"t","#fff"])",
         "invalid length 10, expected struct Annotation with 11 elements"},
        {"Annotation", R"(["a","line",0,1,0,0,0,0,"t","#fff",1,2])",
         "invalid length 12, expected fewer elements in array"},
        {"Annotation", "7", "invalid type: integer `7`, expected struct Annotation"},
    });
}

// Caption text is kept as given, surrounding spaces included, and words defaults to []. startMs
// may be the u64 maximum while endMs is 5. Words may mix object and array forms, and their unknown
// keys ("tokens", "p") are dropped. A null words list is rejected. CaptionMode has exactly two
// lowercase variants, and null is not one of them.
TEST(CaptionRecords, ReadAndWrite) {
    // Array forms: four values read with words defaulting to [], three report "with 5 elements",
    // six are too many. A word must itself be a struct, so a bare string in words fails naming
    // CaptionWord.
    run({
        {"Caption", R"({"id":"cap-1","startMs":0,"endMs":800,"text":" hi "})",
         R"({"id":"cap-1","startMs":0,"endMs":800,"text":" hi ","words":[]})"},
        {"Caption", R"(["cap-1",0,800,"hi"])", R"({"id":"cap-1","startMs":0,"endMs":800,"text":"hi","words":[]})"},
        {"Caption",
         R"({"id":"c","startMs":18446744073709551615,"endMs":5,"text":"a b","tokens":1,"words":[{"startMs":1,"endMs":2,"text":"a","p":0.5},[3,4,"b"]]})",
         R"({"id":"c","startMs":18446744073709551615,"endMs":5,"text":"a b","words":[{"startMs":1,"endMs":2,"text":"a"},{"startMs":3,"endMs":4,"text":"b"}]})"},
        {"Caption", R"({"id":"c","startMs":0,"endMs":1,"text":"","words":null})",
         "invalid type: null, expected a sequence"},
        {"Caption", R"({"startMs":0,"endMs":1})", "missing field `id`"},
        {"Caption", R"({"id":"c","startMs":0})", "missing field `endMs`"},
        {"Caption", R"({"id":"c","start":0,"endMs":1,"text":""})", "missing field `startMs`"},
        {"Caption", R"({"startMs":-5})", "invalid value: integer `-5`, expected u64"},
        {"Caption", R"(["c",0,1,"t",[],1])", "invalid length 6, expected fewer elements in array"},
        {"Caption", R"(["c",0,1])", "invalid length 3, expected struct Caption with 5 elements"},
        {"Caption", R"({"id":"c","startMs":0,"endMs":1,"text":"","words":[{"startMs":0,"endMs":1}]})",
         "missing field `text`"},
        {"Caption", R"({"id":"c","startMs":0,"endMs":1,"text":"","words":["w"]})",
         "invalid type: string \"w\", expected struct CaptionWord"},
        {"CaptionWord", "[0,1]", "invalid length 2, expected struct CaptionWord with 3 elements"},
        {"CaptionMode", R"("karaoke")", R"("karaoke")"},
        {"CaptionMode", R"("vintage")", "unknown variant `vintage`, expected `classic` or `karaoke`"},
        {"CaptionMode", R"("Karaoke")", "unknown variant `Karaoke`, expected `classic` or `karaoke`"},
        {"CaptionMode", "null", "invalid type: null, expected string or map"},
    });
}

// Every BlurRegion field is required. Negative x, zero height and startMs equal to endMs are
// accepted, and strings are not converted to numbers. CameraRecording.offsetMs is signed 64-bit
// and reads the exact minimum. The maximum plus one is reported as an invalid integer. One below
// the minimum is read as a floating value, which is why its message shows -9.223372036854776e+18.
// durationMs is unsigned, so -1 fails.
TEST(BlurAndCameraRecords, ReadAndWrite) {
    // "width" is treated as an unknown key and ignored, so the read still fails for lack of w.
    run({
        {"BlurRegion", R"({"id":"blur-1","startMs":5000,"endMs":5000,"x":-0.1,"y":0,"w":0.3,"h":0})",
         R"({"id":"blur-1","startMs":5000,"endMs":5000,"x":-0.1,"y":0.0,"w":0.3,"h":0.0})"},
        {"BlurRegion", R"({"id":"b","startMs":0,"endMs":1,"x":0,"y":0,"w":1})", "missing field `h`"},
        {"BlurRegion", R"({"startMs":0,"endMs":1,"y":0,"w":1,"h":1})", "missing field `id`"},
        {"BlurRegion", R"({"id":"b","startMs":0,"endMs":1,"x":0,"y":0,"width":1,"h":1})", "missing field `w`"},
        {"BlurRegion", R"({"x":"0.5"})", "invalid type: string \"0.5\", expected f64"},
        {"BlurRegion", R"(["b",0,1,0,0,1])", "invalid length 6, expected struct BlurRegion with 7 elements"},
        {"BlurRegion", "true", "invalid type: boolean `true`, expected struct BlurRegion"},
        {"CameraRecording", R"({"path":"/r/camera.webm","offsetMs":-1500,"durationMs":12000})",
         R"({"path":"/r/camera.webm","offsetMs":-1500,"durationMs":12000})"},
        {"CameraRecording", R"(["c",-9223372036854775808,0])",
         R"({"path":"c","offsetMs":-9223372036854775808,"durationMs":0})"},
        {"CameraRecording", R"({"offsetMs":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {"CameraRecording", R"({"offsetMs":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"CameraRecording", R"({"offsetMs":-9223372036854775809})",
         "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
        {"CameraRecording", R"({"path":"c","offsetMs":0})", "missing field `durationMs`"},
        {"CameraRecording", R"({"durationMs":-1})", "invalid value: integer `-1`, expected u64"},
        {"CameraRecording", R"(["c",0])", "invalid length 2, expected struct CameraRecording with 3 elements"},
        {"CameraRecording", R"(["c",0,1,2])", "invalid length 4, expected fewer elements in array"},
    });
}

// background is internally tagged: its "kind" key picks the variant and the remaining keys belong
// to that variant. The image variant in the array row carries path instead of color.
const std::string kSolid = R"("background":{"kind":"solid","color":"#101820"})";

// StyleSettings requires background, paddingPct and cornerRadiusPct. The rest default to shadow
// 35.0, frame none, aspect auto, backgroundBlur 0.0, motionBlur false and autoReframe false. The
// array row sets shadow to 0 and gets 0.0, so given values override defaults. Frame and aspect
// variants are exact spellings ("macos", "16:9"). background rejects null and plain strings,
// accepting only a tagged object.
TEST(StyleRecords, ReadAndWrite) {
    // The two-element array fails on length, so this row says nothing about whether "ambient" is
    // an accepted kind.
    run({
        {"StyleSettings", "{" + kSolid + R"(,"paddingPct":8,"cornerRadiusPct":1.5})",
         "{" + kSolid +
             R"(,"paddingPct":8.0,"cornerRadiusPct":1.5,"shadow":35.0,"frame":"none","aspect":"auto","backgroundBlur":0.0,"motionBlur":false,"autoReframe":false})"},
        {"StyleSettings",
         "[" + std::string(R"({"kind":"image","path":"/w.png"})") + R"(,0,0,0,"browser","1:1",12,true,true])",
         R"({"background":{"kind":"image","path":"/w.png"},"paddingPct":0.0,"cornerRadiusPct":0.0,"shadow":0.0,"frame":"browser","aspect":"1:1","backgroundBlur":12.0,"motionBlur":true,"autoReframe":true})"},
        {"StyleSettings", "{" + kSolid + "}", "missing field `paddingPct`"},
        {"StyleSettings", R"({"cornerRadiusPct":1})", "missing field `background`"},
        {"StyleSettings", "{" + kSolid + R"(,"paddingPct":8,"cornerRadiusPct":1,"shadow":null})",
         "invalid type: null, expected f64"},
        {"StyleSettings", "{" + kSolid + R"(,"paddingPct":8,"cornerRadiusPct":1,"frame":"macOS"})",
         "unknown variant `macOS`, expected one of `none`, `macos`, `browser`"},
        {"StyleSettings", "{" + kSolid + R"(,"paddingPct":8,"cornerRadiusPct":1,"aspect":"16/9"})",
         "unknown variant `16/9`, expected one of `auto`, `16:9`, `9:16`, `1:1`, `4:3`"},
        {"StyleSettings", R"([{"kind":"ambient"},1])",
         "invalid length 2, expected struct StyleSettings with 9 elements"},
        {"StyleSettings", R"({"background":null,"paddingPct":1,"cornerRadiusPct":1})",
         "invalid type: null, expected internally tagged enum BackgroundStyle"},
        {"StyleSettings", R"({"background":"#fff","paddingPct":1,"cornerRadiusPct":1})",
         "invalid type: string \"#fff\", expected internally tagged enum BackgroundStyle"},
        {"AspectPreset", R"("9:16")", R"("9:16")"},
    });
}

// The write when only resolution and fps are given. The three first rows below all produce this
// same text: bitrateKbps null, format mp4, quality medium, encoder auto, speed balanced.
const std::string kExportOut =
    R"({"resolution":"1080p","fps":30,"format":"mp4","quality":"medium","bitrateKbps":null,"encoder":"auto","speed":"balanced"})";

// An explicit null bitrate equals an absent one, and the unknown "crf" is dropped. fps accepts 0
// and 240. bitrateKbps is u32: 4294967295 fits and 5000000000 does not. 30.0 is refused where a
// u32 is expected. Enumerations also read the map form {"webm":null}, but a non-null value in that
// map fails as "expected unit".
TEST(ExportSettingsRecord, ReadAndWrite) {
    // Resolution, quality, encoder, speed and format names are matched exactly; "1080P" and
    // "Medium" fail for case. An empty array and a one-element array both report the full count of
    // seven.
    run({
        {"ExportSettings", R"({"resolution":"1080p","fps":30})", kExportOut},
        {"ExportSettings", R"({"resolution":"1080p","fps":30,"bitrateKbps":null,"crf":18})", kExportOut},
        {"ExportSettings", R"(["1080p",30])", kExportOut},
        {"ExportSettings",
         R"({"resolution":"source","fps":0,"format":{"webm":null},"quality":"low","bitrateKbps":0,"encoder":"software","speed":"fast"})",
         R"({"resolution":"source","fps":0,"format":"webm","quality":"low","bitrateKbps":0,"encoder":"software","speed":"fast"})"},
        {"ExportSettings", R"(["4k",240,"gif","high",4294967295,"hardware","quality"])",
         R"({"resolution":"4k","fps":240,"format":"gif","quality":"high","bitrateKbps":4294967295,"encoder":"hardware","speed":"quality"})"},
        {"ExportSettings", R"({})", "missing field `resolution`"},
        {"ExportSettings", R"({"resolution":"720p"})", "missing field `fps`"},
        {"ExportSettings", R"({"fps":30.0,"resolution":"720p"})",
         "invalid type: floating point `30.0`, expected u32"},
        {"ExportSettings", R"({"fps":30,"resolution":"720p","bitrateKbps":5000000000})",
         "invalid value: integer `5000000000`, expected u32"},
        // Members are visited in the byte order of their keys.
        {"ExportSettings", R"({"resolution":"8k","fps":"x"})", "invalid type: string \"x\", expected u32"},
        {"ExportSettings", R"({"resolution":"1080P","fps":30})",
         "unknown variant `1080P`, expected one of `720p`, `1080p`, `4k`, `source`"},
        {"ExportSettings", R"({"resolution":"1080p","fps":30,"quality":"Medium"})",
         "unknown variant `Medium`, expected one of `high`, `medium`, `low`"},
        {"ExportSettings", R"(["1080p"])", "invalid length 1, expected struct ExportSettings with 7 elements"},
        {"ExportSettings", R"(["1080p",30,"mp4","high",null,"auto","fast",1])",
         "invalid length 8, expected fewer elements in array"},
        {"ExportSettings", "[]", "invalid length 0, expected struct ExportSettings with 7 elements"},
        {"ExportQuality", R"({"medium":null})", R"("medium")"},
        {"ExportQuality", R"({"medium":1})", "invalid type: integer `1`, expected unit"},
        {"ExportEncoder", R"("hw")", "unknown variant `hw`, expected one of `auto`, `hardware`, `software`"},
        {"ExportSpeed", R"("slow")", "unknown variant `slow`, expected one of `quality`, `balanced`, `fast`"},
        {"ExportFormat", R"("mkv")", "unknown variant `mkv`, expected one of `mp4`, `webm`, `gif`"},
    });
}

// CursorStyle requires enabled, size, smoothing and clickHighlights. clickScale defaults to true,
// hideIdle and clickSound to false, and theme to arrow. A negative smoothing is accepted. Booleans
// are strict: 1 and null are both rejected. The unknown "x" is dropped, and theme names such as
// "arrowLight" are case-sensitive.
TEST(CursorStyleRecord, ReadAndWrite) {
    // An array of the four required values reads and three do not; with enabled and smoothing
    // given, size is the field reported absent.
    run({
        {"CursorStyle", R"({"enabled":true,"size":2,"smoothing":2.5,"clickHighlights":false})",
         R"({"enabled":true,"size":2.0,"smoothing":2.5,"clickHighlights":false,"clickScale":true,"hideIdle":false,"clickSound":false,"theme":"arrow"})"},
        {"CursorStyle",
         R"({"enabled":true,"size":1,"smoothing":-1,"clickHighlights":true,"clickScale":false,"hideIdle":true,"clickSound":true,"theme":"ring","x":0})",
         R"({"enabled":true,"size":1.0,"smoothing":-1.0,"clickHighlights":true,"clickScale":false,"hideIdle":true,"clickSound":true,"theme":"ring"})"},
        {"CursorStyle", R"([false,1,0.5,true])",
         R"({"enabled":false,"size":1.0,"smoothing":0.5,"clickHighlights":true,"clickScale":true,"hideIdle":false,"clickSound":false,"theme":"arrow"})"},
        {"CursorStyle", R"({"enabled":true,"smoothing":0})", "missing field `size`"},
        {"CursorStyle", R"({"enabled":true,"size":1,"smoothing":0,"clickHighlights":true,"hideIdle":null})",
         "invalid type: null, expected a boolean"},
        {"CursorStyle", R"({"enabled":1})", "invalid type: integer `1`, expected a boolean"},
        {"CursorStyle", R"({"theme":"Arrow"})",
         "unknown variant `Arrow`, expected one of `arrow`, `arrowLight`, `dot`, `ring`"},
        {"CursorStyle", R"([true,1,0])", "invalid length 3, expected struct CursorStyle with 8 elements"},
        {"CursorStyle", "null", "invalid type: null, expected struct CursorStyle"},
    });
}

// In object form an absent music reads as null, while the array form needs all four values.
// MusicTrack requires every field, including offsetMs, which must be a non-negative integer; both
// 1500.5 and -200 fail.
TEST(AudioSettingsRecord, ReadAndWrite) {
    // The nested track keeps path, volume, muted and offsetMs in that order. Volume 2 is accepted
    // and written as 2.0, so volume has no upper bound here.
    run({
        {"AudioSettings", R"({"micVolume":1,"micMuted":false,"noiseReduction":true})",
         R"({"micVolume":1.0,"micMuted":false,"noiseReduction":true,"music":null})"},
        {"AudioSettings", R"({"micVolume":1,"micMuted":false,"noiseReduction":true,"music":null})",
         R"({"micVolume":1.0,"micMuted":false,"noiseReduction":true,"music":null})"},
        {"AudioSettings",
         R"({"micVolume":0.5,"micMuted":true,"noiseReduction":false,"music":{"path":"/m.mp3","volume":2,"muted":false,"offsetMs":1500}})",
         R"({"micVolume":0.5,"micMuted":true,"noiseReduction":false,"music":{"path":"/m.mp3","volume":2.0,"muted":false,"offsetMs":1500}})"},
        // The array form must reach `music`, unlike an object.
        {"AudioSettings", "[1.0,false,false]", "invalid length 3, expected struct AudioSettings with 4 elements"},
        {"AudioSettings", "[1.0,false,false,null]",
         R"({"micVolume":1.0,"micMuted":false,"noiseReduction":false,"music":null})"},
        {"AudioSettings", "{}", "missing field `micVolume`"},
        {"AudioSettings", R"({"micVolume":1,"noiseReduction":false})", "missing field `micMuted`"},
        {"AudioSettings", R"({"micVolume":"1"})", "invalid type: string \"1\", expected f64"},
        {"AudioSettings", "1", "invalid type: integer `1`, expected struct AudioSettings"},
        {"MusicTrack", R"({"path":"m","volume":1,"muted":false})", "missing field `offsetMs`"},
        {"MusicTrack", R"({"offsetMs":1500.5})", "invalid type: floating point `1500.5`, expected u64"},
        {"MusicTrack", R"({"offsetMs":-200})", "invalid value: integer `-200`, expected u64"},
        {"MusicTrack", R"(["m",1,false])", "invalid length 3, expected struct MusicTrack with 4 elements"},
        {"MusicTrack", "null", "invalid type: null, expected struct MusicTrack"},
    });
}

// All five CameraOverlay fields are required. The first row gives its keys in reverse order plus
// an unknown "x", and the output follows the record's own order, so written key order does not
// depend on input order. Corner names are camelCase and shape is circle or rounded.
TEST(CameraOverlayRecord, ReadAndWrite) {
    // A single expected text shared by the object row and the array row, since both describe the
    // same overlay.
    const std::string out =
        R"({"enabled":false,"corner":"topLeft","sizePct":22.0,"shape":"rounded","mirror":false})";
    // Arrays must hold exactly five values: four and six fail, and an empty array reports the full
    // count.
    run({
        {"CameraOverlay", R"({"mirror":false,"shape":"rounded","sizePct":22,"corner":"topLeft","enabled":false,"x":1})",
         out},
        {"CameraOverlay", R"([false,"topLeft",22,"rounded",false])", out},
        {"CameraOverlay", "{}", "missing field `enabled`"},
        {"CameraOverlay", R"({"enabled":true,"corner":"topLeft","sizePct":0,"shape":"circle"})",
         "missing field `mirror`"},
        {"CameraOverlay", R"({"corner":"TopLeft"})",
         "unknown variant `TopLeft`, expected one of `topLeft`, `topRight`, `bottomLeft`, `bottomRight`"},
        {"CameraOverlay", R"({"shape":"square"})", "unknown variant `square`, expected `circle` or `rounded`"},
        {"CameraOverlay", R"({"mirror":null})", "invalid type: null, expected a boolean"},
        {"CameraOverlay", R"([true,"topLeft",22,"circle"])",
         "invalid length 4, expected struct CameraOverlay with 5 elements"},
        {"CameraOverlay", R"([true,"topLeft",22,"circle",true,1])",
         "invalid length 6, expected fewer elements in array"},
        {"CameraOverlay", "[]", "invalid length 0, expected struct CameraOverlay with 5 elements"},
    });
}

// FilmEmulation.preset takes any string. "NOIR", "" and FilmPreset "Vintage" are written as
// "classic", while "bleach" and "technicolor" are kept. Only non-strings fail: null, integers and
// maps, with no map form here. CameraOperator.preset is nullable, absent meaning null. "handheld"
// is kept, but "Handheld" and "" become "cinematic". OperatorPreset keeps "horror".
TEST(FilmRecords, PresetsAcceptEveryString) {
    // The unknown "enabled" key is dropped, so FilmEmulation writes only preset and intensity
    // whatever else the input holds.
    run({
        {"FilmEmulation", R"({"preset":"NOIR","intensity":50})", R"({"preset":"classic","intensity":50.0})"},
        {"FilmEmulation", R"({"preset":"","intensity":1})", R"({"preset":"classic","intensity":1.0})"},
        {"FilmEmulation", R"({"preset":"bleach","intensity":100,"enabled":false})",
         R"({"preset":"bleach","intensity":100.0})"},
        {"FilmEmulation", R"(["technicolor",5])", R"({"preset":"technicolor","intensity":5.0})"},
        {"FilmEmulation", R"({"preset":null,"intensity":1})", "invalid type: null, expected a string"},
        {"FilmEmulation", R"({"preset":3,"intensity":1})", "invalid type: integer `3`, expected a string"},
        {"FilmEmulation", R"({"preset":{"noir":null},"intensity":1})", "invalid type: map, expected a string"},
        {"FilmEmulation", R"({"intensity":1})", "missing field `preset`"},
        {"FilmEmulation", R"({"preset":"noir"})", "missing field `intensity`"},
        {"FilmEmulation", "{}", "missing field `preset`"},
        {"FilmEmulation", "[]", "invalid length 0, expected struct FilmEmulation with 2 elements"},
        {"FilmEmulation", R"(["noir"])", "invalid length 1, expected struct FilmEmulation with 2 elements"},
        {"FilmEmulation", "null", "invalid type: null, expected struct FilmEmulation"},
        {"CameraOperator", R"({"intensity":40})", R"({"preset":null,"intensity":40.0})"},
        {"CameraOperator", R"({"preset":null,"intensity":40})", R"({"preset":null,"intensity":40.0})"},
        {"CameraOperator", R"({"preset":"handheld","intensity":40})", R"({"preset":"handheld","intensity":40.0})"},
        {"CameraOperator", R"({"preset":"Handheld","intensity":40})", R"({"preset":"cinematic","intensity":40.0})"},
        {"CameraOperator", R"({"preset":"","intensity":40})", R"({"preset":"cinematic","intensity":40.0})"},
        {"CameraOperator", R"({"preset":true,"intensity":40})", "invalid type: boolean `true`, expected a string"},
        {"CameraOperator", R"({"preset":"vlog"})", "missing field `intensity`"},
        // The nullable preset comes first, so an empty array is one element short too.
        {"CameraOperator", "[]", "invalid length 1, expected struct CameraOperator with 2 elements"},
        {"CameraOperator", R"(["vlog"])", "invalid length 1, expected struct CameraOperator with 2 elements"},
        {"CameraOperator", "[null,5]", R"({"preset":null,"intensity":5.0})"},
        {"CameraOperator", R"(["sports",5,1])", "invalid length 3, expected fewer elements in array"},
        {"CameraOperator", "null", "invalid type: null, expected struct CameraOperator"},
        {"FilmPreset", R"("Vintage")", R"("classic")"},
        {"OperatorPreset", R"("horror")", R"("horror")"},
    });
}

// The four required StartRecordingOptions fields. targetId is a u32, so 1.0 fails, and targetKind
// is display or window.
const std::string kOptions = R"("targetId":7,"targetKind":"window","fps":60,"captureMicrophone":true)";

// StartRecordingOptions defaults captureSystemAudio to false, region to null, quality to medium
// and captureCursor to true. A region may be an object or a four-value array, and an incomplete or
// string region fails. Other rows check that: the map form of CaptureTargetKind reads; escaped
// quotes in a title survive; RecordingAsset's durationMs defaults to null; BackgroundPreset keys
// are rewritten as id, name, path; and FfmpegStatus fills path and version with null.
TEST(CommandRecords, ReadAndWrite) {
    // The region array is read positionally: [0.1,0.2,0.5,0.25] becomes x 0.1, y 0.2, w 0.5, h
    // 0.25 and is written as an object.
    run({
        {"StartRecordingOptions", "{" + kOptions + "}",
         "{" + kOptions +
             R"(,"captureSystemAudio":false,"region":null,"quality":"medium","captureCursor":true})"},
        {"StartRecordingOptions", R"([7,"window",60,true])",
         "{" + kOptions +
             R"(,"captureSystemAudio":false,"region":null,"quality":"medium","captureCursor":true})"},
        {"StartRecordingOptions",
         "{" + kOptions + R"(,"captureSystemAudio":true,"region":[0.1,0.2,0.5,0.25],"quality":"high","captureCursor":false})",
         "{" + kOptions +
             R"(,"captureSystemAudio":true,"region":{"x":0.1,"y":0.2,"w":0.5,"h":0.25},"quality":"high","captureCursor":false})"},
        {"StartRecordingOptions", "{" + kOptions + R"(,"region":null})",
         "{" + kOptions +
             R"(,"captureSystemAudio":false,"region":null,"quality":"medium","captureCursor":true})"},
        {"StartRecordingOptions", R"({"targetId":7,"targetKind":"window","fps":60})",
         "missing field `captureMicrophone`"},
        {"StartRecordingOptions", R"({"targetKind":"window","captureMicrophone":true})", "missing field `targetId`"},
        {"StartRecordingOptions", "{" + kOptions + R"(,"region":{"x":0,"y":0,"w":1}})", "missing field `h`"},
        {"StartRecordingOptions", "{" + kOptions + R"(,"region":"all"})",
         "invalid type: string \"all\", expected struct RegionRect"},
        {"StartRecordingOptions", R"({"targetKind":"screen"})",
         "unknown variant `screen`, expected `display` or `window`"},
        {"StartRecordingOptions", R"({"targetId":1.0})", "invalid type: floating point `1.0`, expected u32"},
        {"StartRecordingOptions", R"([7,"window",60])",
         "invalid length 3, expected struct StartRecordingOptions with 8 elements"},
        {"StartRecordingOptions", "5", "invalid type: integer `5`, expected struct StartRecordingOptions"},
        {"RegionRect", "[0,0,1]", "invalid length 3, expected struct RegionRect with 4 elements"},
        {"CaptureTargetKind", R"({"display":null})", R"("display")"},
        {"CaptureTarget", R"({"id":69,"kind":"display","title":"Built-in \"Retina\""})",
         R"({"id":69,"kind":"display","title":"Built-in \"Retina\""})"},
        {"RecordingAsset", R"({"dir":"/r","videoPath":"/r/recording.mp4","sizeBytes":0,"modifiedMs":0})",
         R"({"dir":"/r","videoPath":"/r/recording.mp4","sizeBytes":0,"modifiedMs":0,"durationMs":null})"},
        {"RecordingAsset",
         R"({"dir":"/r","videoPath":"/r/recording.mp4","sizeBytes":18446744073709551615,"modifiedMs":1700000000000,"durationMs":4000})",
         R"({"dir":"/r","videoPath":"/r/recording.mp4","sizeBytes":18446744073709551615,"modifiedMs":1700000000000,"durationMs":4000})"},
        {"BackgroundPreset", R"({"path":"/w/aurora.png","name":"Aurora","id":"aurora"})",
         R"({"id":"aurora","name":"Aurora","path":"/w/aurora.png"})"},
        {"FfmpegStatus", R"({"available":false})", R"({"available":false,"path":null,"version":null})"},
        {"FfmpegStatus", R"({"available":true,"path":"/usr/bin/ffmpeg"})",
         R"({"available":true,"path":"/usr/bin/ffmpeg","version":null})"},
    });
}

// The stream path (settings, cursor data, recents) applies the same rules to
// the same records; repeated keys fail there and errors carry a position.
TEST(RecordsOnTheStreamPath, SameRulesWithPositions) {
    // A successful read on the stream path writes the same text as the Value path for the same
    // input.
    EXPECT_EQ(read_back("ZoomSegment", "{" + kSeg7 + "}", ReadPath::Stream),
              "{" + kSeg7Out + R"(,"mode":"fixed","keyframes":[],"visualStyle":"standard","cinematic":null})");
    // The same input fails on fps along the Value path, but here the unknown "8k" is reported
    // first, at column 18, the closing quote of "8k". So this path checks members in document
    // order and stops at the bad value.
    EXPECT_EQ(read_back("ExportSettings", R"({"resolution":"8k","fps":"x"})", ReadPath::Stream),
              "unknown variant `8k`, expected one of `720p`, `1080p`, `4k`, `source` at line 1 column 18");
    // The fallback of unknown film presets to "classic" holds on this path too.
    EXPECT_EQ(read_back("FilmEmulation", R"({"preset":"NOIR","intensity":50})", ReadPath::Stream),
              R"({"preset":"classic","intensity":50.0})");
    // Column 14 is the last letter of null, the value that failed.
    EXPECT_EQ(read_back("FilmEmulation", R"({"preset":null,"intensity":50})", ReadPath::Stream),
              "invalid type: null, expected a string at line 1 column 14");
    // The nullable CameraOperator preset still accepts null here, unlike FilmEmulation's.
    EXPECT_EQ(read_back("CameraOperator", R"({"preset":null,"intensity":5})", ReadPath::Stream),
              R"({"preset":null,"intensity":5.0})");
    // Column 36 is the closing quote of the second "preset" key, so the repeat is rejected at the
    // key, before its value is read.
    EXPECT_EQ(read_back("CameraOperator", R"({"preset":"x","intensity":5,"preset":"vlog"})", ReadPath::Stream),
              "duplicate field `preset` at line 1 column 36");
    // The whole of "[1.0,false,false]" is 17 characters, so the length error is placed at the
    // closing bracket.
    EXPECT_EQ(read_back("AudioSettings", "[1.0,false,false]", ReadPath::Stream),
              "invalid length 3, expected struct AudioSettings with 4 elements at line 1 column 17");
    // An explicit null region reads on this path with the same defaults as on the Value path.
    EXPECT_EQ(read_back("StartRecordingOptions", "{" + kOptions + R"(,"region":null})", ReadPath::Stream),
              "{" + kOptions +
                  R"(,"captureSystemAudio":false,"region":null,"quality":"medium","captureCursor":true})");
}

// The caption generator and the sensitive-text scan answer with bare lists.
TEST(AnswerLists, WrittenCompactAsArrays) {
    using velquin::json::to_compact;
    // An empty list is written as [] rather than null.
    EXPECT_EQ(to_compact(std::vector<velquin::Caption>{}), "[]");
    EXPECT_EQ(to_compact(std::vector<velquin::BlurRegion>{}), "[]");
    // Aggregate order for a caption is id, startMs, endMs, text, words, and for a word startMs,
    // endMs, text. The second caption's empty word list is written as [].
    std::vector<velquin::Caption> captions = {{"cap-0", 0, 900, "Hi", {{0, 400, "Hi"}}}, {"cap-1", 900, 1500, "you", {}}};
    EXPECT_EQ(to_compact(captions),
              R"([{"id":"cap-0","startMs":0,"endMs":900,"text":"Hi","words":[{"startMs":0,"endMs":400,"text":"Hi"}]},)"
              R"({"id":"cap-1","startMs":900,"endMs":1500,"text":"you","words":[]}])");
    // Fields in order are id, startMs, endMs, x, y, w, h. The fractions 0.125, 0.5, 0.25 and
    // 0.0625 are exact in binary, so the written digits match the literals.
    std::vector<velquin::BlurRegion> regions = {{"blur-0", 0, 5000, 0.125, 0.5, 0.25, 0.0625}};
    EXPECT_EQ(to_compact(regions),
              R"([{"id":"blur-0","startMs":0,"endMs":5000,"x":0.125,"y":0.5,"w":0.25,"h":0.0625}])");
}

// Beyond the names read in the tables above, this covers BackgroundStyle, FrameStyle,
// AnnotationKind, ResolutionPreset, CursorTheme, CameraCorner, CameraShape, Project and
// ExportRequest. Those are read nowhere else in this file, so this is the only check that they are
// registered.
TEST(Registry, KnowsEveryRecordAndEnumeration) {
    for (const char* name :
         {"ZoomSegment", "ZoomKeyframe", "CinematicZoom", "ZoomMode", "ZoomVisualStyle", "CinematicDirection",
          "CutRange", "SpeedSegment", "Annotation", "AnnotationKind", "Caption", "CaptionWord", "CaptionMode",
          "BlurRegion", "CameraRecording", "StyleSettings", "BackgroundStyle", "FrameStyle", "AspectPreset",
          "ExportSettings", "ResolutionPreset", "ExportFormat", "ExportQuality", "ExportEncoder", "ExportSpeed",
          "CursorStyle", "CursorTheme", "AudioSettings", "MusicTrack", "CameraOverlay", "CameraCorner",
          "CameraShape", "FilmEmulation", "CameraOperator", "FilmPreset", "OperatorPreset", "Project",
          "ExportRequest", "StartRecordingOptions", "RegionRect", "CaptureTargetKind", "CaptureTarget",
          "RecordingAsset", "BackgroundPreset", "FfmpegStatus"}) {
        // EXPECT_NE rather than ASSERT lets one run report every unregistered name, each labelled
        // by the streamed name.
        EXPECT_NE(find_record(name), nullptr) << name;
    }
}

}  // namespace
