/*
 * Keeps image files in two folders under a data folder and reads them afresh on each call.
 * materialize writes the built-in wallpapers from builtin_wallpapers into the wallpapers folder.
 * import checks a source image with check_image, names it by cleaned_name plus content_tag and
 * writes it with write_whole. list_custom reads the backgrounds folder back, recovering the shown
 * name with display_name, and remove deletes one file after resolving it into that folder.
 * materialize and import both create their folder through create_dirs before writing.
 */
#include "backgrounds.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "services/backgrounds/image_check.hpp"
#include "services/backgrounds/wallpapers.hpp"
#include "base/fs_path.hpp"
#include "base/fs_util.hpp"
#include "base/siphash.hpp"
#include "base/utf8.hpp"
#include "base/text.hpp"

namespace velquin::backgrounds {

namespace {

constexpr std::string_view kWallpapers = "wallpapers";
constexpr std::string_view kBackgrounds = "backgrounds";

// mkdir -p; an existing folder is no error.
bool is_dir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tries mkdir first and only on ENOENT creates the parent recursively and retries, so an existing
// folder costs one call. The recursion ends with the ENOENT error once the parent no longer
// shrinks (it equals the path or is "."). Any failure is forgiven when the path is now a
// directory, which covers EEXIST and another process creating it meanwhile; an existing regular
// file keeps the mkdir error.
Status create_dirs(const std::string& path) {
    if (path.empty() || ::mkdir(path.c_str(), 0777) == 0) return {};
    int err = errno;
    if (err == ENOENT) {
        std::string parent = fs_path::parent(path);
        if (parent == path || parent == ".") return std::unexpected(Error::os(err));
        VQ_CHECK(create_dirs(parent));
        if (::mkdir(path.c_str(), 0777) == 0) return {};
        err = errno;
    }
    if (is_dir(path)) return {};
    return std::unexpected(Error::os(err));
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Times before the epoch give 0, so they sort last; tv_sec 2 with tv_nsec 345678901 gives 2000 +
// 345 = 2345.
uint64_t millis(const struct timespec& t) {
    if (t.tv_sec < 0) return 0;
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// Writes the bytes to a temporary file beside `dest` and renames it into
// place, so that `dest` exists only whole: the store takes any file of the
// right name for the finished copy of that image.
Status write_whole(const std::string& dest, std::string_view bytes) {
    // The process id keeps names apart between processes and the shared counter keeps them apart
    // within one. O_EXCL retried up to 100 times on EEXIST never reuses a leftover file, and
    // O_NOFOLLOW refuses a link at the temporary name.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dest + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) return std::unexpected(Error::os(errno));
    }
    if (fd < 0) return std::unexpected(Error::os(EEXIST));
    Status result = write_all(fd, bytes);
    // The data is flushed before the rename, so the final name never points at a file whose bytes
    // are still unwritten.
    if (result && ::fsync(fd) != 0) result = std::unexpected(Error::os(errno));
    if (::close(fd) != 0 && result) result = std::unexpected(Error::os(errno));
    if (result && ::rename(temp.c_str(), dest.c_str()) != 0) result = std::unexpected(Error::os(errno));
    // Once the file was opened, any failure removes it again, so no partial file is left beside
    // dest.
    if (!result) ::unlink(temp.c_str());
    return result;
}

}  // namespace

Result<std::vector<BackgroundPreset>> materialize(const std::string& data_dir) {
    const std::string folder = fs_path::join(data_dir, kWallpapers);
    VQ_CHECK(create_dirs(folder).context("creating wallpapers dir " + folder));
    std::vector<BackgroundPreset> presets;
    for (const auto& w : builtin_wallpapers()) {
        const std::string file = fs_path::join(folder, std::string(w.id) + ".png");
        struct stat st;
        // Size is the only check: a file of the right size but other contents is kept as it is.
        bool intact = ::stat(file.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == w.png.size();
        if (!intact) VQ_CHECK(write_file(file, w.png).context("writing wallpaper " + file));
        presets.push_back({std::string(w.id), std::string(w.name), fs_path::to_text(file)});
    }
    return presets;
}

std::vector<BackgroundPreset> list_custom(const std::string& data_dir) {
    const std::string folder = fs_path::join(data_dir, kBackgrounds);
    std::vector<std::pair<uint64_t, BackgroundPreset>> found;
    DIR* dir = ::opendir(folder.c_str());
    // A missing or unreadable folder gives an empty list, not an error.
    if (!dir) return {};
    while (struct dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == ".." || !fs_path::has_extension(name)) continue;
        std::string_view ext = fs_path::extension(name);
        if (ext.empty() || !is_valid_utf8(ext)) continue;
        std::string lower = velquin::text::ascii_lower(ext);
        if (lower != "png" && lower != "jpg" && lower != "jpeg") continue;
        std::string_view stem = fs_path::stem(name);
        if (!is_valid_utf8(stem)) continue;
        struct stat st;
        // The link itself is examined, not its target; a failed stat gives time 0, which sorts
        // last.
        uint64_t time = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? millis(st.st_mtim) : 0;
        // The id keeps the whole stem with its tag; only the shown name drops the tag.
        found.emplace_back(time, BackgroundPreset{std::string(stem), std::string(display_name(stem)),
                                                  fs_path::to_text(fs_path::join(folder, name))});
    }
    ::closedir(dir);
    // Newest first; the stable sort keeps entries with equal times in the order readdir gave them.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<BackgroundPreset> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

std::string cleaned_name(std::string_view stem) {
    std::string out;
    // Steps over whole UTF-8 sequences, so each multi-byte character becomes one "_": "Café 2"
    // gives "Caf_ 2". A byte utf8_len rejects is consumed alone.
    for (size_t i = 0; i < stem.size();) {
        size_t n = utf8_len(stem, i);
        if (n == 0) n = 1;
        char c = stem[i];
        bool keep = n == 1 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == ' ' || c == '_' || c == '-');
        out += keep ? c : '_';
        i += n;
    }
    auto trim = [&](char ch) {
        size_t a = out.find_first_not_of(ch);
        if (a == std::string::npos) {
            out.clear();
            return;
        }
        size_t b = out.find_last_not_of(ch);
        out = out.substr(a, b - a + 1);
    };
    // Spaces, then dashes, then spaces again, so " - x - " becomes "- x -", then " x ", then "x".
    // Underscores stay.
    trim(' ');
    trim('-');
    trim(' ');
    // All bytes are ASCII by now, so cutting at 40 never splits a character.
    if (out.size() > 40) out.resize(40);
    if (out.empty()) out = "image";
    return out;
}

std::string content_tag(std::string_view bytes) {
    SipHasher13 hasher(0, 0);
    hasher.write(bytes);
    // %08x pads to eight lower-case digits, so 0x1f gives "0000001f", the exact shape display_name
    // strips.
    uint32_t low = static_cast<uint32_t>(hasher.finish());
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", low);
    return buf;
}

std::string_view display_name(std::string_view stem) {
    auto dash = stem.rfind('-');
    // "sunset-0a1b2c3d" gives "sunset". A stem starting with the dash, or with a suffix that is
    // not eight digits long, is returned whole.
    if (dash == std::string_view::npos || dash == 0 || stem.size() - dash - 1 != 8) return stem;
    for (size_t i = dash + 1; i < stem.size(); ++i) {
        if (!is_hex_digit(stem[i])) return stem;
    }
    return stem.substr(0, dash);
}

Result<BackgroundPreset> import(const std::string& data_dir, const std::string& source) {
    std::string_view file_name = fs_path::file_name(source);
    // The type is decided by the source name alone, before anything is read.
    std::string_view ext = fs_path::has_extension(file_name) ? fs_path::extension(file_name) : std::string_view{};
    std::string lower = is_valid_utf8(ext) ? velquin::text::ascii_lower(ext) : std::string();
    if (lower != "png" && lower != "jpg" && lower != "jpeg") {
        return fail("unsupported image type — use a PNG or JPEG file");
    }
    // "jpeg" is stored as "jpg"; list_custom accepts both.
    const std::string stored_ext = lower == "png" ? "png" : "jpg";

    const std::string reading = "reading image " + source;
    // c_str would end the path at the NUL and name another file.
    if (source.find('\0') != std::string::npos) {
        return std::unexpected(Error("file name contained an unexpected NUL byte").context(reading));
    }
    struct stat st;
    if (::stat(source.c_str(), &st) != 0) return std::unexpected(Error::os(errno).context(reading));
    // The size test avoids reading a huge file, and read_file keeps the same cap in case the file
    // grows in between.
    if (static_cast<uint64_t>(st.st_size) > kMaxImportBytes) return fail("image is too large — keep it under 64 MB");
    const std::string bytes = VQ_TRY(read_file(source, kMaxImportBytes).context(reading));

    VQ_CHECK(check_image(bytes).context("file is not a valid PNG or JPEG image"));

    const std::string folder = fs_path::join(data_dir, kBackgrounds);
    VQ_CHECK(create_dirs(folder).context("creating backgrounds dir " + folder));

    std::string_view stem = fs_path::stem(file_name);
    const std::string name = cleaned_name(is_valid_utf8(stem) ? stem : std::string_view("image"));
    // The same image under the same name always maps to the same file, while different contents
    // under one name get separate files.
    const std::string id = name + "-" + content_tag(bytes);
    const std::string dest = fs_path::join(folder, id + "." + stored_ext);
    // An existing file is taken as already stored; write_whole makes sure a file of that name is
    // only ever complete.
    if (::stat(dest.c_str(), &st) != 0) VQ_CHECK(write_whole(dest, bytes).context("writing background " + dest));
    return BackgroundPreset{id, name, fs_path::to_text(dest)};
}

Status remove(const std::string& data_dir, const std::string& path) {
    // Both paths are canonicalized, so links and ".." are resolved before the containment test.
    const std::string folder = VQ_TRY(
        fs_path::canonicalize(fs_path::join(data_dir, kBackgrounds)).context("backgrounds folder does not exist"));
    const std::string target = VQ_TRY(fs_path::canonicalize(path).context("background not found"));
    // The folder itself is refused as well as anything outside it.
    if (target == folder || !fs_path::is_within(target, folder)) {
        return fail("refusing to delete outside the backgrounds folder");
    }
    if (::unlink(target.c_str()) != 0) {
        return std::unexpected(Error::os(errno).context("deleting custom background"));
    }
    return {};
}

}  // namespace velquin::backgrounds
