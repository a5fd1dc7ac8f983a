// The input track of a recording ("cursor.json"): pointer samples, clicks and
// drags, key presses, scrolls and front-window rectangles. Times are ms of
// recording time (pauses removed); positions are fractions of the captured
// area, origin top left. Every list is in non-decreasing time order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "../json/record.hpp"

namespace velquin {

struct CursorSample {
    uint64_t t_ms = 0;
    double x = 0.0;  // clamped to 0..1
    double y = 0.0;
    bool operator==(const CursorSample&) const = default;
};

enum class ClickButton { Left, Right, Middle };

struct ClickEvent {
    uint64_t t_ms = 0;  // button down
    double x = 0.0;
    double y = 0.0;
    ClickButton button = ClickButton::Left;
    // The pointer travelled more than 0.008 between press and release; only a
    // drag has the three end values.
    bool is_drag = false;
    std::optional<uint64_t> end_t_ms;
    std::optional<double> end_x;
    std::optional<double> end_y;
    bool operator==(const ClickEvent&) const = default;
};

struct KeyEvent {
    uint64_t t_ms = 0;
    std::string key;  // label as shown to viewers ("A", "↵", "F5", ...)
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    bool operator==(const KeyEvent&) const = default;
};

struct ScrollEvent {
    uint64_t t_ms = 0;
    double x = 0.0;
    double y = 0.0;
    double dx = 0.0;  // wheel steps; never both zero
    double dy = 0.0;
    bool operator==(const ScrollEvent&) const = default;
};

struct WindowSample {
    uint64_t t_ms = 0;
    double x = 0.0;  // relative to the area, not clamped
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    bool operator==(const WindowSample&) const = default;
};

struct CursorRecording {
    std::vector<CursorSample> samples;
    std::vector<ClickEvent> clicks;
    std::vector<KeyEvent> keys;
    std::vector<ScrollEvent> scrolls;
    std::vector<WindowSample> windows;
    bool operator==(const CursorRecording&) const = default;
};

// Reads a "cursor.json": the whole file as UTF-8 text, then the stream path.
// Errors carry no context phrase: a file error is the system's text, a parse
// error the reader's message with its position.
Result<CursorRecording> read_cursor_file(const std::string& path);

}  // namespace velquin

namespace velquin::json {

template <>
struct EnumDecl<velquin::ClickButton> {
    static constexpr std::array<std::string_view, 3> names = {"left", "right", "middle"};
};

template <>
struct RecordDecl<velquin::CursorSample> {
    using T = velquin::CursorSample;
    static constexpr std::string_view name = "CursorSample";
    static constexpr auto fields =
        std::make_tuple(field("tMs", &T::t_ms), field("x", &T::x), field("y", &T::y));
};

template <>
struct RecordDecl<velquin::ClickEvent> {
    using T = velquin::ClickEvent;
    static constexpr std::string_view name = "ClickEvent";
    static constexpr auto fields = std::make_tuple(
        field("tMs", &T::t_ms), field("x", &T::x), field("y", &T::y), field("button", &T::button),
        field("isDrag", &T::is_drag, Presence::Default), field("endTMs", &T::end_t_ms),
        field("endX", &T::end_x), field("endY", &T::end_y));
};

template <>
struct RecordDecl<velquin::KeyEvent> {
    using T = velquin::KeyEvent;
    static constexpr std::string_view name = "KeyEvent";
    static constexpr auto fields = std::make_tuple(
        field("tMs", &T::t_ms), field("key", &T::key), field("shift", &T::shift),
        field("ctrl", &T::ctrl), field("alt", &T::alt), field("meta", &T::meta));
};

template <>
struct RecordDecl<velquin::ScrollEvent> {
    using T = velquin::ScrollEvent;
    static constexpr std::string_view name = "ScrollEvent";
    static constexpr auto fields = std::make_tuple(field("tMs", &T::t_ms), field("x", &T::x),
                                                   field("y", &T::y), field("dx", &T::dx),
                                                   field("dy", &T::dy));
};

template <>
struct RecordDecl<velquin::WindowSample> {
    using T = velquin::WindowSample;
    static constexpr std::string_view name = "WindowSample";
    static constexpr auto fields = std::make_tuple(field("tMs", &T::t_ms), field("x", &T::x),
                                                   field("y", &T::y), field("w", &T::w),
                                                   field("h", &T::h));
};

template <>
struct RecordDecl<velquin::CursorRecording> {
    using T = velquin::CursorRecording;
    static constexpr std::string_view name = "CursorRecording";
    static constexpr auto fields = std::make_tuple(
        field("samples", &T::samples), field("clicks", &T::clicks),
        field("keys", &T::keys, Presence::Default), field("scrolls", &T::scrolls, Presence::Default),
        field("windows", &T::windows, Presence::Default));
};

// Their JSON code is compiled once, in cursor_data.cpp.
VELQUIN_JSON_EXTERN(velquin::CursorSample);
VELQUIN_JSON_EXTERN(velquin::ClickEvent);
VELQUIN_JSON_EXTERN(velquin::KeyEvent);
VELQUIN_JSON_EXTERN(velquin::ScrollEvent);
VELQUIN_JSON_EXTERN(velquin::WindowSample);
VELQUIN_JSON_EXTERN(velquin::CursorRecording);

}  // namespace velquin::json
