// Project files: loading with migration and the version gate, the atomic
// replace, and the refusal of paths that name no absolute file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "json/codec.hpp"
#include "persistence/project.hpp"
#include "persistence/recents.hpp"
#include "persistence/settings.hpp"
#include "base/siphash.hpp"
#include "support.hpp"

namespace velquin {
namespace {

using test::FileSizeLimit;
using test::names_in;
using test::project_json;
using test::TempDir;
using test::write_text;
namespace fs = std::filesystem;

// Returns the loaded project as compact JSON on success, or the error text on failure, so a single
// string comparison can check either outcome.
std::string load_text(const fs::path& p) {
    auto r = project::load(p.string());
    return r ? json::to_compact(*r) : err_str(r.error());
}

// The migration sets the film or camera-operator intensity to zero only when `enabled` is the
// boolean false. Null, the string "false", 0 or a missing key all leave the intensity unchanged.
TEST(ProjectLoad, MigratesSwitchedOffLooksOnlyWhenEnabledIsFalse) {
    TempDir tmp("migrate");
    struct Case {
        const char* members;  // appended to the required members
        double film;
        double op;
    } cases[] = {
        {R"(,"film":{"enabled":false,"preset":"noir","intensity":0.7})", 0.0, 0.0},
        {R"(,"film":{"enabled":false,"preset":"noir","intensity":"strong"})", 0.0, 0.0},
        {R"(,"film":{"enabled":false,"preset":"noir"})", 0.0, 0.0},
        {R"(,"film":{"enabled":false,"intensity":0.7})",
         -1, 0.0},  // the film's preset is required: the migration does not make a record valid
        {R"(,"film":{"enabled":true,"preset":"noir","intensity":0.7})", 0.7, 0.0},
        {R"(,"film":{"preset":"noir","intensity":0.7})", 0.7, 0.0},
        {R"(,"film":{"enabled":null,"preset":"noir","intensity":0.7})", 0.7, 0.0},
        {R"(,"film":{"enabled":"false","preset":"noir","intensity":0.7})", 0.7, 0.0},
        {R"(,"film":{"enabled":0,"preset":"noir","intensity":0.7})", 0.7, 0.0},
        {R"(,"cameraOperator":{"enabled":false})", 0.0, 0.0},
        {R"(,"cameraOperator":{"enabled":false,"preset":"vlog","intensity":40})", 0.0, 0.0},
        {R"(,"cameraOperator":{"enabled":true,"preset":"vlog","intensity":40},"film":{"enabled":false,"preset":"noir","intensity":9})",
         0.0, 40.0},
    };
    // Each case overwrites the same file, so a case never sees an earlier case's content.
    for (const auto& c : cases) {
        write_text(tmp.path() / "p.screenproj", project_json("/v.mp4", c.members));
        auto p = project::load((tmp.path() / "p.screenproj").string());
        // A negative expected film intensity marks a case that must fail to load rather than be
        // compared.
        if (c.film < 0) {
            ASSERT_FALSE(p);
            EXPECT_EQ(err_str(p.error()), "parsing project file: missing field `preset`");
            continue;
        }
        // On failure the message shows both the case's members and the error text.
        ASSERT_TRUE(p) << c.members << ": " << err_str(p.error());
        // For a disabled film, an ill-typed intensity such as "strong" still loads as 0.0, because
        // the migration replaces the value before it is type-checked.
        EXPECT_EQ(p->film.intensity, c.film) << c.members;
        EXPECT_EQ(p->camera_operator.intensity, c.op) << c.members;
    }
    // The preset survives the migration.
    write_text(tmp.path() / "p.screenproj",
               project_json("/v.mp4", R"(,"film":{"enabled":false,"preset":"noir","intensity":0.7})"));
    // The migration zeroes only the intensity; the preset read from the file stays Noir.
    EXPECT_EQ(project::load((tmp.path() / "p.screenproj").string())->film.preset, FilmPreset::Noir);

    // Without the migration an ill-typed intensity fails; a film that is null
    // is not migrated and fails as a record.
    write_text(tmp.path() / "p.screenproj", project_json("/v.mp4", R"(,"film":{"enabled":true,"preset":"noir","intensity":"x"})"));
    // With enabled true nothing is migrated, so the string intensity reaches the type check and
    // fails.
    EXPECT_EQ(load_text(tmp.path() / "p.screenproj"),
              "parsing project file: invalid type: string \"x\", expected f64");
    write_text(tmp.path() / "p.screenproj", project_json("/v.mp4", R"(,"film":null)"));
    EXPECT_EQ(load_text(tmp.path() / "p.screenproj"),
              "parsing project file: invalid type: null, expected struct FilmEmulation");
}

TEST(ProjectLoad, VersionGateAndErrorTexts) {
    TempDir tmp("load");
    const auto dir = tmp.path();
    // Versions 0, 1 and 2 all load, and each comes back with version 2.
    for (const char* v : {"0", "1", "2"}) {
        write_text(dir / "v.screenproj", project_json("/v.mp4", "", v));
        auto p = project::load((dir / "v.screenproj").string());
        ASSERT_TRUE(p) << v;
        EXPECT_EQ(p->version, 2u) << v;
    }
    struct Case {
        std::string content;
        std::string text;
    } cases[] = {
        {project_json("/v.mp4", "", "3"), "project version 3 is newer than this app supports"},
        {project_json("/v.mp4", "", "4294967295"), "project version 4294967295 is newer than this app supports"},
        // The gate runs after the whole document was read.
        {project_json("/v.mp4", R"(,"cuts":5)", "3"),
         "parsing project file: invalid type: integer `5`, expected a sequence"},
        {"\xEF\xBB\xBF" + project_json("/v.mp4"), "parsing project file: expected value at line 1 column 1"},
        {"", "parsing project file: EOF while parsing a value at line 1 column 0"},
        {project_json("/v.mp4") + "x", "parsing project file: trailing characters at line 1 column 600"},
        {R"({"name":"x"})", "parsing project file: missing field `version`"},
        {"[2]", "parsing project file: invalid length 1, expected struct Project with 21 elements"},
        {"\"a project\"", "parsing project file: invalid type: string \"a project\", expected struct Project"},
        {"{\"version\":2,\"name\":\"\xFF\"}", "reading project file " + (dir / "bad.screenproj").string() +
                                                 ": stream did not contain valid UTF-8"},
    };
    // Every case writes to the same bad.screenproj. This matters because the UTF-8 case's expected
    // text names that exact path.
    for (const auto& c : cases) {
        write_text(dir / "bad.screenproj", c.content);
        std::string got = load_text(dir / "bad.screenproj");
        // The trailing-characters column depends on the length of project_json's output, so only
        // the prefix before the column number is compared.
        if (c.text.find("trailing characters") != std::string::npos) {
            EXPECT_TRUE(got.starts_with("parsing project file: trailing characters at line 1 column ")) << got;
        } else {
            EXPECT_EQ(got, c.text);
        }
    }
    // A read failure names the full path and appends the OS error text and number.
    EXPECT_EQ(load_text(dir / "missing.screenproj"),
              "reading project file " + (dir / "missing.screenproj").string() +
                  ": No such file or directory (os error 2)");
    // Loading a directory fails at the read step, not at parsing.
    EXPECT_EQ(load_text(dir), "reading project file " + dir.string() + ": Is a directory (os error 21)");
}

// Neither folder "a" nor "b" exists beforehand, so write_atomic must create the parent folders
// itself.
TEST(ProjectWrite, ReplacesTheTargetThroughAFlushedTemporaryFile) {
    TempDir tmp("write");
    const auto target = tmp.path() / "a" / "b" / "D.screenproj";
    ASSERT_TRUE(project::write_atomic(target.string(), "first"));
    EXPECT_EQ(test::fs_read(target), "first");
    // The second, longer write fully replaces the first text, with no leftover bytes from the
    // earlier content.
    ASSERT_TRUE(project::write_atomic(target.string(), "second, longer"));
    EXPECT_EQ(test::fs_read(target), "second, longer");
    // After two writes the folder holds only the target, so each temporary file was renamed away.
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"D.screenproj"});
    // The temporary name is the target plus ".tmp-", the process id and a dash. The link names
    // below are built from that same prefix.
    EXPECT_EQ(replace_temp_prefix(target.string()), target.string() + ".tmp-" + std::to_string(::getpid()) + "-");
}

