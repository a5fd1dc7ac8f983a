// The persistence commands through the dispatcher, over the headless shell
// with the application data folder in a temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <map>

#include "base/fs_util.hpp"
#include "commands/hotkeys.hpp"
#include "base/diagnostics.hpp"
#include "json/codec.hpp"
#include "persistence/project.hpp"
#include "persistence/recents.hpp"
#include "cli/frame_file.hpp"
#include "persistence/settings.hpp"
#include "types/recent_project.hpp"
#include "support.hpp"

namespace velquin {
namespace {

using commands::Answer;
using test::CommandHarness;
using test::names_in;
using test::project_json;
using test::quoted;
using test::ScopedEnv;
using test::TempDir;
using test::write_text;
namespace fs = std::filesystem;

// The answer of get_settings when no settings file can be read.
const std::string kDefaultsJson =
    R"({"defaultFps":30,"defaultQuality":"medium","countdownSecs":3,"hotkeysEnabled":true,"captureCursor":false,"onboardingDone":false,"diagnostics":false})";

// A full settings record in which every key except the two switches differs from the defaults; the
// switches are the ones the settings tests turn on and off.
std::string settings_json(bool hotkeys, bool diagnostics) {
    return std::string(R"({"defaultFps":60,"defaultQuality":"high","countdownSecs":5,"hotkeysEnabled":)") +
           (hotkeys ? "true" : "false") + R"(,"captureCursor":true,"onboardingDone":true,"diagnostics":)" +
           (diagnostics ? "true" : "false") + "}";
}

// A data folder in a temporary folder for the test's lifetime.
struct DataFolder {
    // Members are built in declaration order: the temp folder first, then XDG_DATA_HOME pointed
    // inside it. Destruction runs backwards, so the variable is restored before the folder goes.
    TempDir tmp;
    ScopedEnv xdg;
    fs::path dir;
    // `dir` is only a path and is never created here, which lets tests check whether a command
    // created it.
    explicit DataFolder(const std::string& name)
        : tmp(name), xdg("XDG_DATA_HOME", (tmp.path() / "xdg").string()), dir(tmp.path() / "xdg" / "com.ostrel.velquin") {}
};

TEST(ProjectCommands, SaveAndLoadGoThroughTheRecentList) {
    DataFolder data("cmd-projects");
    CommandHarness h;
    const auto video = data.tmp.path() / "recording.mp4";
    write_text(video, "v");
    // Folders a and b do not exist yet, yet the save below is expected to succeed.
    const auto file = data.tmp.path() / "a" / "b" / "D.screenproj";
    // save_project answers the JSON text null on success.
    Answer a = h.call("save_project", R"({"path":)" + quoted(file) + R"(,"project":)" +
                                          project_json(video.string(), "", "1", "first") + "}");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "null");
    a = h.call("list_recent_projects", "{}");
    ASSERT_TRUE(a.ok);
    // The recent list records the saved path and the project's own name.
    auto recents = json::read_text<std::vector<RecentProject>>(a.text);
    ASSERT_TRUE(recents);
    ASSERT_EQ(recents->size(), 1u);
    EXPECT_EQ((*recents)[0].path, file.string());
    EXPECT_EQ((*recents)[0].name, "first");

    // The name stored in the file goes to the list when it is opened.
    auto other = data.tmp.path() / "other.screenproj";
    // A version 0 file with a film block; only loading adds it to the list.
    write_text(other, project_json(video.string(), R"(,"film":{"enabled":false,"preset":"noir","intensity":0.7})",
                                   "0", "opened"));
    a = h.call("load_project", R"({"path":)" + quoted(other) + "}");
    ASSERT_TRUE(a.ok) << a.text;
    // The answer is the project as loaded: version 2, and film intensity 0.0 even though the file
    // held 0.7. It is exactly the compact encoding, with all 21 keys.
    auto loaded = json::read_text<Project>(a.text);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->version, 2u);
    EXPECT_EQ(loaded->film.intensity, 0.0);
    EXPECT_EQ(a.text, json::to_compact(*loaded)) << "compact, all 21 keys";
    // The project opened last heads the list.
    recents = json::read_text<std::vector<RecentProject>>(h.call("list_recent_projects", "{}").text);
    ASSERT_EQ(recents->size(), 2u);
    EXPECT_EQ((*recents)[0].name, "opened");

