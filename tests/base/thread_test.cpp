// The thread helper: the name is the system's thread name, an exception that
// escapes the body is a panic in the diagnostics log and not the end of the
// process, and a thread the system cannot create is an error in its words.
#include "base/thread.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "base/diagnostics.hpp"

namespace velquin {
namespace {

std::string name_inside(const std::string& name) {
    std::string seen;
    auto t = Thread::start(name, [&] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        seen = buf;
    });
    EXPECT_TRUE(t.has_value()) << (t ? "" : err_str(t.error()));
    if (t) t->join();
    return seen;
}

TEST(Thread, RunsTheBodyUnderItsNameCutTo15Bytes) {
    struct Case {
        std::string name, seen;
    };
    for (const Case& c : {Case{"recorder", "recorder"}, Case{"exactly-15-long", "exactly-15-long"},
                          Case{"a-name-that-is-much-too-long", "a-name-that-is-"},
                          // Not cut inside a character: "é" takes bytes 15 and 16.
                          Case{"fourteen-bytes\u00e9x", "fourteen-bytes"}}) {
        EXPECT_EQ(name_inside(c.name), c.seen) << c.name;
    }
}

TEST(Thread, AnEscapingExceptionIsAPanicInTheDiagnosticsLogAndTheProcessGoesOn) {
    char dir_template[] = "/tmp/velquin-thread-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    diagnostics::set_enabled(dir, true);
    std::atomic<bool> after{false};
    auto t = Thread::start("test-panic", [&] {
        throw std::runtime_error("the body failed");
        after = true;
    });
    ASSERT_TRUE(t.has_value());
    t->join();
    // The detached kind reports the same way; wait for its line.
    ASSERT_TRUE(Thread::start_detached("test-detached", [] { throw std::string("a thrown string"); }).has_value());
    std::string log;
    for (int i = 0; i < 2000 && log.find("a thrown string") == std::string::npos; ++i) {
        std::ifstream in(dir + "/diagnostics.log");
        std::stringstream s;
        s << in.rdbuf();
        log = s.str();
        if (log.find("a thrown string") == std::string::npos) ::usleep(10'000);
    }
    diagnostics::set_enabled(dir, false);
    std::system(("rm -rf " + dir).c_str());
    EXPECT_FALSE(after.load());
    EXPECT_NE(log.find("[PANIC] panicked at thread test-panic:\nthe body failed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[PANIC] panicked at thread test-detached:\na thrown string\n"), std::string::npos) << log;
}

TEST(Thread, AThreadTheSystemCannotCreateIsAnErrorInItsWords) {
    // A stack larger than any address space: the system refuses the thread.
    constexpr size_t kHugeStack = size_t{1} << 50;
    std::atomic<bool> ran{false};
    auto t = Thread::start("test-refused", [&] { ran = true; }, kHugeStack);
    ASSERT_FALSE(t.has_value());
    const std::string text = err_str(t.error());
    EXPECT_TRUE(text == err_str(Error::os(EAGAIN)) || text == err_str(Error::os(ENOMEM))) << text;
    auto d = Thread::start_detached("test-refused", [&] { ran = true; }, kHugeStack);
    ASSERT_FALSE(d.has_value());
    EXPECT_NE(err_str(d.error()).find("(os error "), std::string::npos);
    EXPECT_FALSE(ran.load());
}

TEST(Thread, AHandleMovesAndJoinsOnce) {
    std::atomic<int> runs{0};
    Thread empty;
    EXPECT_FALSE(empty.joinable());
    empty.join();
    auto t = Thread::start("test-move", [&] { ++runs; });
    ASSERT_TRUE(t.has_value());
    Thread moved = std::move(*t);
    EXPECT_FALSE(t->joinable());
    EXPECT_TRUE(moved.joinable());
    moved.join();
    moved.join();
    EXPECT_FALSE(moved.joinable());
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace velquin
