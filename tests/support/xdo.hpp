// Real input for X11 tests: runs xdotool against the test's X server (an
// argument vector, no shell) and waits for it. A press shorter than one poll
// of the cursor tracker would go unseen, so presses are held.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace velquin::testing {

inline void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "xdotool failed";
}

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

constexpr int kHoldMs = 50;

inline void held_click(int button = 1) {
    xdo({"mousedown", std::to_string(button)});
    pause_ms(kHoldMs);
    xdo({"mouseup", std::to_string(button)});
}

inline void held_key(const std::string& key) {
    xdo({"keydown", key});
    pause_ms(kHoldMs);
    xdo({"keyup", key});
}

}  // namespace velquin::testing