    // Failures leave the list alone.
    std::string list_before = test::fs_read(data.dir / "recent-projects.json");
    write_text(other, project_json(video.string(), "", "3"));
    a = h.call("load_project", R"({"path":)" + quoted(other) + "}");
    EXPECT_EQ(a.text, "project version 3 is newer than this app supports");
    a = h.call("save_project", R"({"path":)" + quoted(data.tmp.path() / "new.screenproj") + R"(,"project":)" +
                                   project_json(video.string(), "", "3") + "}");
    EXPECT_EQ(a.text, "unsupported project version 3");
    EXPECT_FALSE(fs::exists(data.tmp.path() / "new.screenproj"));
    // A relative path is refused before anything is written.
    a = h.call("save_project", R"({"path":"rel.screenproj","project":)" + project_json(video.string()) + "}");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "project path is not absolute: rel.screenproj");
    EXPECT_EQ(test::fs_read(data.dir / "recent-projects.json"), list_before);
}

TEST(ProjectCommands, ASaveSucceedsWhenTheRecentListCannotBeWritten) {
    TempDir tmp("cmd-no-recents");
    // A regular file stands where the xdg folder should be, so no data folder can be created
    // beneath it.
    write_text(tmp.path() / "xdg", "a file where the data folder's parent should be");
    ScopedEnv xdg("XDG_DATA_HOME", (tmp.path() / "xdg").string());
    CommandHarness h;
    Answer a = h.call("save_project", R"({"path":)" + quoted(tmp.path() / "p.screenproj") + R"(,"project":)" +
                                          project_json("/v.mp4") + "}");
    // The project is saved and the failure to write the list is not reported. The list then reads
    // as empty.
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_TRUE(fs::exists(tmp.path() / "p.screenproj"));
    EXPECT_EQ(h.call("list_recent_projects", "{}").text, "[]");
}

// One limit on both sides: a project larger than a project file may be (the
// most the reader reads back) is refused when it is saved, with its own text,
// and never written; a recovery copy too large to read says so instead of
// coming back as no copy at all.
TEST(ProjectCommands, AProjectTooLargeToReadBackIsNeverWritten) {
    DataFolder data("cmd-too-large");
    CommandHarness h;
    // Resets the process-wide LAST_RECOVERY_HASH so this test does not start from a value left by
    // another test in the same binary.
    project::LAST_RECOVERY_HASH = 0;
    const auto video = data.tmp.path() / "recording.mp4";
    write_text(video, "v");
    const auto file = data.tmp.path() / "big.screenproj";
    const auto copy = data.dir / "recovery.screenproj";

    // The name alone is kMaxProjectFileBytes long, so the encoded project is over the limit
    // whatever else it holds.
    const std::string too_big = project_json(video.string(), "", "2", std::string(kMaxProjectFileBytes, 'x'));
    Answer a = h.call("save_project", R"({"path":)" + quoted(file) + R"(,"project":)" + too_big + "}");
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.text.starts_with("the project is too large to save (")) << a.text.substr(0, 200);
    EXPECT_FALSE(fs::exists(file));
    // save_recovery applies the same limit with the same text and writes no copy.
    a = h.call("save_recovery", R"({"project":)" + too_big + "}");
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.text.starts_with("the project is too large to save (")) << a.text.substr(0, 200);
    EXPECT_FALSE(fs::exists(copy));

    // Just below the limit the file is written and read back whole.
    const std::string name(kMaxProjectFileBytes - 4096, 'y');
    a = h.call("save_project", R"({"path":)" + quoted(file) + R"(,"project":)" +
                                   project_json(video.string(), "", "2", name) + "}");
    ASSERT_TRUE(a.ok) << a.text.substr(0, 200);
    a = h.call("load_project", R"({"path":)" + quoted(file) + "}");
    ASSERT_TRUE(a.ok) << a.text.substr(0, 200);
    auto loaded = json::read_text<Project>(a.text);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name.size(), name.size());

    // A copy larger than any project file (left by something else).
    write_text(copy, project_json(video.string(), "", "2", std::string(kMaxProjectFileBytes, 'z')));
    a = h.call("load_recovery", "{}");
    EXPECT_FALSE(a.ok) << a.text.substr(0, 200);
    // The answer names the copy's path and the size problem, instead of the null that means there
    // is no copy.
    EXPECT_TRUE(a.text.starts_with("reading the recovery copy " + copy.string() + ": file too large (")) << a.text;
    EXPECT_TRUE(fs::exists(copy)) << "the unsaved work stays on disk";
}

