// `system_audio_available` against a private PulseAudio daemon: its default
// output has a monitor, which carries what the computer plays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "commands/status.hpp"

namespace velquin::commands {
namespace {

TEST(SystemAudio, AvailableWithASoundServerAndNotWithout) {
    EXPECT_TRUE(system_audio_available());
    const char* server = std::getenv("PULSE_SERVER");
    ASSERT_NE(server, nullptr);
    const std::string keep = server;
    ::setenv("PULSE_SERVER", "unix:/nonexistent/velquin-no-server", 1);
    EXPECT_FALSE(system_audio_available());
    ::setenv("PULSE_SERVER", keep.c_str(), 1);
}

}  // namespace
}  // namespace velquin::commands
