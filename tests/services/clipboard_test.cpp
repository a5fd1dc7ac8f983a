// copy_file_to_clipboard under a private X server, read back with xclip as
// another program on the desktop would.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "support.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;

// Reads the command's whole stdout until EOF. A failed popen returns a marker string, so the
// assertion shows it.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return "<popen failed>";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

std::string paste(const std::string& target) {
    // `timeout` bounds the wait if no owner answers. Dropping stderr makes an unoffered target
    // read as "".
    return run("timeout 10 xclip -o -selection clipboard -t '" + target + "' 2>/dev/null");
}

// Threads of this process named "clipboard".
int clipboard_threads() {
    int n = 0;
    // Counts entries under /proc/self/task whose comm reads "clipboard" followed by a newline.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        if (test::fs_read(task.path() / "comm") == "clipboard\n") ++n;
    }
    return n;
}

bool wait_for_threads(int want) {
    // Polls up to 100 times at 20 ms, giving the owner thread about two seconds to start or stop.
    for (int i = 0; i < 100; ++i) {
        if (clipboard_threads() == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Clipboard, OffersTheFileAsAFileListUntilAnotherProgramTakesIt) {
    test::ScopedHome home("clipboard");
    const fs::path file = home.root() / "out dir" / "a b\"c\\d.mp4";
    test::write_bytes(file, "video");
    test::Harness h;
    commands::Answer a = h.call("copy_file_to_clipboard", "path", file.string());
    ASSERT_TRUE(a.ok) << a.text;
    // The command answers null at once; serving is left to a background thread.
    EXPECT_EQ(a.text, "null");
    EXPECT_TRUE(wait_for_threads(1));

    std::string uri = "file://";
    // Only space, '"' and '\' are escaped, which are exactly the unusual bytes in this file's
    // name.
    for (char c : file.string()) {
        if (c == ' ') uri += "%20";
        else if (c == '"') uri += "%22";
        else if (c == '\\') uri += "%5C";
        else uri += c;
    }
    EXPECT_EQ(paste("TARGETS"), "TARGETS\nx-special/gnome-copied-files\ntext/uri-list\nUTF8_STRING\n");
    EXPECT_EQ(paste("x-special/gnome-copied-files"), "copy\n" + uri);
    EXPECT_EQ(paste("text/uri-list"), uri + "\r\n");
    EXPECT_EQ(paste("UTF8_STRING"), file.string());
    EXPECT_EQ(paste("image/png"), "") << "no other form is offered";

    // A relative path is named from the working folder; a link stays a link.
    fs::create_symlink(file, home.root() / "link.mp4");
    // Changing the working folder makes "./link.mp4" resolve under the home root; the expected
    // text is the absolute link path, not its target.
    fs::current_path(home.root());
    a = h.call("copy_file_to_clipboard", "path", "./link.mp4");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(paste("UTF8_STRING"), (home.root() / "link.mp4").string());
    EXPECT_TRUE(wait_for_threads(1)) << "the earlier owner ends when the clipboard moves on";

    // Another program takes the clipboard: the owner thread ends.
    // (xclip stays in the background to serve it; its output goes elsewhere
    // so that this read ends.)
    run("printf other | xclip -selection clipboard -i >/dev/null 2>&1");
    EXPECT_EQ(paste("UTF8_STRING"), "other");
    EXPECT_TRUE(wait_for_threads(0));
}

TEST(Clipboard, TakesOnlyRegularFiles) {
    test::ScopedHome home("clipboard-refused");
    fs::create_directories(home.root() / "folder");
    fs::create_symlink(home.root() / "nowhere", home.root() / "dangling.mp4");
    test::Harness h;
    // A folder, a missing file and a dangling link all give the same text and start no owner
    // thread.
    for (const fs::path& p : {home.root() / "folder", home.root() / "missing.mp4", home.root() / "dangling.mp4"}) {
        commands::Answer a = h.call("copy_file_to_clipboard", "path", p.string());
        EXPECT_FALSE(a.ok) << p;
        EXPECT_EQ(a.text, "file not found") << p;
    }
    EXPECT_EQ(clipboard_threads(), 0);
}

TEST(Clipboard, WithoutADisplayTheClipboardCannotBeWritten) {
    test::ScopedHome home("clipboard-no-display");
    test::write_bytes(home.root() / "a.mp4", "x");
    // Overwrites DISPLAY for the rest of the process with a name no server answers.
    setenv("DISPLAY", ":velquin-no-such-display", 1);
    test::Harness h;
    commands::Answer a = h.call("copy_file_to_clipboard", "path", (home.root() / "a.mp4").string());
    EXPECT_EQ(a.text, "could not write the clipboard");
}

}  // namespace
}  // namespace velquin
