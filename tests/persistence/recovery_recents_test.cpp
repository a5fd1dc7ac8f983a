// The recovery copy (written only when it changed) and the recent-projects
// list (twelve entries, newest first, replaced whole).
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "persistence/project.hpp"
#include "persistence/recents.hpp"
#include "base/utf8.hpp"
#include "support.hpp"

namespace velquin {
namespace {

using test::age;
using test::mtime_ns;
using test::names_in;
using test::project_json;
using test::TempDir;
using test::write_text;
namespace fs = std::filesystem;

Project doc(const std::string& video, const std::string& more = "") {
    auto p = json::read_text<Project>(project_json(video, more));
    EXPECT_TRUE(p);
    return p.value_or(Project{});
}

TEST(Recovery, WritesOnlyWhenTheContentChangedOrTheFileIsGone) {
    TempDir tmp("recovery");
    const auto data = tmp.path() / "data";
    const auto copy = data / "recovery.screenproj";
    project::LAST_RECOVERY_HASH = 0;

    // The first save of a process writes even over identical bytes.
    Project p = doc("/v.mp4");
    p.version = 1;
    write_text(copy, json::to_compact(doc("/v.mp4")));
    age(copy);
    int64_t old = mtime_ns(copy);
    ASSERT_TRUE(project::save_recovery(data.string(), p));
    EXPECT_NE(mtime_ns(copy), old);
    EXPECT_EQ(test::fs_read(copy), json::to_compact(doc("/v.mp4"))) << "compact, version 2";

    // The same document again: nothing is written.
    age(copy);
    old = mtime_ns(copy);
    ASSERT_TRUE(project::save_recovery(data.string(), p));
    EXPECT_EQ(mtime_ns(copy), old);

    // One number differs: written.
    Project q = p;
    q.trim_end_ms = 4999;
    ASSERT_TRUE(project::save_recovery(data.string(), q));
    EXPECT_NE(mtime_ns(copy), old);
    EXPECT_EQ(project::load(copy.string())->trim_end_ms, 4999u);

    // Cleared (or deleted by anyone): the same document is written again.
    project::clear_recovery(data.string());
    EXPECT_FALSE(fs::exists(copy));
    ASSERT_TRUE(project::save_recovery(data.string(), q));
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(names_in(data), std::vector<std::string>{"recovery.screenproj"});

    // A newer version is refused and leaves both the copy and the hash.
    uint64_t hash = project::LAST_RECOVERY_HASH;
    Project newer = q;
    newer.version = 3;
    auto r = project::save_recovery(data.string(), newer);
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "unsupported project version 3");
    EXPECT_EQ(project::LAST_RECOVERY_HASH, hash);

    // A failed write keeps the stored hash, so the next save tries again.
    {
        test::FileSizeLimit limit(16);
        r = project::save_recovery(data.string(), p);
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "writing project temp file: File too large (os error 27)");
    EXPECT_EQ(project::LAST_RECOVERY_HASH, hash);
    EXPECT_EQ(project::load(copy.string())->trim_end_ms, 4999u) << "the previous copy is intact";
    EXPECT_EQ(names_in(data), std::vector<std::string>{"recovery.screenproj"});
    ASSERT_TRUE(project::save_recovery(data.string(), p));
    EXPECT_EQ(project::load(copy.string())->trim_end_ms, 5000u);