TEST(ProjectCommands, RecoveryRoundTrip) {
    DataFolder data("cmd-recovery");
    CommandHarness h;
    project::LAST_RECOVERY_HASH = 0;
    const auto video = data.tmp.path() / "recording.mp4";
    write_text(video, "v");
    const std::string project = project_json(video.string(), "", "1");
    // With no copy, load_recovery answers null and clear_recovery still succeeds.
    EXPECT_EQ(h.call("load_recovery", "{}").text, "null");
    EXPECT_EQ(h.call("clear_recovery", "{}").text, "null");
    ASSERT_EQ(h.call("save_recovery", R"({"project":)" + project + "}").text, "null");
    Answer a = h.call("load_recovery", "{}");
    ASSERT_TRUE(a.ok);
    auto p = json::read_text<Project>(a.text);
    ASSERT_TRUE(p) << a.text;
    EXPECT_EQ(p->version, 2u);
    // The copy's bytes on disk equal the answer, which is the compact form of the migrated
    // project.
    EXPECT_EQ(test::fs_read(data.dir / "recovery.screenproj"), a.text) << "the copy is the compact form";
    EXPECT_EQ(h.call("clear_recovery", "{}").text, "null");
    EXPECT_FALSE(fs::exists(data.dir / "recovery.screenproj"));
    // save_recovery checks the project version just as save_project does.
    EXPECT_EQ(h.call("save_recovery", R"({"project":)" + project_json(video.string(), "", "7") + "}").text,
              "unsupported project version 7");
}

TEST(ProjectCommands, WithoutADataFolder) {
    TempDir tmp("cmd-homeless");
    // With this shell the commands have no data folder, as the cases below show.
    test::HomelessShell shell;
    commands::App app(shell);
    auto call = [&](const std::string& name, const std::string& args) {
        test::AnswerBox box;
        commands::dispatch(commands::command_table(), app, commands::Call{name, test::json_request(args), box.reply()});
        return box.wait().value_or(Answer::reject("<none>"));
    };
    const std::string project = project_json("/v.mp4");
    Answer a = call("save_project", R"({"path":)" + quoted(tmp.path() / "p.screenproj") + R"(,"project":)" + project + "}");
    EXPECT_TRUE(a.ok) << a.text;
    a = call("load_project", R"({"path":)" + quoted(tmp.path() / "p.screenproj") + "}");
    EXPECT_TRUE(a.ok) << a.text;
    // The save and load left only the project file in tmp, and no recent list.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"p.screenproj"});

    // Reads of the data folder fall back to an empty list, no copy or the default settings. Writes
    // to it fail with "unknown path".
    struct Case {
        const char* name;
        std::string args;
        bool ok;
        std::string text;
    } cases[] = {
        {"list_recent_projects", "{}", true, "[]"},
        {"save_recovery", R"({"project":)" + project + "}", false, "unknown path"},
        {"load_recovery", "{}", true, "null"},
        {"clear_recovery", "{}", true, "null"},
        {"get_settings", "{}", true, kDefaultsJson},
        {"save_settings", R"({"newSettings":)" + settings_json(false, false) + "}", false, "unknown path"},
        {"diagnostics_log_path", "{}", false, "unknown path"},
    };
    for (const auto& c : cases) {
        a = call(c.name, c.args);
        EXPECT_EQ(a.ok, c.ok) << c.name;
        EXPECT_EQ(a.text, c.text) << c.name;
    }
}

