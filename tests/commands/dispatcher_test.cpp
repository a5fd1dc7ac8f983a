/*
 * Tests the command table and the dispatcher that runs its entries. It checks the shipped table's
 * size and its set of async commands, that a valid payload for each command reaches the body, and
 * the exact wording of argument errors. It also covers how sync and async bodies answer, throw and
 * log. Harness sends calls through the headless shell the way the page does and waits on an
 * AnswerBox. call_test instead hands calls to commands::dispatch with a separate test_table, whose
 * bodies share one static Probe. Tests that touch disk point HOME, the data folder or
 * XDG_DATA_HOME at temporary folders first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <map>
#include <thread>
#include <chrono>
#include <set>
#include <stdexcept>

#include "support.hpp"
#include "types/command_records.hpp"
#include "types/project_doc.hpp"

namespace velquin {
namespace {

using commands::Answer;
using commands::App;
using test::AnswerBox;

// shell is declared before app, so it is constructed before the App built from it and destroyed
// after it.
struct Harness {
    shell::HeadlessShell shell;
    App app{shell};

    // Calls through the shell, as the page does; waits for the answer.
    Answer call(const std::string& name, commands::Request request) {
        AnswerBox box;
        shell::invoke(app, commands::Call{name, std::move(request), box.reply()});
        auto a = box.wait();
        // A missing answer fails the test but still returns a rejecting Answer, so the caller's
        // own checks run on a value instead of an empty optional.
        EXPECT_TRUE(a.has_value()) << name << " was never answered";
        return a.value_or(Answer::reject("<no answer>"));
    }
    // Wraps JSON text with test::json_request; the raw-bytes form is built by callers with
    // test::bytes_request.
    Answer call(const std::string& name, const std::string& json) { return call(name, test::json_request(json)); }
};

// A payload that every argument of the command accepts.
const std::map<std::string, std::string>& valid_payloads() {
    // The default Project and StartRecordingOptions are serialized once and spliced into every
    // payload that needs a whole struct.
    static const std::string project = json::to_compact(Project{});
    static const std::string options = json::to_compact(StartRecordingOptions{});
    // Several payloads sit on range edges the readers must accept: id 4294967295 is the largest
    // u32, minSilenceMs 18446744073709551615 the largest u64, and buckets and durationMs are 0.
    // Paths starting "/tmp/" are moved into the test's home folder before use. Paths under
    // "/velquin-test-nowhere" are left as written, so they name nothing on disk.
    static const std::map<std::string, std::string> m = {
        {"start_recording", R"({"options":)" + options + "}"},
        {"stop_recording", "{}"},
        {"cancel_recording", "{}"},
        {"pause_recording", "{}"},
        {"resume_recording", "{}"},
        {"get_recording_state", "{}"},
        {"export_video", R"({"request":{"project":)" + project + R"(,"outputPath":"/tmp/o.mp4"}})"},
        {"cancel_export", "{}"},
        {"save_project", R"({"path":"/tmp/p.screenproj","project":)" + project + "}"},
        {"load_project", R"({"path":"/tmp/p.screenproj"})"},
        {"list_recent_projects", "{}"},
        {"save_recovery", R"({"project":)" + project + "}"},
        {"load_recovery", "{}"},
        {"clear_recovery", "{}"},
        {"get_settings", "{}"},
        {"save_settings",
         R"({"newSettings":{"defaultFps":30,"defaultQuality":"low","countdownSecs":0,"hotkeysEnabled":false,)"
         R"("captureCursor":true,"onboardingDone":true,"diagnostics":false}})"},
        {"diagnostics_log_path", "{}"},
        {"load_cursor_data", R"({"path":"/tmp/cursor.json"})"},
        {"check_permissions", "{}"},
        {"request_permissions", "{}"},
        {"ffmpeg_status", "{}"},
        {"list_capture_targets", "{}"},
        {"get_display_bounds", R"({"kind":"window","id":4294967295})"},
        {"system_audio_available", "{}"},
        {"fullscreen_window_on_display", R"({"label":"main","x":3,"y":-1.5})"},
        {"ocr_available", "{}"},
        {"audio_peaks", R"({"path":"/tmp/a.mp4","buckets":0})"},
        {"detect_silence", R"({"path":"/tmp/a.mp4","thresholdDb":-40,"minSilenceMs":18446744073709551615})"},
        {"generate_captions", R"({"videoPath":"/tmp/a.mp4"})"},
        {"detect_sensitive_regions", R"({"videoPath":"/tmp/a.mp4","durationMs":0})"},
        {"list_recording_assets", "{}"},
        {"delete_recording_asset", R"({"dir":"/tmp/rec-1"})"},
        {"append_camera_file", "{}"},
        {"append_camera_frame", "{}"},
        {"finish_camera_frames", R"({"dir":"/tmp/rec-1","durationMs":1000})"},
        {"discard_camera_frames", "{}"},
        {"copy_file_to_clipboard", R"({"path":"/velquin-test-nowhere/a.mp4"})"},
        {"reveal_in_folder", R"({"path":"/velquin-test-nowhere/a.mp4"})"},
        {"file_exists", R"({"path":"/tmp/a.mp4"})"},
        {"media_server_info", "{}"},
        {"preview_media", R"({"path":"/tmp/a.mp4"})"},
        {"list_background_presets", "{}"},
        {"list_custom_backgrounds", "{}"},
        {"import_background_image", R"({"path":"/velquin-test-nowhere/b.png"})"},
        {"remove_custom_background", R"({"path":"/tmp/b.png"})"},
    };
    return m;
}

// The forty commands of the program plus the three that carry the camera clip
// as still frames where the webview records no video, `file_exists`, and
// `preview_media`, which splits a recording for the preview; the end of a
// camera clip and the split wait for ffmpeg, so they run as tasks too.
TEST(CommandTable, HoldsTheFortyCommandsWithTheNineAsyncOnes) {
    const auto& table = commands::command_table();
    // 40 + 3 frame commands + file_exists + preview_media = 45 entries.
    ASSERT_EQ(table.size(), 45u);
    std::set<std::string> names;
    std::set<std::string> async;
    for (const auto& c : table) {
        names.insert(std::string(c.name));
        if (c.runs == commands::Runs::Async) async.insert(std::string(c.name));
        // The bounds match the shortest and longest names: "file_exists" has 11 characters and
        // "fullscreen_window_on_display" has 28.
        EXPECT_GE(c.name.size(), 11u) << c.name;
        EXPECT_LE(c.name.size(), 28u) << c.name;
    }
    // The set has as many names as the table has rows only if no name appears twice.
    EXPECT_EQ(names.size(), 45u);
    for (const char* frames : {"append_camera_frame", "finish_camera_frames", "discard_camera_frames", "file_exists"})
        EXPECT_TRUE(names.count(frames)) << frames;
    // The async set is compared exactly, so moving any command between Runs::Async and the other
    // kind fails here.
    EXPECT_EQ(async, (std::set<std::string>{"start_recording", "stop_recording", "cancel_recording", "audio_peaks",
                                            "detect_silence", "generate_captions", "detect_sensitive_regions",
                                            "finish_camera_frames", "preview_media"}));
    for (const auto& [name, payload] : valid_payloads()) EXPECT_TRUE(names.count(name)) << name;
}

// The commands whose bodies have landed.
const std::set<std::string>& available() {
    // Commands listed here must not answer "not available yet" or fail argument reading. Any table
    // command left out is expected to answer exactly "not available yet".
    static const std::set<std::string> s = {
        "save_project", "load_project", "list_recent_projects", "save_recovery", "load_recovery",
        "clear_recovery", "get_settings", "save_settings", "diagnostics_log_path", "load_cursor_data",
        "ocr_available", "audio_peaks", "detect_silence", "generate_captions", "detect_sensitive_regions",
        "check_permissions", "request_permissions", "ffmpeg_status", "list_capture_targets", "get_display_bounds",
        "system_audio_available", "start_recording", "stop_recording", "cancel_recording", "pause_recording",
        "resume_recording", "get_recording_state",
        "list_recording_assets", "delete_recording_asset", "append_camera_file", "copy_file_to_clipboard",
        "reveal_in_folder", "media_server_info", "list_background_presets", "list_custom_backgrounds",
        "import_background_image", "remove_custom_background", "export_video", "cancel_export",
        "fullscreen_window_on_display", "append_camera_frame", "finish_camera_frames", "discard_camera_frames",
        "file_exists", "preview_media",
    };
    return s;
}

// What some landed bodies answer to the valid payloads on an empty data
// folder (the start of the answer's text).
const std::map<std::string, Answer>& landed_answers() {
    // Only the ok flag and the start of the text are compared, so entries such as "the recording "
    // or the first background preset pin just a prefix of the real answer.
    static const std::map<std::string, Answer> m = {
        {"list_recording_assets", Answer::json_text("[]")},
        {"delete_recording_asset",
         Answer::reject("recordings folder does not exist: No such file or directory (os error 2)")},
        {"append_camera_file", Answer::reject("expected a raw body")},
        {"append_camera_frame", Answer::reject("expected a raw body")},
        {"finish_camera_frames", Answer::reject("No such file or directory (os error 2)")},
        {"discard_camera_frames", Answer::null()},
        {"copy_file_to_clipboard", Answer::reject("file not found")},
        {"reveal_in_folder", Answer::reject("No such file or directory (os error 2)")},
        {"file_exists", Answer::json_text("false")},
        {"media_server_info", Answer::null()},
        {"preview_media", Answer::reject("the recording ")},
        // The headless shell has no windows: nothing is touched.
        {"fullscreen_window_on_display", Answer::null()},
        {"list_background_presets", Answer::json_text(R"([{"id":"aurora","name":"Aurora","path":")")},
        {"list_custom_backgrounds", Answer::json_text("[]")},
        {"import_background_image",
         Answer::reject("reading image /velquin-test-nowhere/b.png: No such file or directory (os error 2)")},
        {"remove_custom_background",
         Answer::reject("backgrounds folder does not exist: No such file or directory (os error 2)")},
    };
    return m;
}

// A valid payload reaches the body of every command: the landed ones answer
// from their body (whatever it finds on disk), the others "not available
// yet" after their arguments were read. Paths point into a temporary folder,
// and so do HOME and the data folder.
TEST(CommandTable, EveryCommandReadsAValidPayloadAndAnswersOnce) {
    test::ScopedHome home("payloads");
    Harness h;
    for (const auto& [name, payload] : valid_payloads()) {
        std::string p = payload;
        const std::string into = home.root().string() + "/";
        // Each "/tmp/" (5 characters) becomes the home root plus "/". The next search starts after
        // the inserted text, so a root that itself lies under /tmp is not rewritten again. For a
        // root "/tmp/h", "/tmp/o.mp4" becomes "/tmp/h/o.mp4", and the search resumes after
        // "/tmp/h/".
        for (size_t at = p.find("/tmp/"); at != std::string::npos; at = p.find("/tmp/", at + into.size())) {
            p.replace(at, 5, into);
        }
        Answer a = h.call(name, p);
        // Each command falls into exactly one of three checks: a known answer, a landed body with
        // any answer, or a body still to come.
        if (auto landed = landed_answers().find(name); landed != landed_answers().end()) {
            EXPECT_EQ(a.ok, landed->second.ok) << name;
            EXPECT_TRUE(a.text.starts_with(landed->second.text)) << name << ": " << a.text;
        } else if (available().count(name)) {
            // A landed body may fail on what it finds on disk, but never in argument reading,
            // since the payload is valid.
            EXPECT_NE(a.text, "not available yet") << name;
            EXPECT_FALSE(a.text.starts_with("invalid args")) << name << ": " << a.text;
        } else {
            EXPECT_FALSE(a.ok) << name;
            EXPECT_EQ(a.text, "not available yet") << name;
        }
    }
    for (const auto& name : available()) EXPECT_TRUE(valid_payloads().count(name)) << name;
    // The export started above (of a recording that does not exist) reports
    // on its own thread; it must be over before the shell goes away.
    while (h.app.state.export_running->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Lookup is exact: case, surrounding spaces, a prefix, the empty name and a plural all miss.
TEST(Dispatcher, UnknownNamesAreLeftToTheShell) {
    Harness h;
    for (std::string name : {"Start_recording", "start_recording ", " start_recording", "start", "", "START_RECORDING",
                             "start_recordings"}) {
        AnswerBox box;
        commands::Call call{name, test::json_request("{}"), box.reply()};
        // An unknown name makes dispatch return false without consuming the call or answering it.
        // The call keeps its name and reply, so the shell can answer it itself.
        EXPECT_FALSE(commands::dispatch(commands::command_table(), h.app, std::move(call))) << name;
        EXPECT_EQ(call.name, name) << "an unhandled call stays whole";
        EXPECT_EQ(box.count(), 0u);
        // Through the shell the same name gets the shell's own "Command … not found" rejection.
        Answer a = h.call(name, "{}");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, "Command " + name + " not found");
    }
}

// One argument-reading case; ok stays false except in the few cases that expect success.
struct ArgCase {
    const char* command;
    const char* payload;  // JSON text; nullptr: a raw byte body
    const char* answer;
    bool ok = false;
};

// Errors read "invalid args `key` for command `name`: reason", naming the first key that fails in
// declared order. For get_display_bounds with {"id":-1}, `kind` is reported although id is also
// bad. Non-object payloads such as "[]" or "\"path\"" read as missing keys. Unknown extra keys are
// ignored: detect_sensitive_regions with "extra" reaches its body.
TEST(Dispatcher, ReadsArgumentsInDeclaredOrderWithTheReadersTexts) {
    // What get_settings answers when the data folder holds no saved settings.
    static constexpr const char* kDefaultSettings =
        R"({"defaultFps":30,"defaultQuality":"medium","countdownSecs":3,"hotkeysEnabled":true,)"
        R"("captureCursor":false,"onboardingDone":false,"diagnostics":false})";
    test::TempDir tmp("args");
    // The data folder points into the temporary folder, so get_settings finds nothing saved and
    // answers the defaults above.
    test::ScopedEnv xdg("XDG_DATA_HOME", (tmp.path() / "data").string());
    // Out-of-range numbers (-1, 4294967296) are an "invalid value", while 1.5 or "7" for a u32 are
    // an "invalid type". kind accepts a variant name as a string or a one-key map, so
    // {"window":null} passes and the body answers null.
    const ArgCase cases[] = {
        {"load_project", R"({"path":null})",
         "invalid args `path` for command `load_project`: invalid type: null, expected a string"},
        {"load_project", R"({"Path":"/x"})",
         "invalid args `path` for command `load_project`: command load_project missing required key path"},
        {"load_project", R"({"path":["/x"]})",
         "invalid args `path` for command `load_project`: invalid type: sequence, expected a string"},
        {"load_project", R"({"path":{"a":1}})",
         "invalid args `path` for command `load_project`: invalid type: map, expected a string"},
        {"get_display_bounds", R"({"kind":"display","id":-1})",
         "invalid args `id` for command `get_display_bounds`: invalid value: integer `-1`, expected u32"},
        {"get_display_bounds", R"({"kind":"display","id":1.5})",
         "invalid args `id` for command `get_display_bounds`: invalid type: floating point `1.5`, expected u32"},
        {"get_display_bounds", R"({"kind":"screen","id":1})",
         "invalid args `kind` for command `get_display_bounds`: unknown variant `screen`, expected `display` or "
         "`window`"},
        {"get_display_bounds", R"({"kind":"display","id":4294967296})",
         "invalid args `id` for command `get_display_bounds`: invalid value: integer `4294967296`, expected u32"},
        {"get_display_bounds", R"({"kind":"display","id":"7"})",
         "invalid args `id` for command `get_display_bounds`: invalid type: string \"7\", expected u32"},
        {"get_display_bounds", R"({"kind":1,"id":1})",
         "invalid args `kind` for command `get_display_bounds`: invalid type: integer `1`, expected string or map"},
        {"get_display_bounds", R"({"kind":"screen"})",
         "invalid args `kind` for command `get_display_bounds`: unknown variant `screen`, expected `display` or "
         "`window`"},
        {"get_display_bounds", R"({"id":-1})",
         "invalid args `kind` for command `get_display_bounds`: command get_display_bounds missing required key "
         "kind"},
        {"get_display_bounds", R"({"kind":{"window":null},"id":2})", "null", true},
        {"save_project", "{}",
         "invalid args `path` for command `save_project`: command save_project missing required key path"},
        {"save_project", R"({"path":"/x"})",
         "invalid args `project` for command `save_project`: command save_project missing required key project"},
        {"save_project", R"({"path":"/x","project":null})",
         "invalid args `project` for command `save_project`: invalid type: null, expected struct Project"},
        {"save_project", R"({"path":"/x","project":[]})",
         "invalid args `project` for command `save_project`: invalid length 0, expected struct Project with 21 "
         "elements"},
        {"save_project", "[]",
         "invalid args `path` for command `save_project`: command save_project missing required key path"},
        {"save_project", R"("path")",
         "invalid args `path` for command `save_project`: command save_project missing required key path"},
        {"export_video", R"({"request":5})",
         "invalid args `request` for command `export_video`: invalid type: integer `5`, expected struct "
         "ExportRequest"},
        {"save_settings", R"({"newSettings":true})",
         "invalid args `newSettings` for command `save_settings`: invalid type: boolean `true`, expected struct "
         "AppSettings"},
        {"start_recording", R"({"options":"x"})",
         "invalid args `options` for command `start_recording`: invalid type: string \"x\", expected struct "
         "StartRecordingOptions"},
        {"audio_peaks", R"({"path":"/a.mp4"})",
         "invalid args `buckets` for command `audio_peaks`: command audio_peaks missing required key buckets"},
        {"detect_silence", R"({"path":"/a","thresholdDb":-40,"minSilenceMs":-1})",
         "invalid args `minSilenceMs` for command `detect_silence`: invalid value: integer `-1`, expected u64"},
        {"detect_silence", R"({"path":"/a","thresholdDb":-40,"minSilenceMs":1.0})",
         "invalid args `minSilenceMs` for command `detect_silence`: invalid type: floating point `1.0`, expected "
         "u64"},
        {"detect_silence", R"({"path":"/a","thresholdDb":"-40","minSilenceMs":1})",
         "invalid args `thresholdDb` for command `detect_silence`: invalid type: string \"-40\", expected f64"},
        {"detect_sensitive_regions", R"({"videoPath":"/a","durationMs":1,"extra":[1,2]})",
         "recording file not found"},
        {"detect_sensitive_regions", R"({"videoPath":"/a","durationMs":true})",
         "invalid args `durationMs` for command `detect_sensitive_regions`: invalid type: boolean `true`, "
         "expected u64"},
        {"fullscreen_window_on_display", R"({"label":"main","y":2})",
         "invalid args `x` for command `fullscreen_window_on_display`: command fullscreen_window_on_display missing "
         "required key x"},
        {"load_project", nullptr,
         "invalid args `path` for command `load_project`: command load_project expected a value for key path but "
         "the IPC call used a bytes payload"},
        {"audio_peaks", nullptr,
         "invalid args `path` for command `audio_peaks`: command audio_peaks expected a value for key path but the "
         "IPC call used a bytes payload"},
        // Commands without JSON arguments answer whatever the payload.
        {"get_settings", nullptr, kDefaultSettings, true},
        {"get_settings", "[1,2]", kDefaultSettings, true},
        {"stop_recording", "null", "no recording in progress"},
        // The camera upload's body decides about a JSON payload, not the argument rules.
        {"append_camera_file", R"({"path":"x"})", "expected a raw body"},
        {"append_camera_frame", R"({"path":"x"})", "expected a raw body"},
        {"finish_camera_frames", R"({"dir":"/a","durationMs":-5})",
         "invalid args `durationMs` for command `finish_camera_frames`: invalid value: integer `-5`, expected u64"},
        {"finish_camera_frames", nullptr,
         "invalid args `dir` for command `finish_camera_frames`: command finish_camera_frames expected a value for "
         "key dir but the IPC call used a bytes payload"},
    };
    Harness h;
    for (const auto& c : cases) {
        // The raw body's bytes are arbitrary. Commands with JSON keys refuse any bytes payload,
        // while commands without arguments ignore it.
        auto request = c.payload ? test::json_request(c.payload) : test::bytes_request("\x01\x02raw");
        Answer a = h.call(c.command, std::move(request));
        EXPECT_EQ(a.ok, c.ok) << c.command;
        // The full text is compared, so any change in a reader's wording breaks these cases.
        EXPECT_EQ(a.text, c.answer) << c.command << " " << (c.payload ? c.payload : "<bytes>");
    }
}

// A table of test commands that run through the same machinery.
struct Probe {
    // Counts entries into the sync_echo and async_echo bodies, so tests can show that an argument
    // failure never ran the body. It is atomic because async bodies run on other threads.
    std::atomic<int> body_runs{0};
    // Set by async_release to end async_wait's polling loop on the blocking pool.
    std::atomic<bool> release{false};
};

Probe& probe() {
    static Probe p;
    return p;
}

const commands::CommandTable& test_table() {
    using namespace commands;
    // Built once by an immediately invoked lambda; the template arguments give the types read, and
    // the key list names them in the same order.
    static const CommandTable table = [] {
        CommandTable t;
        t.push_back(sync_command<std::string>("sync_echo", {"text"}, [](App&, std::string text) -> Answer {
            probe().body_runs++;
            return Answer::value(text);
        }));
        t.push_back(sync_command<>("sync_throws", {}, [](App&) -> Answer {
            // The message spans two lines. The answer must flatten it to one line, while the
            // diagnostics log keeps both.
            throw std::runtime_error("bad state\nsecond line");
        }));
        // A thrown value that is not a std::exception has no message and is answered as "unknown
        // exception".
        t.push_back(sync_command<>("sync_throws_int", {}, [](App&) -> Answer { throw 42; }));
        // Same keys and types as audio_peaks (a string and a u32); the answer joins them, so "p"
        // and 7 give "p:7".
        t.push_back(async_command<std::string, uint32_t>(
            "async_echo", {"path", "buckets"}, [](App&, std::string path, uint32_t n) -> async::Task<Answer> {
                probe().body_runs++;
                auto work = [path, n] { return path + ":" + std::to_string(n); };
                auto joined = co_await async::blocking(work);
                co_return Answer::value(joined);
            }));
        t.push_back(async_command<>("async_throws_early", {}, [](App&) -> async::Task<Answer> {
            // The throw happens before the first suspension; the co_return below is never reached
            // but makes the lambda a coroutine.
            throw std::logic_error("before any await");
            co_return Answer::null();
        }));
        t.push_back(async_command<>("async_blocking_throws", {}, [](App&) -> async::Task<Answer> {
            // The exception is raised inside the blocking work and must surface at the co_await to
            // reach the answer.
            auto work = [] { throw std::runtime_error("blocking work failed"); };
            co_await async::blocking(work);
            co_return Answer::null();
        }));
        // Waits on the blocking pool until "async_release" runs.
        t.push_back(async_command<>("async_wait", {}, [](App&) -> async::Task<Answer> {
            auto work = [] {
                // The 10 s deadline keeps a pool thread from waiting forever if async_release is
                // never sent.
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!probe().release.load() && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            };
            co_await async::blocking(work);
            co_return Answer::value(std::string("waited"));
        }));
        t.push_back(async_command<>("async_release", {}, [](App&) -> async::Task<Answer> {
            // async_wait's loop sees the flag on its next 5 ms poll.
            probe().release = true;
            co_return Answer::value(std::string("released"));
        }));
        return t;
    }();
    return table;
}

// dispatch must accept the call, since every name used here is in test_table. The box is copied to
// box_out before waiting, and callers later read count() and thread() from that copy.
Answer call_test(App& app, const std::string& name, const std::string& payload, AnswerBox* box_out = nullptr) {
    AnswerBox box;
    EXPECT_TRUE(commands::dispatch(test_table(), app, commands::Call{name, test::json_request(payload), box.reply()}));
    if (box_out) *box_out = box;
    auto a = box.wait();
    EXPECT_TRUE(a.has_value()) << name;
    return a.value_or(Answer::reject("<no answer>"));
}

TEST(Dispatcher, AnswersValuesAsCompactJson) {
    Harness h;
    Answer a = call_test(h.app, "sync_echo", R"({"text":"a\"b"})");
    EXPECT_TRUE(a.ok);
    // Results are written as compact JSON, so a quote inside the string is escaped: a"b becomes
    // "a\"b".
    EXPECT_EQ(a.text, R"("a\"b")");
    a = call_test(h.app, "async_echo", R"({"path":"p","buckets":7})");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, R"("p:7")");

    // A body's result: the value, null for nothing, or the error chain as one line.
    EXPECT_EQ(Answer::from(Result<uint32_t>(3u)).text, "3");
    // An empty Status answers ok with null.
    a = Answer::from(Status{});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "null");
    // The context goes first and is joined to the OS message by ": ", giving "reading project file
    // …: No such file or directory (os error 2)".
    a = Answer::from(Result<uint32_t>(Error::os(2).context("reading project file /x.screenproj")));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "reading project file /x.screenproj: No such file or directory (os error 2)");
}

// The editor asks whether a project's recording is still there: only an
// existing regular file (or a link to one) counts.
TEST(Dispatcher, FileExistsAnswersForRegularFilesOnly) {
    test::TempDir tmp("exists");
    const auto dir = tmp.path();
    { std::ofstream(dir / "recording.mp4") << "x"; }
    std::filesystem::create_directories(dir / "folder.mp4");
    std::filesystem::create_symlink(dir / "recording.mp4", dir / "link.mp4");
    // gone.mp4 is never created, so this link dangles.
    std::filesystem::create_symlink(dir / "gone.mp4", dir / "dangling.mp4");
    Harness h;
    // [file name inside the folder, answer]
    const std::pair<std::string, const char*> cases[] = {
        {"recording.mp4", "true"}, {"link.mp4", "true"}, {"missing.mp4", "false"},
        {"folder.mp4", "false"},   {"dangling.mp4", "false"},
    };
    for (const auto& [name, answer] : cases) {
        Answer a = h.call("file_exists", R"({"path":")" + (dir / name).string() + R"("})");
        EXPECT_TRUE(a.ok) << name;
        EXPECT_EQ(a.text, answer) << name;
    }
    // An empty path answers "false".
    Answer empty = h.call("file_exists", R"({"path":""})");
    EXPECT_EQ(empty.text, "false");
}

TEST(Dispatcher, AThrowingBodyAnswersOneLineAndLaterCallsGoOn) {
    Harness h;
    struct Case {
        const char* command;
        const char* answer;
    } cases[] = {
        {"sync_throws", "command sync_throws failed unexpectedly: bad state second line"},
        {"sync_throws_int", "command sync_throws_int failed unexpectedly: unknown exception"},
        {"async_throws_early", "command async_throws_early failed unexpectedly: before any await"},
        {"async_blocking_throws", "command async_blocking_throws failed unexpectedly: blocking work failed"},
    };
    for (const auto& c : cases) {
        AnswerBox box;
        Answer a = call_test(h.app, c.command, "{}", &box);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, c.answer);
        // The newline in "bad state\nsecond line" becomes a space in the answer.
        EXPECT_EQ(a.text.find('\n'), std::string::npos);
        // The pause gives a second, unwanted answer time to arrive before the count is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(box.count(), 1u) << "answered exactly once";
        // After each throw both a sync and an async command still answer, so a failing body leaves
        // the dispatcher and the blocking pool usable.
        Answer next = call_test(h.app, "sync_echo", R"({"text":"still here"})");
        EXPECT_EQ(next.text, R"("still here")");
        next = call_test(h.app, "async_echo", R"({"path":"p","buckets":1})");
        EXPECT_EQ(next.text, R"("p:1")");
    }
}

TEST(Dispatcher, AsyncArgumentFailuresAreAnsweredFromTheTaskWithoutRunningTheBody) {
    Harness h;
    int before = probe().body_runs.load();
    AnswerBox box;
    Answer a = call_test(h.app, "async_echo", R"({"path":"p"})", &box);
    EXPECT_EQ(a.text, "invalid args `buckets` for command `async_echo`: command async_echo missing required key "
                      "buckets");
    // The missing-key answer comes from the task's thread, not the caller's, even though the body
    // never runs.
    EXPECT_NE(box.thread(), std::this_thread::get_id());
    EXPECT_EQ(probe().body_runs.load(), before);

    a = call_test(h.app, "sync_echo", R"({"text":1})", &box);
    EXPECT_EQ(a.text, "invalid args `text` for command `sync_echo`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(box.thread(), std::this_thread::get_id()) << "a synchronous command answers on the caller's thread";
    EXPECT_EQ(probe().body_runs.load(), before);
}

TEST(Dispatcher, AsyncCallsReturnAtOnceAndAnswerInTheOrderTheirWorkEnds) {
    Harness h;
    // probe() is shared, and an earlier run may have left release set, which would end async_wait
    // at once.
    probe().release = false;
    std::vector<std::string> order;
    std::mutex m;
    // record is called from the task's thread, so the vector is guarded by m.
    auto record = [&](commands::Answer a) {
        std::lock_guard lock(m);
        order.push_back(a.text);
    };
    // async_wait blocks on the pool until release is set, so dispatch must have returned with
    // nothing recorded yet.
    ASSERT_TRUE(commands::dispatch(test_table(), h.app,
                                   commands::Call{"async_wait", test::json_request("{}"), commands::Reply(record)}));
    {
        std::lock_guard lock(m);
        EXPECT_TRUE(order.empty()) << "the dispatcher returned before the work ended";
    }
    AnswerBox released;
    // async_release has no blocking work, so it answers while async_wait is still waiting.
    ASSERT_TRUE(commands::dispatch(test_table(), h.app,
                                   commands::Call{"async_release", test::json_request("{}"), released.reply()}));
    ASSERT_TRUE(released.wait().has_value());
    // async_wait answers on its next poll after the release; the loop allows up to 10 s for that.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard lock(m);
            if (!order.empty()) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Exactly one answer reached record, the waiting task's own.
    EXPECT_EQ(order, std::vector<std::string>{R"("waited")"});
}

// With diagnostics on in a temporary folder, a throwing body is written both to the log and to
// stderr. Both keep the message's line break, unlike the one-line answer.
TEST(Dispatcher, ARecordPanicReachesTheDiagnosticsLog) {
    diagnostics::init();
    test::TempDir tmp("panic-log");
    const auto& dir = tmp.path();
    diagnostics::set_enabled(dir.string(), true);
    Harness h;
    testing::internal::CaptureStderr();
    call_test(h.app, "sync_throws", "{}");
    std::string err = testing::internal::GetCapturedStderr();
    diagnostics::set_enabled(dir.string(), false);
    std::string log = test::fs_read(dir / "diagnostics.log");
    EXPECT_NE(log.find("[PANIC] panicked at command sync_throws:\nbad state\nsecond line\n"), std::string::npos)
        << log;
    EXPECT_NE(err.find("panicked at command sync_throws:\nbad state"), std::string::npos) << err;
}

}  // namespace
}  // namespace velquin
