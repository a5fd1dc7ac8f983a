/*
 * Turns on WebKit's audio mixer through its environment variable unless the user already chose a
 * value, and logs which of the two happened.
 */
#include "shell/page_media.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/log.hpp"

namespace velquin::shell {

namespace {
constexpr std::string_view kTarget = "velquin::shell";
constexpr const char* kMixerSetting = "WEBKIT_GST_ENABLE_AUDIO_MIXER";
}  // namespace

bool apply_page_media() {
    if (const char* set = std::getenv(kMixerSetting)) {
        log::info(kTarget, std::string("the page's media sound: ") + kMixerSetting + " set to \"" + set + "\"");
        // Only the exact value "1" counts as asking for the mixer; any other value the user set is
        // kept and reported as false.
        return std::string_view(set) == "1";
    }
    ::setenv(kMixerSetting, "1", 0);
    log::info(kTarget, "the page's media play their sound through WebKit's mixer");
    return true;
}

}  // namespace velquin::shell