// A shell that keeps the shortcut handlers, refuses the accelerators it is
// told to, and records the events sent to the windows.
class KeyShell : public shell::HeadlessShell {
public:
    // Handlers are keyed by accelerator. `refused` lists accelerators to reject, `events` holds
    // each emit_all as "event payload", and `drops` counts unregister_all_shortcuts calls.
    std::map<std::string, std::function<void()>> handlers;
    std::vector<std::string> refused;
    std::vector<std::string> events;
    int drops = 0;

    // Counts the call and forgets every handler, so a later registration of the same accelerator
    // is not a duplicate.
    Status unregister_all_shortcuts() override {
        ++drops;
        handlers.clear();
        return {};
    }
    // A refused accelerator fails with the text the warning repeats. Registering one that is still
    // held, without an unregister between, fails the test.
    Status register_shortcut(std::string_view accelerator, std::function<void()> on_press) override {
        for (const auto& r : refused) {
            if (r == accelerator) return fail("HotKey already registered");
        }
        EXPECT_FALSE(handlers.count(std::string(accelerator))) << "registered twice: " << accelerator;
        handlers[std::string(accelerator)] = std::move(on_press);
        return {};
    }
    void emit_all(std::string_view event, std::string_view payload) override {
        events.push_back(std::string(event) + " " + std::string(payload));
    }
};

TEST(SettingsCommands, SaveWritesThenSwitchesTheLogAndTheHotKeys) {
    DataFolder data("cmd-settings");
    diagnostics::init();
    KeyShell shell;
    commands::App app(shell);
    auto call = [&](const std::string& name, const std::string& args) {
        test::AnswerBox box;
        commands::dispatch(commands::command_table(), app, commands::Call{name, test::json_request(args), box.reply()});
        return box.wait().value_or(Answer::reject("<none>"));
    };
    EXPECT_EQ(call("get_settings", "{}").text, kDefaultsJson);
    Answer a = call("diagnostics_log_path", "{}");
    // The log path is answered as a JSON string even though the data folder does not exist yet.
    EXPECT_EQ(a.text, quoted(data.dir / "diagnostics.log"));
    EXPECT_FALSE(fs::exists(data.dir));

    // Arguments that are no whole record: nothing written, nothing applied.
    std::string missing = settings_json(true, true);
    // Removes the 22 characters `"onboardingDone":true,`, leaving the record one key short.
    missing.erase(missing.find(R"("onboardingDone":true,)"), 22);
    a = call("save_settings", R"({"newSettings":)" + missing + "}");
    EXPECT_EQ(a.text, "invalid args `newSettings` for command `save_settings`: missing field `onboardingDone`");
    std::string ultra = settings_json(true, true);
    // Replaces the 6 characters `"high"` with a quality no variant matches.
    ultra.replace(ultra.find("\"high\""), 6, "\"ultra\"");
    a = call("save_settings", R"({"newSettings":)" + ultra + "}");
    EXPECT_EQ(a.text,
              "invalid args `newSettings` for command `save_settings`: unknown variant `ultra`, expected one of "
              "`high`, `medium`, `low`");
    // The rejected arguments wrote no folder and did not touch the hot keys: zero unregister
    // calls.
    EXPECT_FALSE(fs::exists(data.dir));
    EXPECT_EQ(shell.drops, 0);

    // Saved twice with both on: one marker line, each hot key registered once.
    for (int i = 0; i < 2; ++i) {
        // Each save unregisters every shortcut before registering, so drops reaches 2 and the
        // registered-twice check never fires.
        a = call("save_settings", R"({"newSettings":)" + settings_json(true, true) + "}");
        ASSERT_EQ(a.text, "null");
    }
    EXPECT_EQ(call("get_settings", "{}").text, settings_json(true, true));
    EXPECT_EQ(shell.drops, 2);
    // Pressing each of the three hot keys emits one event to the windows with a null payload.
    ASSERT_EQ(shell.handlers.size(), 3u);
    shell.handlers.at("CmdOrCtrl+Shift+P")();
    shell.handlers.at("CmdOrCtrl+Shift+R")();
    shell.handlers.at("CmdOrCtrl+Shift+X")();
    EXPECT_EQ(shell.events,
              (std::vector<std::string>{"hotkey://pause null", "hotkey://record null", "hotkey://cancel null"}));

    // Turning both switches off leaves no handlers. The log keeps the single marker line from
    // enabling, which was written only once despite two saves.
    a = call("save_settings", R"({"newSettings":)" + settings_json(false, false) + "}");
    ASSERT_EQ(a.text, "null");
    EXPECT_TRUE(shell.handlers.empty());
    std::string log = test::fs_read(data.dir / "diagnostics.log");
    EXPECT_EQ(log, "--- diagnostics enabled ---\n");
    // Only the log and the settings file are in the data folder.
    EXPECT_EQ(names_in(data.dir), (std::vector<std::string>{"diagnostics.log", "settings.json"}));
}

