// Answers of the status and recording-state commands: whether the program may
// capture the screen, where a capture target lies, and what the running
// recording is doing. Only ever written (compact form).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "../json/record.hpp"

namespace velquin {

struct PermissionStatus {
    bool screen_recording = false;
    bool microphone = true;  // nothing to ask for: always granted
    bool operator==(const PermissionStatus&) const = default;
};

// A target's rectangle in global display coordinates (origin at the top-left
// corner of the screen, y growing downward).
struct DisplayBounds {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    bool operator==(const DisplayBounds&) const = default;
};

enum class RecordingStatus { Idle, Recording, Paused };

struct RecordingState {
    RecordingStatus status = RecordingStatus::Idle;
    uint64_t elapsed_ms = 0;  // recording time without pauses, truncated
    bool operator==(const RecordingState&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct RecordDecl<velquin::PermissionStatus> {
    using T = velquin::PermissionStatus;
    static constexpr std::string_view name = "PermissionStatus";
    static constexpr auto fields =
        std::make_tuple(field("screenRecording", &T::screen_recording), field("microphone", &T::microphone));
};

template <>
struct RecordDecl<velquin::DisplayBounds> {
    using T = velquin::DisplayBounds;
    static constexpr std::string_view name = "DisplayBounds";
    static constexpr auto fields =
        std::make_tuple(field("x", &T::x), field("y", &T::y), field("w", &T::w), field("h", &T::h));
};

template <>
struct EnumDecl<velquin::RecordingStatus> {
    static constexpr std::array<std::string_view, 3> names = {"idle", "recording", "paused"};
};

template <>
struct RecordDecl<velquin::RecordingState> {
    using T = velquin::RecordingState;
    static constexpr std::string_view name = "RecordingState";
    static constexpr auto fields =
        std::make_tuple(field("status", &T::status), field("elapsedMs", &T::elapsed_ms));
};

// Their JSON code is compiled once, in status_records.cpp.
VELQUIN_JSON_EXTERN(velquin::PermissionStatus);
VELQUIN_JSON_EXTERN(velquin::DisplayBounds);
VELQUIN_JSON_EXTERN(velquin::RecordingState);

}  // namespace velquin::json
