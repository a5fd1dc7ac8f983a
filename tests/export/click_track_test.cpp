// The click track: where clicks land on the output timeline, the sound of a
// click and of overlapping clicks, the length of the file, what ffmpeg makes
// of it, and the private folder and guard that keep it from other users.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "../audio/wav_io.hpp"
#include "../encode/support.hpp"
#include "export/click_track.hpp"

namespace velquin::exporter {
namespace {

namespace fs = std::filesystem;
using render::timemap::TimeMap;
using encode::test::TempDir;

// 4800 samples is the 100 ms tail at 48 kHz that every track adds after the output's own length.
constexpr uint64_t kTail = 4800;

// Only t_ms is set, and every other ClickEvent field keeps its default. Times keep their order and
// duplicates stay, so the tests can hand the track unsorted and repeated clicks.
std::vector<ClickEvent> clicks_at(std::initializer_list<uint64_t> times) {
    std::vector<ClickEvent> out;
    for (uint64_t t : times) {
        ClickEvent c;
        c.t_ms = t;
        out.push_back(c);
    }
    return out;
}

// Keeps [start, end) at normal speed with no cuts and no speed segments. For example, plain(500,
// 1500) maps 500 ms to sample 0 and 1499 ms to sample 47952, and 1500 ms maps to nothing.
TimeMap plain(uint64_t start, uint64_t end) { return TimeMap::build(start, end, end, {}, {}); }

// One speed segment [seg_start, seg_end) at factor over a 0..end recording. With sped(3000, 1000,
// 2000, 2.0), 1500 ms is 500 ms into the fast span, which is 250 ms of output or 12000 samples
// after 48000.
TimeMap sped(uint64_t end, uint64_t seg_start, uint64_t seg_end, double factor) {
    std::vector<SpeedSegment> segs = {{"s", seg_start, seg_end, factor, 0, 0}};
    return TimeMap::build(0, end, end, {}, segs);
}

// Writes a click track and reads it back; fails the test when it is not a
// 48 kHz mono 16-bit PCM WAV.
test::WavData write_and_read(const std::string& path, const std::vector<ClickEvent>& clicks,
                             const TimeMap& map) {
    // The value is true when a file was written, and false when no click lands in the kept time.
    auto r = write_click_track(path, clicks, map);
    // err_str is only called when r holds an error, so a successful write streams an empty string.
    EXPECT_TRUE(r.has_value()) << (r ? "" : err_str(r.error()));
    if (r) {
        // Every caller passes at least one click that lands, so anything but true here means the
        // track was not written.
        EXPECT_TRUE(*r);
    }
    // The format check uses the file as read back, not what write_click_track reports.
    test::WavData wav = test::read_wav(path);
    EXPECT_TRUE(wav.ok);
    EXPECT_EQ(wav.rate, 48000);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    return wav;
}

// The sample positions that are not silent.
std::vector<size_t> sounding(const test::WavData& wav) {
    // Sample 0 of each click is 0, so the first sounding position is one past the click's start.
    std::vector<size_t> out;
    for (size_t i = 0; i < wav.samples.size(); ++i)
        if (wav.samples[i] != 0) out.push_back(i);
    return out;
}

// These are the first samples of an isolated click, rising to the peak at index 5, which the next
// test also checks against the whole file's maximum.
const std::vector<int16_t> kClickStart = {0, 3254, 6234, 8696, 10439, 11321};

TEST(ClickTrack, IsolatedClickSoundsAtItsPosition) {
    TempDir dir;
    // 1 s kept; a click at 500 ms lands on sample 24000.
    test::WavData wav = write_and_read(dir / "c.wav", clicks_at({500}), plain(0, 1000));
    // 1000 ms at 48 kHz is 48000 samples, plus the 4800-sample tail.
    ASSERT_EQ(wav.samples.size(), 48000 + kTail);
    for (size_t i = 0; i < kClickStart.size(); ++i)
        EXPECT_EQ(wav.samples[24000 + i], kClickStart[i]) << "sample " << i;
    EXPECT_EQ(*std::max_element(wav.samples.begin(), wav.samples.end()), 11321);
    EXPECT_EQ(wav.samples[24005], 11321);
    // Silence before the click and after its 4320 samples.
    std::vector<size_t> loud = sounding(wav);
    ASSERT_FALSE(loud.empty());
    // This is 24001, not 24000, because a click's first sample is silent.
    EXPECT_EQ(loud.front(), 24001u);
    // A click lasts 4320 samples, 90 ms at 48 kHz, so nothing sounds at or past 28320.
    EXPECT_LT(loud.back(), 24000u + 4320u);
    EXPECT_GT(loud.back(), 24000u + 4000u);  // the sound decays but lasts the whole click
    // The sound swings well below zero as well, so it is not one-sided.
    EXPECT_LT(*std::min_element(wav.samples.begin(), wav.samples.end()), -5000);
}

// Where a click lands, and whether it counts at all.
TEST(ClickTrack, PlacementOnTheOutputTimeline) {
    // This cut removes [1000, 2000) of a 3000 ms recording.
    std::vector<CutRange> cut = {{"c", 1000, 2000}};
    const TimeMap three_speeds = sped(3000, 1000, 2000, 2.0);  // [0,1000) x1, [1000,2000) x2, [2000,3000) x1
    const TimeMap with_cut = TimeMap::build(0, 3000, 3000, cut, {});
    const TimeMap trimmed = plain(500, 1500);
    // The whole 2000 ms runs at x2, so 1000 ms of output, and a click at 1000 ms lands at 500 ms
    // of output, sample 24000.
    const TimeMap double_speed = sped(2000, 0, 2000, 2.0);
    struct Case {
        const char* what;
        // The case holds the map by reference, so the named maps above must outlive the cases
        // array.
        const TimeMap& map;
        uint64_t t_ms;
        std::optional<size_t> sample;  // none: the click does not count
    } cases[] = {
        {"speed 2 from the start", double_speed, 1000, 24000},
        {"at a span's end: start of the next span", three_speeds, 1000, 48000},
        {"inside the fast span", three_speeds, 1500, 48000 + 12000},
        {"after the fast span", three_speeds, 2000, 72000},
        {"at the last span's end", three_speeds, 3000, std::nullopt},
        {"at the first span's start", trimmed, 500, 0},
        {"before the trim", trimmed, 499, std::nullopt},
        {"at the trim end", trimmed, 1500, std::nullopt},
        {"inside the trim", trimmed, 1499, 47952},
        {"at a span's end into a cut", with_cut, 1000, std::nullopt},
        {"inside a cut", with_cut, 1999, std::nullopt},
        {"after a cut", with_cut, 2000, 48000},
        {"before a cut", with_cut, 999, 47952},
    };
    // Each case gets its own folder, so a file left by one case cannot make the next fail or pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "c.wav";
        auto clicks = clicks_at({c.t_ms});
        // A click that does not count is not an error: the call returns false and leaves nothing
        // at the path.
        if (!c.sample) {
            auto r = write_click_track(path, clicks, c.map);
            ASSERT_TRUE(r.has_value()) << err_str(r.error());
            EXPECT_FALSE(*r);
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        test::WavData wav = write_and_read(path, clicks, c.map);
        std::vector<size_t> loud = sounding(wav);
        ASSERT_FALSE(loud.empty());
        // With the cut, 999 ms maps to 47952 (999 x 48), and 2000 ms maps to 48000 because the
        // cut's 1000 ms is gone from the output.
        EXPECT_EQ(loud.front(), *c.sample + 1);  // sample 0 of a click is 0
        ASSERT_GT(wav.samples.size(), *c.sample + 5);
        // The peak five samples after the start proves the whole click sits at that position, not
        // just its first sound.
        EXPECT_EQ(wav.samples[*c.sample + 5], 11321);
    }
}

// No click inside the kept time: false, and nothing is created.
TEST(ClickTrack, NothingKeptWritesNoFile) {
    // Kept time is [50, 950) minus [100, 300) and [700, 900), so every case below puts its clicks
    // only in cuts or outside the trim.
    std::vector<CutRange> cuts = {{"a", 100, 300}, {"b", 700, 900}};
    const TimeMap map = TimeMap::build(50, 950, 1000, cuts, {});
    struct Case {
        const char* what;
        std::vector<ClickEvent> clicks;
    } cases[] = {
        {"no clicks", {}},
        {"all inside cuts", clicks_at({100, 299, 700, 899, 150})},
        {"all outside the trim", clicks_at({0, 49, 950, 999, 5000})},
        {"cuts and trim mixed", clicks_at({10, 200, 800, 960})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "c.wav";
        // Each case must return false with no file created, even though the map keeps some time.
        auto r = write_click_track(path, c.clicks, map);
        ASSERT_TRUE(r.has_value()) << err_str(r.error());
        EXPECT_FALSE(*r);
        EXPECT_FALSE(fs::exists(path));
    }
    // An edit that keeps nothing: also false, not an error.
    TempDir dir;
    // plain(0, 0) keeps nothing at all, so even a click at 0 lands nowhere.
    auto r = write_click_track(dir / "c.wav", clicks_at({0, 10}), plain(0, 0));
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(*r);
    EXPECT_FALSE(fs::exists(dir / "c.wav"));
}

// The file covers the whole output plus a 100 ms tail, whatever the clicks.
TEST(ClickTrack, LengthIsOutputPlusTail) {
    std::vector<CutRange> cut = {{"c", 200, 700}};
    struct Case {
        const char* what;
        TimeMap map;
        std::vector<ClickEvent> clicks;
        size_t samples;
    } cases[] = {
        {"one second", plain(0, 1000), clicks_at({0}), 48000 + kTail},
        {"partial sample rounds up", plain(0, 1001), clicks_at({0}), 48048 + kTail},
        {"click at the very end", plain(0, 1000), clicks_at({999}), 48000 + kTail},
        {"many clicks", plain(0, 250), clicks_at({0, 1, 2, 100, 249, 50}), 12000 + kTail},
        {"cut removed", TimeMap::build(0, 1000, 1000, cut, {}), clicks_at({100}), 24000 + kTail},
        {"speed 4", sped(1000, 0, 1000, 4.0), clicks_at({500}), 12000 + kTail},
        {"speed 0.25", sped(1000, 0, 1000, 0.25), clicks_at({999}), 192000 + kTail},
    };
    // The length depends only on the map. A click at 999 ms starts at sample 47952 and ends before
    // 47952 + 4320 = 52272, inside the 52800 samples, so the tail holds a late click whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::WavData wav = write_and_read(dir / "c.wav", c.clicks, c.map);
        EXPECT_EQ(wav.samples.size(), c.samples);
    }
}

// Clicks whose sounds overlap are one group: their sounds add, and the sum
// is clamped to full scale.
TEST(ClickTrack, OverlappingClicksAddAndClamp) {
    TempDir dir;
    const TimeMap map = plain(0, 1000);
    // Clicks at 100 ms and 110 ms start 480 samples apart, well inside the 4320-sample sound, so
    // their sounds overlap.
    test::WavData first = write_and_read(dir / "a.wav", clicks_at({100}), map);
    test::WavData second = write_and_read(dir / "b.wav", clicks_at({110}), map);
    // Given out of order: the track sorts them.
    test::WavData both = write_and_read(dir / "ab.wav", clicks_at({110, 100}), map);
    ASSERT_EQ(both.samples.size(), first.samples.size());
    const size_t p = 4800;  // 100 ms
    int overlap_differs = 0;
    for (size_t i = 0; i < both.samples.size(); ++i) {
        // The sum is taken as int so that two 16-bit samples cannot overflow before the
        // comparison.
        const int sum = first.samples[i] + second.samples[i];
        // Each file truncates its own sum toward zero.
        EXPECT_LE(std::abs(both.samples[i] - sum), 1) << "sample " << i;
        // The sounds overlap for about 4320 - 480 = 3840 positions, which is what the bound below
        // expects.
        if (first.samples[i] != 0 && second.samples[i] != 0) ++overlap_differs;
    }
    EXPECT_GT(overlap_differs, 3000);
    // The second click sounds 480 samples later, for its full length.
    EXPECT_EQ(both.samples[p + 5], 11321);
    std::vector<size_t> loud = sounding(both);
    EXPECT_EQ(loud.front(), p + 1);
    EXPECT_GT(loud.back(), p + 480 + 4000);
    EXPECT_LT(loud.back(), p + 480 + 4320);

    // Two clicks on one instant double the sound; three pass full scale.
    test::WavData twice = write_and_read(dir / "2.wav", clicks_at({100, 100}), map);
    // Doubling the peak gives 22642, give or take one from the truncation of the summed sound.
    EXPECT_NEAR(twice.samples[p + 5], 2 * 11321, 1);
    test::WavData thrice = write_and_read(dir / "3.wav", clicks_at({100, 100, 100}), map);
    // Three times 11321 is 33963, past 32767, so the sum is clamped.
    EXPECT_EQ(thrice.samples[p + 5], 32767);
    EXPECT_EQ(*std::max_element(thrice.samples.begin(), thrice.samples.end()), 32767);
    // The negative clamp stops at -32767, not -32768, so full scale is the same on both sides.
    EXPECT_EQ(*std::min_element(thrice.samples.begin(), thrice.samples.end()), -32767);
    // Below full scale the sum is truncated once: 3 x 3254.19 gives 9762.
    EXPECT_EQ(thrice.samples[p + 1], 9762);
    // 2 x 3254.19 is 6508.38, truncated to 6508, while a single click truncates to 3254.
    EXPECT_EQ(twice.samples[p + 1], 6508);
}

// ffmpeg reads the file as the same mono 48 kHz samples.
TEST(ClickTrack, FfmpegReadsTheFile) {
    TempDir dir;
    const std::string path = dir / "c.wav";
    test::WavData wav = write_and_read(path, clicks_at({0, 40, 300, 900}), plain(0, 1000));
    const std::string ff = encode::test::real_ffmpeg();
    // The first call decodes the whole file to the null muxer with only errors logged.
    encode::test::run_tool(ff, {"-v", "error", "-i", path, "-f", "null", "-"});
    const std::string raw = encode::test::run_tool(
        ff, {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "48000", "-"});
    // s16le mono is two bytes per sample, so the byte count must match the sample count twice
    // over.
    ASSERT_EQ(raw.size(), wav.samples.size() * 2);
    EXPECT_EQ(std::memcmp(raw.data(), wav.samples.data(), raw.size()), 0);
    auto stream = encode::test::probe_stream(path, "a:0");
    EXPECT_EQ(stream["codec_name"], "pcm_s16le");
    EXPECT_EQ(stream["channels"], "1");
}

// The track never replaces or follows something already at its path.
TEST(ClickTrack, RefusesAnExistingPath) {
    TempDir dir;
    const std::string path = dir / "c.wav";
    const std::string target = dir / "victim";
    encode::test::write_text(path, "keep");
    encode::test::write_text(target, "victim");

    // A plain file at the path gives EEXIST and keeps its content, so the track is never written
    // over something.
    auto r = write_click_track(path, clicks_at({0}), plain(0, 1000));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(err_str(r.error()), "creating click track: File exists (os error 17)");
    EXPECT_EQ(encode::test::read_text(path), "keep");

    const std::string link = dir / "link.wav";
    // A symlink to a file also gives EEXIST, and its target keeps its content, so creation does
    // not follow the link.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    r = write_click_track(link, clicks_at({0}), plain(0, 1000));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(err_str(r.error()), "creating click track: File exists (os error 17)");
    EXPECT_EQ(encode::test::read_text(target), "victim");

    const std::string dangling = dir / "dangling.wav";
    // A dangling link fails too, and the file it points to is not created.
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
    r = write_click_track(dangling, clicks_at({0}), plain(0, 1000));
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    // A missing parent folder gives ENOENT, and no folder is made for it.
    r = write_click_track(dir / "missing/c.wav", clicks_at({0}), plain(0, 1000));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(err_str(r.error()), "creating click track: No such file or directory (os error 2)");
}

// Sets TMPDIR for one scope, or unsets it when given null, and on destruction puts back the
// earlier value or unsets it if there was none.
class TmpdirEnv {
public:
    explicit TmpdirEnv(const char* value) {
        // The old value is saved before anything changes, so the destructor can restore it.
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        if (value)
            ::setenv("TMPDIR", value, 1);
        else
            ::unsetenv("TMPDIR");
    }
    ~TmpdirEnv() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    // Empty when TMPDIR was unset at construction.
    std::optional<std::string> old_;
};

TEST(ClickTrackFolder, PrivateFolderInTheTemporaryFolder) {
    TempDir base;
    struct Case {
        const char* what;
        std::optional<std::string> tmpdir;
        std::string parent;
    } cases[] = {
        {"absolute TMPDIR", base.path().string(), base.path().string()},
        {"absolute TMPDIR with a slash", base.path().string() + "/", base.path().string()},
        {"relative TMPDIR", std::string("relative/dir"), "/tmp"},
        {"empty TMPDIR", std::string(), "/tmp"},
        {"no TMPDIR", std::nullopt, "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TmpdirEnv env(c.tmpdir ? c.tmpdir->c_str() : nullptr);
        // An absolute TMPDIR is used with its trailing slash dropped, while a relative, empty or
        // unset TMPDIR falls back to /tmp.
        auto made = WorkDir::create("velquin-export-");
        ASSERT_TRUE(made.has_value()) << err_str(made.error());
        const fs::path p = made->path();
        EXPECT_EQ(p.parent_path().string(), c.parent);
        const std::string name = p.filename().string();
        // The folder name is the prefix, the process id, a dash, then six more characters.
        const std::string prefix = "velquin-export-" + std::to_string(::getpid()) + "-";
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        EXPECT_EQ(name.size(), prefix.size() + 6);
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // All permission bits, special bits included, must be exactly 0700, so only the owner can
        // enter.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        // The click track's file name lies inside the private folder and carries the process id.
        EXPECT_EQ(click_track_path(*made),
                  p.string() + "/screenrec-clicks-" + std::to_string(::getpid()) + ".wav");
    }
}

TEST(ClickTrackFolder, FoldersAreFreshAndRemovedWhenDropped) {
    std::string first_path;
    std::string click;
    {
        auto a = WorkDir::create("velquin-export-");
        auto b = WorkDir::create("velquin-export-");
        // Two creates with one prefix must give two distinct folders.
        ASSERT_TRUE(a && b);
        EXPECT_NE(a->path(), b->path());
        first_path = a->path();
        click = click_track_path(*a);
        auto r = write_click_track(click, clicks_at({0}), plain(0, 1000));
        ASSERT_TRUE(r.has_value()) << err_str(r.error());
        EXPECT_TRUE(*r);
        // Nested content shows that removal on drop takes the whole tree, not just an empty
        // folder.
        fs::create_directories(first_path + "/sub/deeper");
        encode::test::write_text(first_path + "/sub/deeper/f", "x");

        // Moving hands the folder over; only the last owner removes it.
        WorkDir moved = std::move(*a);
        EXPECT_EQ(moved.path(), first_path);
        { WorkDir gone = std::move(*b); }
        EXPECT_TRUE(fs::exists(first_path));
        EXPECT_TRUE(fs::exists(click));
    }
    // moved, the last owner of a's folder, went out of scope with everything inside it.
    EXPECT_FALSE(fs::exists(first_path));

    // A folder already removed by someone else is no error.
    auto c = WorkDir::create("velquin-export-");
    ASSERT_TRUE(c);
    // The folder is removed behind the owner's back, and dropping the owner must still pass.
    fs::remove_all(c->path());
    { WorkDir drop = std::move(*c); }
}

TEST(ClickTrackFolder, UnusableTemporaryFolderIsAnError) {
    TempDir base;
    // A missing absolute TMPDIR is an error; it does not fall back to /tmp as an unusable relative
    // value does.
    TmpdirEnv env((base / "missing").c_str());
    auto made = WorkDir::create("velquin-export-");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(err_str(made.error()), "No such file or directory (os error 2)");
}

TEST(TempFileGuard, RemovesItsFileWhenDropped) {
    TempDir dir;
    const std::string path = dir / "f.wav";
    encode::test::write_text(path, "x");
    {
        TempFileGuard guard(path);
        // The moved-from guard holds nothing afterwards, so dropping it removes no file.
        TempFileGuard moved = std::move(guard);
        { TempFileGuard emptied = std::move(guard); }  // empty: removes nothing
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));

    // Already gone, never there, or empty: nothing happens.
    { TempFileGuard gone(path); }
    { TempFileGuard none(std::nullopt); }
    { TempFileGuard def; }

    // Assigning drops the file held before.
    const std::string a = dir / "a";
    const std::string b = dir / "b";
    encode::test::write_text(a, "a");
    encode::test::write_text(b, "b");
    {
        TempFileGuard ga(a);
        // Move assignment removes a's file at once, before b's guard is dropped at the end of the
        // scope.
        ga = TempFileGuard(b);
        EXPECT_FALSE(fs::exists(a));
        EXPECT_TRUE(fs::exists(b));
    }
    EXPECT_FALSE(fs::exists(b));
}

}  // namespace
}  // namespace velquin::exporter