TEST(SettingsCommands, AHotKeyThatCannotBeRegisteredOnlyWarns) {
    diagnostics::init();
    KeyShell shell;
    shell.refused = {"CmdOrCtrl+Shift+R"};
    commands::App app(shell);
    testing::internal::CaptureStderr();
    // Applied directly, without a save. The refused key only produces the warning line on stderr,
    // and the other two still register.
    commands::apply_hotkeys(app, true);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[WARN] velquin_lib::commands \u2014 could not register hotkey CmdOrCtrl+Shift+R: HotKey already "
              "registered\n");
    EXPECT_EQ(shell.handlers.size(), 2u);
    EXPECT_TRUE(shell.handlers.count("CmdOrCtrl+Shift+P"));
    EXPECT_TRUE(shell.handlers.count("CmdOrCtrl+Shift+X"));
}

TEST(CursorDataCommand, AnswersEveryRecordWithEveryKeyOrTheReadersText) {
    TempDir tmp("cursor");
    CommandHarness h;
    const auto file = tmp.path() / "cursor.json";
    auto call = [&] { return h.call("load_cursor_data", R"({"path":)" + quoted(file) + "}"); };

    // Keys in any order, with an unknown key inside a click; the missing lists come back empty and
    // every click key is present.
    write_text(file, R"({"clicks":[{"y":0.5,"button":"left","tMs":0,"x":1,"extra":[1]}],"samples":[{"tMs":0,"x":1,"y":0}]})");
    Answer a = call();
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text,
              R"({"samples":[{"tMs":0,"x":1.0,"y":0.0}],"clicks":[{"tMs":0,"x":1.0,"y":0.5,"button":"left",)"
              R"("isDrag":false,"endTMs":null,"endX":null,"endY":null}],"keys":[],"scrolls":[],"windows":[]})");

    // Each failure answers the reader's text unchanged, with no command prefix, unlike
    // load_project.
    struct Case {
        std::string content;
        std::string text;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"samples":[]})", "missing field `clicks` at line 1 column 14"},
        {R"({"samples":[],"clicks":[]} x)", "trailing characters at line 1 column 28"},
        {R"({"samples":[],"clicks":[],"samples":[]})", "duplicate field `samples` at line 1 column 35"},
        {"{\"samples\":[],\"clicks\":[],\"x\":\"\xFF\"}", "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        write_text(file, c.content);
        a = call();
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, c.text) << c.content;
    }
    fs::remove(file);
    // A missing file gives the system's text; a directory at the path gives its own system error.
    EXPECT_EQ(call().text, "No such file or directory (os error 2)");
    fs::create_directories(file);
    EXPECT_EQ(call().text, "Is a directory (os error 21)");
}

}  // namespace
}  // namespace velquin