    // No file, nothing to clear: no error either.
    project::clear_recovery(data.string());
    project::clear_recovery(data.string());
    project::clear_recovery((tmp.path() / "nowhere").string());
}

// The reading succeeded and found no project to restore.
bool no_copy(const Result<std::optional<Project>>& loaded) { return loaded && !*loaded; }

TEST(Recovery, LoadAnswersNothingForMissingUnreadableOrOrphanedCopies) {
    TempDir tmp("recovery-load");
    const auto data = tmp.path() / "data";
    const auto copy = data / "recovery.screenproj";
    const auto video = tmp.path() / "recording.mp4";
    write_text(video, "not really a video");

    EXPECT_TRUE(no_copy(project::load_recovery(data.string())));

    write_text(copy, project_json(video.string(), R"(,"film":{"enabled":false,"preset":"noir","intensity":5})", "1"));
    auto loaded = project::load_recovery(data.string());
    ASSERT_TRUE(loaded && *loaded);
    const auto& p = *loaded;
    EXPECT_EQ(p->version, 2u);
    EXPECT_EQ(p->film.intensity, 0.0);
    EXPECT_TRUE(fs::exists(copy));

    for (std::string bad : {std::string("{\"version\":"), project_json(video.string(), "", "3")}) {
        write_text(copy, bad);
        EXPECT_TRUE(no_copy(project::load_recovery(data.string())));
        EXPECT_EQ(test::fs_read(copy), bad) << "an unreadable copy stays";
    }

    // The recording's video is gone (or is a folder): the copy is removed.
    for (const auto& v : {tmp.path() / "deleted.mp4", tmp.path()}) {
        write_text(copy, project_json(v.string()));
        EXPECT_TRUE(no_copy(project::load_recovery(data.string())));
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_TRUE(no_copy(project::load_recovery(data.string())));
    }
}

std::vector<std::string> recent_paths(const fs::path& data) {
    std::vector<std::string> out;
    for (const auto& e : project::list_recents(data.string())) out.push_back(e.path);
    return out;
}

TEST(Recents, KeepsTwelveNewestFirstWithOneEntryPerPath) {
    TempDir tmp("recents");
    const auto data = tmp.path() / "data";
    EXPECT_TRUE(project::list_recents(data.string()).empty());

    std::vector<std::string> files;
    for (int i = 0; i < 13; ++i) {
        auto f = tmp.path() / ("p" + std::to_string(i) + ".screenproj");
        write_text(f, "{}");
        files.push_back(f.string());
        ASSERT_TRUE(project::remember_recent(data.string(), f.string(), "name " + std::to_string(i)));
    }
    std::vector<std::string> want(files.rbegin(), files.rbegin() + 12);
    EXPECT_EQ(recent_paths(data), want);
    auto entries = project::list_recents(data.string());
    EXPECT_EQ(entries.front().name, "name 12");
    for (size_t i = 1; i < entries.size(); ++i) EXPECT_GE(entries[i - 1].saved_at_ms, entries[i].saved_at_ms);
    EXPECT_GT(entries.front().saved_at_ms, 1600000000000u);

    // Recording a listed file moves it to the front with the new name.
    ASSERT_TRUE(project::remember_recent(data.string(), files[5], "renamed"));
    entries = project::list_recents(data.string());
    ASSERT_EQ(entries.size(), 12u);
    EXPECT_EQ(entries.front().path, files[5]);
    EXPECT_EQ(entries.front().name, "renamed");

    // A deleted file disappears from the list, and from the file at the next recording.
    fs::remove(files[12]);
    EXPECT_EQ(project::list_recents(data.string()).size(), 11u);
    EXPECT_NE(test::fs_read(data / "recent-projects.json").find(files[12]), std::string::npos);
    ASSERT_TRUE(project::remember_recent(data.string(), files[5], "renamed"));
    EXPECT_EQ(test::fs_read(data / "recent-projects.json").find(files[12]), std::string::npos);

    // Two texts for one file are two entries.
    std::string dotted = tmp.path().string() + "/./p5.screenproj";
    ASSERT_TRUE(project::remember_recent(data.string(), dotted, "dotted"));
    EXPECT_EQ(recent_paths(data)[0], dotted);
    EXPECT_EQ(recent_paths(data)[1], files[5]);
    EXPECT_EQ(names_in(data), std::vector<std::string>{"recent-projects.json"});
}

TEST(Recents, AnyBadEntryEmptiesTheListAndTheNextRecordingReplacesIt) {
    TempDir tmp("recents-bad");
    const auto data = tmp.path() / "data";
    const auto file = tmp.path() / "p.screenproj";
    write_text(file, "{}");
    const std::string good = R"({"path":)" + test::quoted(file) + R"(,"name":"n","savedAtMs":1})";
    ASSERT_EQ(json::read_stream<std::vector<RecentProject>>("[" + good + "]")->size(), 1u);
    for (std::string text : {"[" + good + R"(,{"path":"/x","name":"n"}])",
                             "[" + good + R"(,{"path":"/x","name":"n","savedAtMs":1,"name":"m"}])",
                             "[" + good + R"(,{"path":"/x","name":"n","savedAtMs":-1}])", "[" + good + "] []",
                             "[" + good, std::string(), std::string("{}")}) {
        write_text(data / "recent-projects.json", text);
        EXPECT_TRUE(project::list_recents(data.string()).empty()) << text;
    }
    write_text(data / "recent-projects.json", "[" + good + R"(,{"path":"/x","name":"n"}])");
    ASSERT_TRUE(project::remember_recent(data.string(), file.string(), "again"));
    auto entries = project::list_recents(data.string());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "again");
    // Pretty form, no newline at the end.
    std::string stored = test::fs_read(data / "recent-projects.json");
    EXPECT_TRUE(stored.starts_with("[\n  {\n    \"path\": ")) << stored;
    EXPECT_TRUE(stored.ends_with("\n  }\n]")) << stored;
}

// What a list file holds before a recording, and what must hold after it.
struct BoundCase {
    const char* what;
    // The list's file before (empty: none), given the path of an existing project file.
    std::string (*before)(const std::string& project);
    // The name and path text recorded (an empty path: the existing project file).
    std::string name;
    std::string path;
    bool remembered;
    // Entries listed afterwards, and the files kept aside with their bytes.
    size_t listed;
    size_t kept_aside;
};

