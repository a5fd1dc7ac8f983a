// The user's settings ("settings.json"): the defaults the page offers for a
// new recording, the countdown, the global hot keys, the first-run
// introduction and the diagnostics log. Every key is required; a
// default-constructed value is the record used whenever the file cannot be.
#pragma once

#include <cstdint>

#include "../json/record.hpp"
#include "export_settings.hpp"

namespace velquin {

struct AppSettings {
    uint32_t default_fps = 30;  // frames per second of a new recording
    ExportQuality default_quality = ExportQuality::Medium;
    uint32_t countdown_secs = 3;  // before a recording starts
    bool hotkeys_enabled = true;  // the three recording hot keys are registered
    bool capture_cursor = false;  // draw the system cursor into new recordings
    bool onboarding_done = false;
    bool diagnostics = false;  // log lines also go to "diagnostics.log"
    bool operator==(const AppSettings&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct RecordDecl<velquin::AppSettings> {
    using T = velquin::AppSettings;
    static constexpr std::string_view name = "AppSettings";
    static constexpr auto fields = std::make_tuple(
        field("defaultFps", &T::default_fps), field("defaultQuality", &T::default_quality),
        field("countdownSecs", &T::countdown_secs), field("hotkeysEnabled", &T::hotkeys_enabled),
        field("captureCursor", &T::capture_cursor), field("onboardingDone", &T::onboarding_done),
        field("diagnostics", &T::diagnostics));
};

// Its JSON code is compiled once, in app_settings.cpp.
VELQUIN_JSON_EXTERN(velquin::AppSettings);

}  // namespace velquin::json