namespace velquin {
namespace {

// Runs `call` on a thread of its own and gives its text. A call that still
// waits after a generous bound is a reader stuck on the FIFO at `fifo`: a
// writer that opens and closes the FIFO releases it, and the text is
// "<blocked>", so such a fault fails the test instead of hanging it.
std::string unless_blocked(const fs::path& fifo, const std::function<std::string()>& call) {
    // The future from std::async waits in its destructor for the call, so this function must see
    // it ready before returning.
    auto answer = std::async(std::launch::async, call);
    if (answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return answer.get();
    while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        // A write-only, non-blocking open succeeds only while a reader has the FIFO open. Opening
        // and closing at once gives that reader end of file, so the loop repeats until the call
        // finishes.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    // The call's own answer is dropped, so a release by this loop never passes as an expected
    // text.
    return "<blocked>";
}

// A regular file of `size` bytes that takes no space on disk.
void sparse_file(const fs::path& p, uint64_t size) {
    // Creates the file empty and then extends it; the extended region holds no data blocks.
    write_text(p, "");
    fs::resize_file(p, size);
}

// Files that the user or a document names, and the files of the data folder,
// that are no regular file or far too large are refused before they are
// read, with a text that names them; a FIFO never makes a command wait.
TEST(OutsideFiles, AreRefusedWhenNoRegularFileOrTooLargeAndNeverWaitedFor) {
    DataFolder data("outside-files");
    CommandHarness h;
    const fs::path dir = data.tmp.path();
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir / "zero";
    // A link to /dev/zero, a character device that never ends. Being refused as not regular shows
    // the check follows the link.
    fs::create_symlink("/dev/zero", zero);
    const fs::path big_project = dir / "big.screenproj";
    // Each sparse file is exactly one byte over its limit.
    sparse_file(big_project, kMaxProjectFileBytes + 1);
    const fs::path big_cursor = dir / "cursor.json";
    sparse_file(big_cursor, kMaxCursorFileBytes + 1);

    const auto not_regular = [](const fs::path& p) { return "not a regular file: " + p.string(); };
    // Worked: for cap 10 this gives "file too large (11 bytes, at most 10): " followed by the
    // path, matching files of cap + 1 bytes.
    const auto too_large = [](const fs::path& p, uint64_t cap) {
        return "file too large (" + std::to_string(cap + 1) + " bytes, at most " + std::to_string(cap) +
               "): " + p.string();
    };
    // Only load_project wraps the text in "reading project file <path>: ".
    const auto project_context = [](const fs::path& p) { return "reading project file " + p.string() + ": "; };
    struct Case {
        const char* command;
        fs::path path;
        std::string text;
    } cases[] = {
        {"load_project", fifo, project_context(fifo) + not_regular(fifo)},
        {"load_project", zero, project_context(zero) + not_regular(zero)},
        {"load_project", big_project, project_context(big_project) + too_large(big_project, kMaxProjectFileBytes)},
        {"load_cursor_data", fifo, not_regular(fifo)},
        {"load_cursor_data", zero, not_regular(zero)},
        {"load_cursor_data", big_cursor, too_large(big_cursor, kMaxCursorFileBytes)},
    };
    for (const auto& c : cases) {
        const std::string text = unless_blocked(fifo, [&] {
            Answer a = h.call(c.command, R"({"path":)" + quoted(c.path) + "}");
            // A success is marked "<ok>" so it cannot equal any expected error text.
            return a.ok ? "<ok> " + a.text : a.text;
        });
        EXPECT_EQ(text, c.text) << c.command << " " << c.path;
    }

    // The frame tool reads a project file too.
    const std::string frame = unless_blocked(fifo, [&] {
        // The frame tool refuses the FIFO too, with its own prefix "reading project".
        Status r = cli::render_frame_file(fifo.string(), (dir / "none.png").string(), 0,
                                          (dir / "out.png").string(), std::nullopt, std::nullopt);
        return r ? std::string("<ok>") : err_str(r.error());
    });
    EXPECT_EQ(frame, "reading project " + fifo.string() + ": " + not_regular(fifo));

    // FIFOs in place of the settings file and the recent list read as absent.
    fs::create_directories(data.dir);
    const fs::path settings_fifo = data.dir / std::string(settings::kFileName);
    const fs::path recents_fifo = data.dir / std::string(project::kRecentsFileName);
    ASSERT_EQ(::mkfifo(settings_fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(recents_fifo.c_str(), 0600), 0);
    // Each call is watched on the FIFO it would read. A FIFO in place of the file reads as absent:
    // default settings and an empty list.
    EXPECT_EQ(unless_blocked(settings_fifo, [&] { return h.call("get_settings", "{}").text; }), kDefaultsJson);
    EXPECT_EQ(unless_blocked(recents_fifo, [&] { return h.call("list_recent_projects", "{}").text; }), "[]");
}

}  // namespace
}  // namespace velquin