std::string entry_json(const std::string& path, const std::string& name) {
    std::string out = R"({"path":)";
    json::append_escaped(out, path);
    out += R"(,"name":)";
    json::append_escaped(out, name);
    return out + R"(,"savedAtMs":1})";
}

// A readable list of exactly the reader's limit: one entry padded by its name.
std::string list_at_limit(const std::string& project) {
    std::string head = "[" + entry_json(project, "");
    std::string list = head.substr(0, head.size() - std::string(R"(","savedAtMs":1})").size());
    const std::string tail = R"(","savedAtMs":1}])";
    list += std::string(project::kMaxRecentsFileBytes - list.size() - tail.size(), 'n') + tail;
    return list;
}

TEST(Recents, NeverWritesAListItsReaderRefusesAndKeepsAnUnreadableOneAside) {
    // A name of 4 MiB and more, with a two-byte letter where a cut by bytes would split it.
    const std::string huge_name = std::string(project::kMaxRecentNameBytes - 1, 'x') + "\xC3\xA9" + std::string(5u << 20, 'x');
    const BoundCase cases[] = {
        {"a name larger than the reader's limit", [](const std::string&) { return std::string(); }, huge_name, "", true, 1, 0},
        {"a list exactly at the limit", list_at_limit, "next", "", true, 2, 0},
        {"a list one byte over the limit",
         [](const std::string& p) { return list_at_limit(p).insert(1, " "); }, "next", "", true, 1, 1},
        {"a list that is no JSON", [](const std::string&) { return std::string("[{\"path\":"); }, "next", "", true, 1, 1},
        {"a list with an entry lacking a key",
         [](const std::string& p) { return "[" + entry_json(p, "a") + R"(,{"path":"/x","name":"n"}])"; }, "next", "", true, 1, 1},
        {"a path that alone breaks the limit",
         [](const std::string& p) { return "[" + entry_json(p, "kept") + "]"; }, "n",
         "/" + std::string(project::kMaxRecentsFileBytes, 'p'), false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp("recents-bound");
        const auto data = tmp.path() / "data";
        const auto list = data / "recent-projects.json";
        const auto file = tmp.path() / "p.screenproj";
        write_text(file, "{}");
        const auto other = tmp.path() / "q.screenproj";
        write_text(other, "{}");
        const std::string before = c.before(file.string());
        if (!before.empty()) write_text(list, before);
        // An earlier kept-aside list is never replaced by a later one.
        write_text(data / "recent-projects.json.unreadable", "earlier");

        const std::string path = c.path.empty() ? other.string() : c.path;
        Status r = project::remember_recent(data.string(), path, c.name);
        EXPECT_EQ(r.has_value(), c.remembered);

        auto entries = project::list_recents(data.string());
        EXPECT_EQ(entries.size(), c.listed);
        if (entries.size() != c.listed) continue;
        EXPECT_LE(fs::file_size(list), project::kMaxRecentsFileBytes);
        if (c.remembered) {
            EXPECT_EQ(entries[0].path, other.string());
            EXPECT_LE(entries[0].name.size(), project::kMaxRecentNameBytes);
            EXPECT_TRUE(c.name.starts_with(entries[0].name));
            EXPECT_TRUE(is_valid_utf8(entries[0].name));
        } else {
            EXPECT_EQ(test::fs_read(list), before) << "the list stays as it was";
        }
        EXPECT_EQ(test::fs_read(data / "recent-projects.json.unreadable"), "earlier");
        if (c.kept_aside) {
            EXPECT_EQ(test::fs_read(data / "recent-projects.json.unreadable-2"), before);
        }
        EXPECT_EQ(names_in(data).size(), 2 + c.kept_aside);
    }
}

TEST(Recents, AFailedWriteKeepsThePreviousList) {
    TempDir tmp("recents-fail");
    const auto data = tmp.path() / "data";
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        auto f = tmp.path() / ("p" + std::to_string(i) + ".screenproj");
        write_text(f, "{}");
        files.push_back(f.string());
        ASSERT_TRUE(project::remember_recent(data.string(), f.string(), "n"));
    }
    std::string before = test::fs_read(data / "recent-projects.json");
    Status r;
    {
        test::FileSizeLimit limit(64);
        r = project::remember_recent(data.string(), files[0], "n");
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "writing recents: File too large (os error 27)");
    EXPECT_EQ(test::fs_read(data / "recent-projects.json"), before);
    EXPECT_EQ(names_in(data), std::vector<std::string>{"recent-projects.json"});

    write_text(tmp.path() / "file", "");
    r = project::remember_recent((tmp.path() / "file").string(), files[0], "n");
    ASSERT_FALSE(r);
    EXPECT_TRUE(err_str(r.error()).starts_with("creating config directory: ")) << err_str(r.error());
}

}  // namespace
}  // namespace velquin
