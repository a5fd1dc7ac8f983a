/*
 * Tests the "append_camera_file" command through the test harness. Each request carries a raw body
 * plus headers naming the target folder, whether it is the first chunk, and optionally an
 * extension. `upload` sends that request, and the tests check the answer text and the bytes left
 * on disk. The fixture gives every test a scoped home and a folder "rec-1 x" under its recordings
 * folder; the space makes the encoded and plain spellings differ. Cases cover chunk order, the
 * file name chosen, folders outside recordings, error texts, and a symlink planted at the clip's
 * name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "commands/files.hpp"
#include "support.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using commands::Answer;

// One request's body and headers; the headers are copied as given, so a test can leave any of them
// out.
struct Chunk {
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Starts from a raw-bytes request, replaces its headers with the chunk's, and returns the
// command's answer unchanged.
Answer upload(test::Harness& h, const Chunk& chunk) {
    commands::Request r = test::bytes_request(chunk.body);
    r.headers = chunk.headers;
    return h.call("append_camera_file", std::move(r));
}

// The extension header is appended only when `ext` is non-null, so the default tests a request
// without it.
Chunk chunk(const std::string& body, const std::string& dir, const std::string& first, const char* ext = nullptr) {
    Chunk c{body, {{"x-recording-dir", dir}, {"x-first", first}}};
    if (ext) c.headers.emplace_back("x-camera-ext", ext);
    return c;
}

// The folder percent-encoded as the page encodes a URI component.
std::string encoded(const fs::path& p) {
    // Keeps the unreserved bytes and writes every other byte, '/' and space included, as uppercase
    // %XX; "/a b" becomes "%2Fa%20b".
    std::string out;
    for (unsigned char c : p.string()) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            // Four bytes hold '%', two hex digits and the terminating NUL.
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

struct CameraUpload : ::testing::Test {
    test::ScopedHome home{"camera"};
    test::Harness h;
    fs::path rec;
    void SetUp() override {
        rec = home.recordings() / "rec-1 x";
        // Runs before each test, so every test starts with an existing, empty clip folder.
        fs::create_directories(rec);
    }
};

TEST_F(CameraUpload, ChunksBuildTheClipInTheOrderTheyArrive) {
    Answer a = upload(h, chunk("first-", encoded(rec), "1"));
    ASSERT_TRUE(a.ok) << a.text;
    // The answer is the clip path as a JSON string, hence the surrounding quotes.
    EXPECT_EQ(a.text, "\"" + (rec / "camera.webm").string() + "\"");
    // The plain, unencoded folder path is accepted as well as the encoded one.
    a = upload(h, chunk("second", rec.string(), "0"));
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(test::fs_read(rec / "camera.webm"), "first-second");

    // Anything but "1" is a later chunk; a new first chunk starts over.
    upload(h, chunk("+true", encoded(rec), "true"));
    // "true", "01" and a missing x-first all count as later chunks and append.
    upload(h, chunk("+01", encoded(rec), "01"));
    upload(h, Chunk{"+none", {{"x-recording-dir", encoded(rec)}}});
    EXPECT_EQ(test::fs_read(rec / "camera.webm"), "first-second+true+01+none");
    upload(h, chunk("again", encoded(rec), "1"));
    // A second first chunk truncates again, leaving only "AGAIN".
    upload(h, chunk("AGAIN", encoded(rec), "1"));
    EXPECT_EQ(test::fs_read(rec / "camera.webm"), "AGAIN");

    // A later chunk with no clip yet creates it; an empty body is a chunk too.
    fs::create_directories(rec / "other");
    upload(h, chunk("late", encoded(rec / "other"), "0"));
    upload(h, chunk("", encoded(rec / "other"), "0"));
    // The empty chunk leaves the content at "late".
    EXPECT_EQ(test::fs_read(rec / "other" / "camera.webm"), "late");
    struct stat st;
    ASSERT_EQ(::stat((rec / "camera.webm").c_str(), &st), 0);
    // The expected mode is 0666 minus the process umask; the lambda reads the umask by setting 0
    // and restoring the old value.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~[] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }());
}

TEST_F(CameraUpload, OnlyTheExactExtensionMp4GivesAnMp4Clip) {
    struct Case {
        const char* ext;
        const char* file;
    } cases[] = {{"mp4", "camera.mp4"}, {"MP4", "camera.webm"}, {"webm", "camera.webm"},
                 {"mkv", "camera.webm"}, {" mp4", "camera.webm"}, {nullptr, "camera.webm"}};
    for (const auto& c : cases) {
        // Resetting the folder means the exists check sees only this case's file.
        fs::remove_all(rec);
        fs::create_directories(rec);
        Answer a = upload(h, chunk("x", encoded(rec), "1", c.ext));
        EXPECT_EQ(a.text, "\"" + (rec / c.file).string() + "\"") << (c.ext ? c.ext : "<none>");
        EXPECT_TRUE(fs::exists(rec / c.file));
    }
}

TEST_F(CameraUpload, RefusesFoldersOutsideTheRecordingsFolder) {
    fs::create_directories(home.data_dir() / "recordings2");
    fs::create_directories(home.root() / "outside");
    fs::create_directory_symlink(home.root() / "outside", home.recordings() / "escape");
    const std::string refused = "camera clip must live inside the recordings folder";
    // Refused: the data folder, a sibling whose name starts with "recordings", a folder outside
    // reached directly or through a link inside recordings, and a ".." escape.
    for (const fs::path& p : {home.data_dir(), home.data_dir() / "recordings2", home.root() / "outside",
                              home.recordings() / "escape", rec / ".." / ".." / "recordings2"}) {
        Answer a = upload(h, chunk("x", encoded(p), "1"));
        EXPECT_FALSE(a.ok) << p;
        EXPECT_EQ(a.text, refused) << p;
    }
    // A refused request creates no clip at its target.
    EXPECT_FALSE(fs::exists(home.root() / "outside" / "camera.webm"));
    EXPECT_FALSE(fs::exists(home.data_dir() / "recordings2" / "camera.webm"));

    // The recordings folder itself is accepted.
    Answer a = upload(h, chunk("x", encoded(home.recordings()), "1"));
    EXPECT_EQ(a.text, "\"" + (home.recordings() / "camera.webm").string() + "\"");
}

TEST_F(CameraUpload, RejectsBadRequestsWithTheirTexts) {
    struct Case {
        Chunk chunk;
        std::string answer;
    } cases[] = {
        {Chunk{"x", {}}, "missing x-recording-dir header"},
        {Chunk{"x", {{"x-recording-dir", rec.string() + "\x01"}}}, "missing x-recording-dir header"},
        {Chunk{"x", {{"x-recording-dir", rec.string() + "\xc3\xa9"}}}, "missing x-recording-dir header"},
        {Chunk{"x", {{"x-recording-dir", ""}}}, "No such file or directory (os error 2)"},
        {Chunk{"x", {{"x-recording-dir", (rec / "gone").string()}}}, "No such file or directory (os error 2)"},
        // A decoded NUL would cut the path short at the system's door.
        {Chunk{"x", {{"x-recording-dir", encoded(rec) + "%00%2F..%2F..%2F..%2Foutside"}}},
         "file name contained an unexpected NUL byte"},
        {Chunk{std::string(commands::kMaxCameraChunk + 1, 'x'), {{"x-recording-dir", encoded(rec)}}},
         "camera clip chunk is larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        Answer a = upload(h, c.chunk);
        EXPECT_FALSE(a.ok);
        // The header count identifies which case failed.
        EXPECT_EQ(a.text, c.answer) << c.chunk.headers.size();
    }
    // A header with a tab and a lone "%" or "%4" counts and is copied as it is.
    fs::create_directories(home.recordings() / "a%zz\tb%4");
    // Undecodable escapes stay literal, so the plain path with a tab still names the folder
    // created above.
    Answer a = upload(h, chunk("x", (home.recordings() / "a%zz\tb%4").string(), "1"));
    EXPECT_TRUE(a.ok) << a.text;

    // A JSON payload is refused by the body.
    a = h.call("append_camera_file", R"({"x-recording-dir":"/tmp"})");
    // A JSON body is refused before any file is touched.
    EXPECT_EQ(a.text, "expected a raw body");
    EXPECT_FALSE(fs::exists(rec / "camera.webm"));
}

TEST_F(CameraUpload, DoesNotWriteThroughALinkPlantedUnderTheClipsName) {
    test::write_bytes(home.root() / "victim.txt", "precious");
    fs::create_symlink(home.root() / "victim.txt", rec / "camera.webm");
    // The first chunk and a later chunk both stop at the link with ELOOP, so "victim.txt" keeps
    // its content.
    for (const char* first : {"1", "0"}) {
        Answer a = upload(h, chunk("overwritten", encoded(rec), first));
        EXPECT_FALSE(a.ok) << first;
        EXPECT_EQ(a.text, "Too many levels of symbolic links (os error 40)");
    }
    EXPECT_EQ(test::fs_read(home.root() / "victim.txt"), "precious");
}

}  // namespace
}  // namespace velquin
