/*
 * Tests the background-image services: the six built-in wallpapers, their writing into the data
 * folder, the listing of custom backgrounds, name cleaning and content tags, importing PNG or JPEG
 * files, and removal. Most tests go through test::Harness calls by command name and compare the
 * answer text exactly, including the operating-system error texts. Each test runs under its own
 * test::ScopedHome, so files land in a private data folder. Sample pictures are made by running
 * ffmpeg, which must therefore be installed. Small helpers read and write big-endian 32-bit words
 * and build PNG chunks with zlib's crc32.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "services/backgrounds.hpp"
#include "services/backgrounds/image_check.hpp"
#include "base/siphash.hpp"
#include "services/backgrounds/wallpapers.hpp"
#include "support.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using commands::Answer;

// Ids of the built-in wallpapers in table order; the first two tests index this array and the
// wallpaper table with the same i.
const char* kIds[] = {"aurora", "sunset", "violet-haze", "ocean", "ember", "twilight"};

// Reads s[at..at+3] as a big-endian number, the byte order PNG uses for lengths and sizes; there
// is no bounds check, so the caller keeps at + 4 <= s.size(). Example: bytes 00 00 07 80 give
// 1920.
uint32_t be32(const std::string& s, size_t at) {
    // Going through unsigned char first stops a byte with its high bit set from sign-extending
    // into the upper bits.
    auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + k])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// Inverse of be32: highest byte first, and each char conversion keeps only the low 8 bits of its
// shift.
std::string be32_bytes(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG chunk with its length and CRC.
std::string png_chunk(const std::string& type, const std::string& data) {
    // The CRC covers the type and the data but not the length field.
    std::string body = type + data;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    // The layout is the data length, then type and data, then the CRC, which is 12 bytes of
    // framing around the data; the chunk walk in the first test counts the same 12.
    return be32_bytes(static_cast<uint32_t>(data.size())) + body + be32_bytes(crc);
}

// A small picture made by ffmpeg in the given format (by the file's suffix).
std::string make_image(const fs::path& dir, const std::string& suffix, const char* size = "64x48") {
    // The suffix picks ffmpeg's output format; the file is removed after reading so the folder
    // holds only what the test writes itself.
    fs::path out = dir / ("made." + suffix);
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::string(size) + " -frames:v 1 '" +
                      out.string() + "'";
    // The exception fails the calling test instead of letting it go on with no picture.
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
    std::string bytes = test::fs_read(out);
    fs::remove(out);
    return bytes;
}

// Checks the embedded table: count, ids and names in order, size bounds, PNG signature, IHDR
// fields, only the three core chunk kinds, and acceptance by check_image; the distinct set shows
// that no two wallpapers share bytes.
TEST(Wallpapers, AreSixPlainRgbPngPicturesOfFullHd) {
    auto table = backgrounds::builtin_wallpapers();
    ASSERT_EQ(table.size(), 6u);
    const char* names[] = {"Aurora", "Sunset", "Violet Haze", "Ocean", "Ember", "Twilight"};
    std::set<std::string_view> distinct;
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& w = table[i];
        EXPECT_EQ(w.id, kIds[i]);
        EXPECT_EQ(w.name, names[i]);
        std::string png(w.png);
        distinct.insert(w.png);
        EXPECT_GT(png.size(), 200'000u) << w.id << ": a picture, not a flat colour";
        EXPECT_LT(png.size(), 2'000'000u) << w.id;
        ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        std::vector<std::string> chunks;
        // Walks the chunks after the 8-byte signature; at + 12 <= size leaves room for the length,
        // type and CRC of at least an empty chunk. Inside IHDR, width sits at at+8, height at
        // at+12 and the other five fields from at+16.
        for (size_t at = 8; at + 12 <= png.size();) {
            uint32_t len = be32(png, at);
            chunks.push_back(png.substr(at + 4, 4));
            if (chunks.back() == "IHDR") {
                EXPECT_EQ(be32(png, at + 8), 1920u);
                EXPECT_EQ(be32(png, at + 12), 1080u);
                EXPECT_EQ(png.substr(at + 16, 5), std::string("\x08\x02\x00\x00\x00", 5))
                    << "8 bits, RGB, deflate, no filter method change, not interlaced";
            }
            // Skips the framing plus the data. Example: IHDR has len 13, so the next chunk starts
            // at 8 + 12 + 13 = 33.
            at += 12 + len;
        }
        // Comparing as a set allows several IDAT chunks while refusing any other chunk type.
        std::set<std::string> kinds(chunks.begin(), chunks.end());
        EXPECT_EQ(kinds, (std::set<std::string>{"IHDR", "IDAT", "IEND"})) << w.id;
        EXPECT_EQ(chunks.front(), "IHDR");
        EXPECT_EQ(chunks.back(), "IEND");
        EXPECT_TRUE(backgrounds::check_image(png).has_value()) << w.id;
    }
    EXPECT_EQ(distinct.size(), 6u);
}

TEST(Wallpapers, AreWrittenWhenMissingOrOfAnotherSize) {
    test::ScopedHome home("wallpapers");
    test::Harness h;
    Answer a = h.call("list_background_presets", "{}");
    ASSERT_TRUE(a.ok) << a.text;
    const fs::path dir = home.data_dir() / "wallpapers";
    std::string want = "[";
    const char* names[] = {"Aurora", "Sunset", "Violet Haze", "Ocean", "Ember", "Twilight"};
    for (size_t i = 0; i < 6; ++i) {
        if (i) want += ",";
        want += R"({"id":")" + std::string(kIds[i]) + R"(","name":")" + names[i] + R"(","path":")" +
                (dir / (std::string(kIds[i]) + ".png")).string() + R"("})";
        // The files on disk must equal the embedded bytes byte for byte.
        EXPECT_EQ(test::fs_read(dir / (std::string(kIds[i]) + ".png")), backgrounds::builtin_wallpapers()[i].png);
    }
    EXPECT_EQ(a.text, want + "]");

    // Truncated and deleted files come back; a file of the same length stays
    // whatever it holds.
    const std::string sunset(backgrounds::builtin_wallpapers()[1].png);
    // Replacement is decided by size alone: the cut aurora and the missing ember are rewritten,
    // while a same-length sunset full of 'z' is kept, so content is never compared.
    fs::resize_file(dir / "aurora.png", 1000);
    fs::remove(dir / "ember.png");
    test::write_bytes(dir / "sunset.png", std::string(sunset.size(), 'z'));
    a = h.call("list_background_presets", "{}");
    EXPECT_EQ(a.text, want + "]");
    EXPECT_EQ(test::fs_read(dir / "aurora.png"), backgrounds::builtin_wallpapers()[0].png);
    EXPECT_EQ(test::fs_read(dir / "ember.png"), backgrounds::builtin_wallpapers()[4].png);
    EXPECT_EQ(test::fs_read(dir / "sunset.png"), std::string(sunset.size(), 'z'));

    // A folder in the way stops the run there with its path and the cause.
    fs::remove(dir / "aurora.png");
    fs::remove(dir / "ocean.png");
    fs::remove(dir / "twilight.png");
    fs::create_directories(dir / "ocean.png");
    a = h.call("list_background_presets", "{}");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "writing wallpaper " + (dir / "ocean.png").string() + ": Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(dir / "aurora.png")) << "rows before it were handled";
    EXPECT_FALSE(fs::exists(dir / "twilight.png")) << "rows after it were not";

    // The folder cannot be made when a file holds its name.
    fs::remove_all(dir);
    // A regular file at the folder's path makes creating the folder fail; materialize is called
    // directly and returns an error value, which err_str turns into text.
    test::write_bytes(dir, "not a folder");
    auto r = backgrounds::materialize(home.data_dir().string());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(err_str(r.error()), "creating wallpapers dir " + dir.string() + ": File exists (os error 17)");
}

// Shows which names the listing takes: png, jpg and jpeg in any case, but not gif, an
// extensionless name, ".png" or "d.". Directories and dangling links with such names are listed
// too. The display name drops a final "-" plus eight hex digits of either case, but only when
// something comes before the dash.
TEST(CustomBackgrounds, ListsImageFilesNewestFirstWithTheirDisplayNames) {
    test::ScopedHome home("custom-list");
    test::Harness h;
    const fs::path dir = home.data_dir() / "backgrounds";
    // A missing folder answers an empty array.
    EXPECT_EQ(h.call("list_custom_backgrounds", "{}").text, "[]");
    EXPECT_FALSE(fs::exists(dir)) << "the listing creates nothing";

    for (const char* name : {"a.PNG", "b.Jpeg", "c.gif", ".png", "d.", "notes", "beach-0a1b2c3d.png",
                             "beach-0A1B2C3D.jpg", "beach-0a1b2c3.png", "beach-0a1b2c3g.png", "-0a1b2c3d.png",
                             "a-b-0a1b2c3d.jpeg"}) {
        test::write_bytes(dir / name, "x");
    }
    fs::create_directories(dir / "folder.png");
    // The link points nowhere, yet it is listed, and its place in the order comes from the link's
    // own time.
    fs::create_symlink("/nowhere/at/all.png", dir / "x.png");
    // Times fall by 1000 s down the order array, so the array is already newest first.
    long t = 1'000'000;
    struct Named {
        const char* file;
        const char* id;
        const char* name;
    } order[] = {
        {"x.png", "x", "x"},
        {"folder.png", "folder", "folder"},
        {"a-b-0a1b2c3d.jpeg", "a-b-0a1b2c3d", "a-b"},
        {"-0a1b2c3d.png", "-0a1b2c3d", "-0a1b2c3d"},
        {"beach-0a1b2c3g.png", "beach-0a1b2c3g", "beach-0a1b2c3g"},
        {"beach-0a1b2c3.png", "beach-0a1b2c3", "beach-0a1b2c3"},
        {"beach-0A1B2C3D.jpg", "beach-0A1B2C3D", "beach"},
        {"beach-0a1b2c3d.png", "beach-0a1b2c3d", "beach"},
        {"b.Jpeg", "b", "b"},
        {"a.PNG", "a", "a"},
    };
    for (const auto& n : order) {
        struct timespec times[2] = {{t, 0}, {t, 0}};
        // AT_SYMLINK_NOFOLLOW stamps the link itself, which is needed for x.png since its target
        // does not exist.
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / n.file).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << n.file;
        t -= 1000;
    }
    std::string want = "[";
    for (const auto& n : order) {
        // A size over 1 means an entry already follows the opening bracket.
        if (want.size() > 1) want += ",";
        want += R"({"id":")" + std::string(n.id) + R"(","name":")" + n.name + R"(","path":")" +
                (dir / n.file).string() + R"("})";
    }
    EXPECT_EQ(h.call("list_custom_backgrounds", "{}").text, want + "]");
}

// The cleaning cases show that a multi-byte UTF-8 character becomes a single "_", that a stem of
// only spaces and dashes, or an empty one, becomes "image", and that the result is cut to 40
// characters after trimming, so a trailing space can remain.
TEST(CustomBackgrounds, NamesAndTags) {
    struct Case {
        const char* stem;
        const char* cleaned;
    } cases[] = {
        {"Beach Day!", "Beach Day_"},
        {"\xc3\x89t\xc3\xa9", "_t_"},
        {"archive.tar", "archive_tar"},
        {"  - -  ", "image"},
        {"", "image"},
        {" - a - ", "a"},
        {"--  -- a", "-- a"},
        {"..", "__"},
        {"a/b\\c", "a_b_c"},
        {"\xf0\x9f\x98\x80 smile", "_ smile"},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM -x", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM "},
    };
    for (const auto& c : cases) EXPECT_EQ(backgrounds::cleaned_name(c.stem), c.cleaned) << c.stem;

    // The tag is SipHash-1-3 over the bytes as one message, zero key.
    auto sip13 = [](uint64_t k0, uint64_t k1, std::string_view m) {
        SipHasher13 h(k0, k1);
        h.write(m);
        return h.finish();
    };
    // Known answers under a fixed key check the hasher itself, so the content_tag expectation
    // below rests on a checked SipHash-1-3.
    EXPECT_EQ(sip13(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, ""), 0xabac0158050fc4dcull);
    EXPECT_EQ(sip13(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, std::string(1, '\0')), 0xc9f49bf37d57ca93ull);
    std::string long_input(1000, 'x');
    EXPECT_EQ(backgrounds::content_tag(long_input),
              [&] {
                  char buf[9];
                  // The cast keeps the low 32 bits and %08x pads them to eight lowercase hex
                  // digits; that is the eight-digit suffix the listing strips from display names.
                  std::snprintf(buf, sizeof buf, "%08x", static_cast<uint32_t>(sip13(0, 0, long_input)));
                  return std::string(buf);
              }());
    EXPECT_EQ(backgrounds::content_tag(""), "150c532c");
}

// Sources live under the home root, outside the data folder; imports land in dir. preset builds
// the exact JSON answer, and stored lists the file names that were written.
struct Import : ::testing::Test {
    test::ScopedHome home{"import"};
    test::Harness h;
    fs::path src;
    fs::path dir;
    void SetUp() override {
        src = home.root() / "src";
        dir = home.data_dir() / "backgrounds";
        fs::create_directories(src);
    }
    Answer import(const fs::path& p) { return h.call("import_background_image", "path", p.string()); }
    std::string preset(const std::string& name, const std::string& tag, const std::string& ext) {
        return R"({"id":")" + name + "-" + tag + R"(","name":")" + name + R"(","path":")" +
               (dir / (name + "-" + tag + "." + ext)).string() + R"("})";
    }
    std::set<std::string> stored() {
        std::set<std::string> out;
        // Before the first import the folder may not exist, and directory_iterator would throw on
        // it.
        if (fs::exists(dir)) {
            for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        }
        return out;
    }
};

// The stored name is the cleaned stem, "-", the content tag and the extension, with JPEG written
// as jpg.
TEST_F(Import, StoresACleanedNameWithTheContentTagOnce) {
    const std::string jpeg = make_image(src, "jpg");
    const std::string tag = backgrounds::content_tag(jpeg);
    test::write_bytes(src / "Beach Day!.JPEG", jpeg);
    Answer a = import(src / "Beach Day!.JPEG");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, preset("Beach Day_", tag, "jpg"));
    const fs::path stored_file = dir / ("Beach Day_-" + tag + ".jpg");
    EXPECT_EQ(test::fs_read(stored_file), jpeg);

    // The second import answers the same preset and writes nothing.
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    // The file is backdated first; an unchanged inode and mtime after the second import prove it
    // was neither rewritten nor replaced.
    ASSERT_EQ(::utimensat(AT_FDCWD, stored_file.c_str(), old, 0), 0);
    struct stat before, after;
    ASSERT_EQ(::stat(stored_file.c_str(), &before), 0);
    a = import(src / "Beach Day!.JPEG");
    EXPECT_EQ(a.text, preset("Beach Day_", tag, "jpg"));
    ASSERT_EQ(::stat(stored_file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000);

    // Same bytes under another name: same tag; JPEG content in a .png file
    // is taken (the content decides) and keeps the extension png.
    test::write_bytes(src / "photo.png", jpeg);
    // The stored extension follows the source name, not the detected content, so the same bytes
    // under .png make a second file with the same tag.
    EXPECT_EQ(import(src / "photo.png").text, preset("photo", tag, "png"));
    const std::string png = make_image(src, "png");
    test::write_bytes(src / "photo.jpg", png);
    EXPECT_EQ(import(src / "photo.jpg").text, preset("photo", backgrounds::content_tag(png), "jpg"));
    EXPECT_EQ(stored(), (std::set<std::string>{"Beach Day_-" + tag + ".jpg", "photo-" + tag + ".png",
                                               "photo-" + backgrounds::content_tag(png) + ".jpg"}));

    // The listing reads back what the import wrote.
    Answer listed = h.call("list_custom_backgrounds", "{}");
    EXPECT_NE(listed.text.find(preset("Beach Day_", tag, "jpg")), std::string::npos) << listed.text;
}

// Names without a png, jpg or jpeg extension are refused before any read, which is why missing
// files with such names get the type message rather than a read error.
TEST_F(Import, RefusesWhatIsNoPngOrJpegWithThePartsTexts) {
    const std::string unsupported = "unsupported image type — use a PNG or JPEG file";
    for (const char* name : {"photo.gif", "photo", ".png", "photo.", "photo.PNG.txt"}) {
        EXPECT_EQ(import(src / name).text, unsupported) << name << " is refused without being opened";
    }
    EXPECT_EQ(import(src / "missing.png").text,
              "reading image " + (src / "missing.png").string() + ": No such file or directory (os error 2)");
    fs::create_directories(src / "folder.png");
    EXPECT_EQ(import(src / "folder.png").text,
              "reading image " + (src / "folder.png").string() + ": Is a directory (os error 21)");

    // GIF content under a .jpg name passes the extension check and fails only when the content is
    // judged.
    test::write_bytes(src / "photo.jpg", make_image(src, "gif"));
    EXPECT_EQ(import(src / "photo.jpg").text,
              "file is not a valid PNG or JPEG image: the image format could not be determined");

    // Size: one byte over 64 MiB is refused before reading; exactly 64 MiB
    // passes that test and is then judged by its content.
    {
        // resize_file grows the empty file to the limit sizes without writing data; the all-zero
        // bytes at exactly the limit then fail detection.
        std::ofstream(src / "big.png").close();
        fs::resize_file(src / "big.png", backgrounds::kMaxImportBytes + 1);
        EXPECT_EQ(import(src / "big.png").text, "image is too large — keep it under 64 MB");
        fs::resize_file(src / "big.png", backgrounds::kMaxImportBytes);
        EXPECT_EQ(import(src / "big.png").text,
                  "file is not a valid PNG or JPEG image: the image format could not be determined");
    }

    // Damaged files: cut short, or with a broken checksum.
    const std::string png = make_image(src, "png");
    test::write_bytes(src / "cut.png", png.substr(0, png.size() / 2));
    Answer a = import(src / "cut.png");
    EXPECT_TRUE(a.text.starts_with("file is not a valid PNG or JPEG image: ")) << a.text;
    std::string bad_crc = png;
    // The offset is 8 signature + 4 length + 4 type + 13 IHDR data = 29, the first CRC byte.
    bad_crc[29] = static_cast<char>(bad_crc[29] ^ 0x55);  // the IHDR checksum
    test::write_bytes(src / "crc.png", bad_crc);
    a = import(src / "crc.png");
    EXPECT_TRUE(a.text.starts_with("file is not a valid PNG or JPEG image: ")) << a.text;
    const std::string jpeg = make_image(src, "jpg");
    test::write_bytes(src / "cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3));
    EXPECT_EQ(import(src / "cut.jpg").text, "file is not a valid PNG or JPEG image: Premature end of JPEG file");

    // A picture whose pixels would need more than 512 MiB: 16384 x 16384
    // RGBA at 8 bits is 1 GiB.
    std::string ihdr = be32_bytes(16384) + be32_bytes(16384) + std::string("\x08\x06\x00\x00\x00", 5);
    std::string huge = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", "") +
                       png_chunk("IEND", "");
    test::write_bytes(src / "huge.png", huge);
    EXPECT_EQ(import(src / "huge.png").text, "file is not a valid PNG or JPEG image: memory limit exceeded");
    // None of the refused imports left a file behind.
    EXPECT_TRUE(stored().empty());
}

TEST_F(Import, AFailedWriteLeavesNoCopyBehind) {
    const std::string jpeg = make_image(src, "jpg", "640x480");
    ASSERT_GT(jpeg.size(), 5000u);
    test::write_bytes(src / "p.jpg", jpeg);
    fs::create_directories(dir);
    // Files may grow to 1000 bytes: the copy fails part-way.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Answer a = import(src / "p.jpg");
    // The limit is restored right after the call so that later writes in this test are not cut
    // off.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    const std::string dest = (dir / ("p-" + backgrounds::content_tag(jpeg) + ".jpg")).string();
    // The error names the final destination, even though a temporary file was written.
    EXPECT_EQ(a.text, "writing background " + dest + ": File too large (os error 27)");
    EXPECT_TRUE(stored().empty()) << "neither the copy nor its temporary file stays";

    // With the limit lifted the same import succeeds, so the failed one left nothing in its way.
    a = import(src / "p.jpg");
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_EQ(test::fs_read(dest), jpeg);
}

// Removal accepts only paths that resolve inside the backgrounds folder, subfolders included. It
// refuses the folder itself, ".." that resolves back to it, a sibling folder whose name merely
// starts the same, a link that points outside, and ".." that escapes.
TEST_F(Import, RemovalStaysInsideTheBackgroundsFolder) {
    auto remove = [&](const fs::path& p) { return h.call("remove_custom_background", "path", p.string()); };
    EXPECT_EQ(remove(dir / "a.png").text, "backgrounds folder does not exist: No such file or directory (os error 2)");

    test::write_bytes(dir / "a.png", "x");
    test::write_bytes(dir / "sub" / "b.png", "x");
    test::write_bytes(home.data_dir() / "wallpapers" / "aurora.png", "x");
    test::write_bytes(home.data_dir() / "backgrounds2" / "c.png", "x");
    test::write_bytes(home.root() / "outside.png", "x");
    // The link sits inside the folder but its target is outside; the refusal keeps the target, as
    // checked below.
    fs::create_symlink(home.root() / "outside.png", dir / "link.png");
    const std::string refused = "refusing to delete outside the backgrounds folder";
    for (const fs::path& p : {home.data_dir() / "wallpapers" / "aurora.png", dir, dir / "sub" / "..",
                              home.data_dir() / "backgrounds2" / "c.png", dir / "link.png",
                              dir / ".." / "backgrounds2" / "c.png"}) {
        EXPECT_EQ(remove(p).text, refused) << p;
    }
    EXPECT_TRUE(fs::exists(home.root() / "outside.png"));
    EXPECT_TRUE(fs::exists(home.data_dir() / "wallpapers" / "aurora.png"));
    EXPECT_EQ(remove(dir / "nothing.png").text, "background not found: No such file or directory (os error 2)");
    // A subfolder passes the containment check, but deleting it fails because it is a directory.
    EXPECT_EQ(remove(dir / "sub").text, "deleting custom background: Is a directory (os error 21)");
    Answer a = remove(dir / "sub" / "b.png");
    EXPECT_TRUE(a.ok) << a.text;
    // A successful removal answers JSON null.
    EXPECT_EQ(a.text, "null");
    EXPECT_FALSE(fs::exists(dir / "sub" / "b.png"));
    EXPECT_TRUE(remove(dir / "a.png").ok);
    EXPECT_FALSE(fs::exists(dir / "a.png"));
}

}  // namespace
}  // namespace velquin
