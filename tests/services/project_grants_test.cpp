// A project is text anyone may write: the files it names are served to the
// page only when they are media (by their first bytes, whatever their name),
// and a refused file never keeps the project from opening or saving.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fs_path.hpp"
#include "encode/ffmpeg.hpp"
#include "encode/process.hpp"
#include "support.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using test::Harness;

std::string ffmpeg() { return encode::locate_ffmpeg().value_or("ffmpeg"); }

// A small media file made by the real ffmpeg from lavfi sources.
void make_media(const fs::path& out, std::vector<std::string> args) {
    fs::create_directories(out.parent_path());
    args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-y"});
    args.push_back(out.string());
    auto child = encode::Child::spawn(ffmpeg(), args, {.in = encode::Stdio::Null, .err = encode::Stdio::Drained});
    ASSERT_TRUE(child.has_value());
    auto done = encode::wait_checked(std::move(*child), "test media");
    ASSERT_TRUE(done.has_value()) << out << ": " << err_str(done.error());
}

std::string quoted(const std::string& text) {
    std::string out;
    json::append_escaped(out, text);
    return out;
}

// Where a project names a file the page loads.
enum class Slot { Recording, Camera, Music, Background };

// A project naming `file` in `slot` (the recording elsewhere).
std::string project_naming(Slot slot, const std::string& file, const std::string& elsewhere) {
    const std::string video = slot == Slot::Recording ? file : elsewhere;
    std::string p = R"({"version":2,"name":"grants","recording":{"videoPath":)" + quoted(video) +
                    R"(,"cursorDataPath":"/nowhere/cursor.json","width":320,"height":240,"fps":30,"durationMs":1000,)"
                    R"("hasAudio":false,"cursorReliable":false},"trimStartMs":0,"trimEndMs":1000,"zoomSegments":[],)";
    p += R"("style":{"background":)";
    p += slot == Slot::Background ? R"({"kind":"image","path":)" + quoted(file) + "}" : R"({"kind":"solid","color":"#123"})";
    p += R"(,"paddingPct":8,"cornerRadiusPct":2},"export":{"resolution":"1080p","fps":30})";
    if (slot == Slot::Camera) p += R"(,"camera":{"path":)" + quoted(file) + R"(,"offsetMs":0,"durationMs":1000})";
    if (slot == Slot::Music) {
        p += R"(,"audio":{"micVolume":1,"micMuted":false,"noiseReduction":false,"music":{"path":)" + quoted(file) +
             R"(,"volume":1,"muted":false,"offsetMs":0}})";
    }
    return p + "}";
}

bool served(const Harness& h, const fs::path& file) {
    auto canonical = fs_path::canonicalize(file.string());
    return h.app.media_grants->allows(canonical ? *canonical : file.string());
}

TEST(ProjectGrants, OnlyMediaFilesAProjectNamesAreServedWhateverTheirNames) {
    test::ScopedHome home("project-grants");
    Harness h;
    const fs::path dir = home.home() / "Videos";
    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.3"};
    const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3"};
    auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        std::string name;                // under dir
        std::vector<std::string> media;  // ffmpeg's arguments; none: `text` is the content
        std::string text;
        bool served;
    };
    const Case cases[] = {
        {"clip.mp4", with(picture, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}), "", true},
        {"clip.mov", with(picture, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}), "", true},
        {"clip.webm", with(picture, {"-c:v", "libvpx"}), "", true},
        {"clip.mkv", with(picture, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}), "", true},
        {"tone.wav", sound, "", true},
        {"tone.m4a", with(sound, {"-c:a", "aac"}), "", true},
        {"tone.mp3", with(sound, {"-c:a", "libmp3lame"}), "", true},
        {"bare.mp3", with(sound, {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0"}), "", true},
        {"tone.aac", with(sound, {"-c:a", "aac", "-f", "adts"}), "", true},
        {"tone.ogg", with(sound, {"-c:a", "libvorbis"}), "", true},
        {"tone.flac", sound, "", true},
        {"still.png", with(picture, {"-frames:v", "1"}), "", true},
        {"still.jpg", with(picture, {"-frames:v", "1"}), "", true},
        {"still.gif", with(picture, {"-frames:v", "1"}), "", true},
        {"still.webp", with(picture, {"-frames:v", "1", "-c:v", "libwebp"}), "", true},
        // A recording renamed: the bytes decide, not the name.
        {"renamed-recording.bin", with(picture, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mp4"}), "", true},
        {"../.ssh/id_ed25519", {}, "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n", false},
        {"../.ssh/id_rsa.der", {}, std::string("\x30\x82\x04\xa4\x02\x01\x00\x02\x82\x01\x01\x00", 12), false},
        // A name that promises a video does not make text one.
        {"notes.mp4", {}, "these are my notes, not a video\n", false},
        {"empty.mp4", {}, "", false},
        {"missing.mp4", {}, "<none>", false},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / c.name;
        if (!c.media.empty()) {
            make_media(file, c.media);
        } else if (c.text != "<none>") {
            test::write_bytes(file, c.text);
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        const std::string saved = (home.home() / "Documents" / "p.screenproj").string();
        commands::Answer a = h.call("save_project", R"({"path":)" + quoted(saved) + R"(,"project":)" +
                                                        project_naming(Slot::Recording, file.string(), "") + "}");
        EXPECT_TRUE(a.ok) << a.text;
        EXPECT_EQ(served(h, file), c.served);
    }
}

TEST(ProjectGrants, EveryFileAProjectNamesIsCheckedAndARefusalStillOpensTheProject) {
    test::ScopedHome home("project-grants-slots");
    const fs::path clip = home.home() / "Videos" / "clip.mp4";
    make_media(clip, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.3", "-c:v", "libx264", "-pix_fmt",
                      "yuv420p"});
    const fs::path key = home.home() / ".ssh" / "id_ed25519";
    test::write_bytes(key, "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    const fs::path image = home.home() / "Pictures" / "wall.png";
    make_media(image, {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1"});
    // [where the project names the file; the media file that goes there]
    const std::pair<Slot, fs::path> slots[] = {
        {Slot::Recording, clip}, {Slot::Camera, clip}, {Slot::Music, clip}, {Slot::Background, image}};
    int n = 0;
    for (const auto& [slot, media] : slots) {
        for (const fs::path& file : {key, media}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(slot)) + " " + file.string());
            Harness fresh;
            const fs::path project = home.home() / "Documents" / ("p" + std::to_string(n++) + ".screenproj");
            // The recording of a project that names the file elsewhere does not exist.
            test::write_bytes(project, project_naming(slot, file.string(), "/nowhere/recording.mp4"));
            commands::Answer a = fresh.call("load_project", "path", project.string());
            EXPECT_TRUE(a.ok) << a.text;
            EXPECT_EQ(served(fresh, file), file != key);
        }
    }
}

}  // namespace
}  // namespace velquin