// A link planted where a temporary file may be written (at the name without
// a random part, and at names with one) must not make a save write through
// it: every writer of a replaced file is tried.
TEST(AtomicWrite, NeverWritesThroughALinkPlantedAtATemporaryName) {
    TempDir tmp("planted");
    const fs::path dir = tmp.path() / "data";
    fs::create_directories(dir);
    const fs::path victim = tmp.path() / "victim.txt";
    write_text(victim, "keep me");
    auto doc = json::read_text<Project>(project_json("/v.mp4"));
    ASSERT_TRUE(doc);

    // `what` labels failure messages, `target` is the file the writer replaces, and `save` runs
    // that writer against the shared data folder.
    struct Writer {
        const char* what;
        std::string target;
        std::function<bool()> save;
    } writers[] = {
        {"project file", (dir / "D.screenproj").string(),
         [&] { return project::save_file((dir / "D.screenproj").string(), *doc, std::nullopt).has_value(); }},
        {"recovery copy", (dir / std::string(project::kRecoveryFileName)).string(),
         [&] { return project::save_recovery(dir.string(), *doc).has_value(); }},
        {"settings", (dir / std::string(settings::kFileName)).string(),
         [&] { return settings::save(dir.string(), AppSettings{}).has_value(); }},
        {"recent list", (dir / std::string(project::kRecentsFileName)).string(),
         [&] { return project::remember_recent(dir.string(), "/p/a.screenproj", "a").has_value(); }},
    };
    // The four writers run in turn in one folder, and each one leaves its own target file behind.
    for (const auto& w : writers) {
        const std::string prefix = w.target + ".tmp-" + std::to_string(::getpid());
        // The links sit at the bare prefix, at the prefix with a dash, and at three fixed
        // eight-character suffixes. A writer that used any of these names would reach the victim
        // file.
        const std::vector<std::string> planted = {prefix, prefix + "-", prefix + "-XXXXXX", prefix + "-AAAAAAAA",
                                                  prefix + "-00000000"};
        // Every link points at the same victim file outside the data folder.
        for (const auto& name : planted) fs::create_symlink(victim, name);
        ASSERT_TRUE(w.save()) << w.what;
        EXPECT_EQ(test::fs_read(victim), "keep me") << w.what << " wrote through a planted link";
        // The target must be a regular file, not one of the links moved into place.
        EXPECT_FALSE(fs::is_symlink(w.target)) << w.what;
        EXPECT_GT(fs::file_size(w.target), 0u) << w.what;
        // Each link must still exist after the save, then it is removed so the next writer starts
        // from a clean set.
        for (const auto& name : planted) {
            EXPECT_TRUE(fs::is_symlink(name)) << w.what << ": " << name;
            fs::remove(name);
        }
        // Writer index plus one: after the second writer (index 1), the folder must hold exactly
        // two files, one target per writer so far.
        EXPECT_EQ(names_in(dir).size(), &w - writers + 1) << w.what << ": a temporary file remains";
    }
}

TEST(ProjectWrite, FailuresLeaveTheTargetAndNoTemporaryFile) {
    TempDir tmp("write-fail");
    const auto dir = tmp.path();

    // Onto a folder: the rename fails.
    fs::create_directories(dir / "folder.screenproj" / "inside");
    // The target is a non-empty folder, so the final rename fails after the temporary file was
    // written.
    auto r = project::write_atomic((dir / "folder.screenproj").string(), "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "replacing project file: Is a directory (os error 21)");
    // The failed rename must also remove its temporary file.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"folder.screenproj"});

    // The temporary file cannot be written completely.
    write_text(dir / "p.screenproj", "old contents");
    {
        // The limit applies only inside this block. The new text is longer than four bytes, so
        // writing the temporary file fails and the target is never replaced.
        FileSizeLimit limit(4);
        r = project::write_atomic((dir / "p.screenproj").string(), "new contents that do not fit");
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "writing project temp file: File too large (os error 27)");
    EXPECT_EQ(test::fs_read(dir / "p.screenproj"), "old contents");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"folder.screenproj", "p.screenproj"}));

    // The folder cannot be created: a file stands in the way.
    write_text(dir / "plain", "");
    // "plain" is a regular file, so "plain/sub" cannot be created and the write stops before any
    // file is opened.
    r = project::write_atomic((dir / "plain" / "sub" / "p.screenproj").string(), "x");
    ASSERT_FALSE(r);
    EXPECT_TRUE(err_str(r.error()).starts_with("creating project directory: Not a directory (os error 20)"))
        << err_str(r.error());
}

// A path is refused when it is empty, relative, or ends in a slash, "." or "..". The root path "/"
// is refused as well.
TEST(ProjectSave, RefusesNewerVersionsAndPathsThatNameNoAbsoluteFile) {
    TempDir tmp("save-refuse");
    auto doc = json::read_text<Project>(project_json("/v.mp4"));
    ASSERT_TRUE(doc);
    const auto dir = tmp.path();
    struct Case {
        std::string path;
        std::string text;
    } cases[] = {
        {"", "project path is empty"},
        {"demo.screenproj", "project path is not absolute: demo.screenproj"},
        {"./demo.screenproj", "project path is not absolute: ./demo.screenproj"},
        {dir.string() + "/", "project path names no file: " + dir.string() + "/"},
        {dir.string() + "/sub/.", "project path names no file: " + dir.string() + "/sub/."},
        {dir.string() + "/sub/..", "project path names no file: " + dir.string() + "/sub/.."},
        {"/", "project path names no file: /"},
    };
    for (const auto& c : cases) {
        // The test folder is passed as the data folder, so a successful save would also write a
        // recent list there.
        auto r = project::save_file(c.path, *doc, dir.string());
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(err_str(r.error()), c.text);
        // Opening applies the same path checks and returns the same texts as saving.
        auto l = project::open_file(c.path, dir.string());
        ASSERT_FALSE(l) << c.path;
        EXPECT_EQ(err_str(l.error()), c.text);
    }
    EXPECT_TRUE(names_in(dir).empty()) << "nothing written, not even the recent list";

    // Only the version changes, so this refusal comes from the version check rather than the path.
    doc->version = 3;
    auto r = project::save_file((dir / "p.screenproj").string(), *doc, dir.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(err_str(r.error()), "unsupported project version 3");
    EXPECT_TRUE(names_in(dir).empty());
}

TEST(ProjectSave, WritesVersionTwoInThePrettyFormAndKeepsTheCallersDocument) {
    TempDir tmp("save");
    auto doc = json::read_text<Project>(project_json("/v.mp4", R"(,"film":{"enabled":false,"preset":"noir","intensity":0.7})", "1"));
    ASSERT_TRUE(doc);
    // Folder "x" does not exist yet; saving creates it.
    const auto path = tmp.path() / "x" / "D.screenproj";
    // std::nullopt means no data folder, so no recent list is written.
    ASSERT_TRUE(project::save_file(path.string(), *doc, std::nullopt));
    // The caller's document keeps version 1. Only the written copy carries version 2.
    EXPECT_EQ(doc->version, 1u);
    Project expected = *doc;
    expected.version = 2;
    // The file must match the pretty form of the caller's document with only the version raised to
    // 2.
    EXPECT_EQ(test::fs_read(path), json::to_pretty(expected));
    EXPECT_TRUE(test::fs_read(path).starts_with("{\n  \"version\": 2,\n  \"name\": \"demo\",\n"));
    // Saving does not migrate: the film keeps its intensity.
    EXPECT_EQ(project::load(path.string())->film.intensity, 0.7);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"x"}) << "no recent list without a data folder";
}

// Published SipHash-2-4 vectors (key 00..0f, messages 00, 00 01, ...) check
// the rounds; the first SipHash-1-3 vector of the same set checks the
// reduced variant that fingerprints the recovery copy.
TEST(RecoveryHash, IsSipHash13WithAZeroKeyOverLengthAndBytes) {
    // These two words are the key bytes 00 to 0f, in little-endian order.
    const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    std::string msg;
    // The message consists of the bytes 0 through 14, fifteen bytes in total.
    for (int i = 0; i < 15; ++i) msg += static_cast<char>(i);
    auto sip24 = [&](std::string_view m) {
        SipHasher24 h(k0, k1);
        h.write(m);
        return h.finish();
    };
    EXPECT_EQ(sip24(""), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(sip24(msg), 0xa129ca6149be45e5ULL);
    EXPECT_EQ(sip24(msg.substr(0, 8)), 0x93f5f5799a932462ULL);
    // SipHash-1-3 is finished here with no input written, matching its empty-message vector.
    SipHasher13 h13(k0, k1);
    EXPECT_EQ(h13.finish(), 0xabac0158050fc4dcULL);

    // Fed in chunks or whole, the result is the same.
    SipHasher24 chunked(k0, k1);
    // The chunks cover bytes 0 to 2, 3 to 11 and 12 to 14. The middle chunk crosses the eight-byte
    // block boundary, so the hasher must carry a partial block between writes.
    chunked.write(msg.substr(0, 3));
    chunked.write(msg.substr(3, 9));
    chunked.write(msg.substr(12));
    EXPECT_EQ(chunked.finish(), sip24(msg));

    std::string doc = R"({"version":2})";
    SipHasher13 expect(0, 0);
    // The length field is eight bytes. Setting only the first byte is enough because the document
    // is 13 bytes long, so the field holds 13 followed by seven zero bytes.
    std::string len(8, '\0');
    len[0] = static_cast<char>(doc.size());
    expect.write(len);
    expect.write(doc);
    // recovery_hash must hash the length field first and then the document bytes, in that order.
    EXPECT_EQ(project::recovery_hash(doc), expect.finish());
    // Documents that differ in a single character must produce different fingerprints.
    EXPECT_NE(project::recovery_hash(doc), project::recovery_hash(R"({"version":3})"));
}

}  // namespace
}  // namespace velquin
