// The frame style of a project: what fills the output behind the card, the
// card's margin, corners, shadow and window chrome, the output's aspect, and
// the motion-blur and reframing switches.
#pragma once

#include <array>
#include <string>
#include <variant>

#include "../json/record.hpp"
#include "page_type.hpp"

namespace velquin {

enum class FrameStyle { None, Macos, Browser };
enum class AspectPreset { Auto, Ratio16x9, Ratio9x16, Ratio1x1, Ratio4x3 };

// Colours are "#rrggbb" or "#rgb" (any number of leading '#', surrounding
// white space ignored) when the renderer prepares the background; they are
// kept exactly as given.
struct BackgroundStyle {
    struct Solid {
        std::string color;
        bool operator==(const Solid&) const = default;
    };
    // A CSS-style linear gradient across the whole frame: 0 degrees runs from
    // `from` at the bottom to `to` at the top, growing clockwise.
    struct Gradient {
        std::string from;
        std::string to;
        double angle_deg = 0.0;
        bool operator==(const Gradient&) const = default;
    };
    // A PNG or JPEG file (told apart by the extension), scaled to cover.
    struct Image {
        std::string path;
        bool operator==(const Image&) const = default;
    };
    // A soft field of the current frame's colours; brighter as it grows.
    struct Ambient {
        double intensity = 65.0;  // percent; the renderer uses 0..100
        bool operator==(const Ambient&) const = default;
    };

    std::variant<Solid, Gradient, Image, Ambient> kind;
    bool operator==(const BackgroundStyle&) const = default;
};

struct StyleSettings {
    BackgroundStyle background;
    double padding_pct = 0.0;        // of the output's shorter side; the renderer uses 0..40
    double corner_radius_pct = 0.0;  // of the card's shorter side; the renderer uses 0..50
    double shadow = 35.0;            // percent; 0 or less draws none
    FrameStyle frame = FrameStyle::None;
    AspectPreset aspect = AspectPreset::Auto;
    double background_blur = 0.0;  // px at 1080 output lines; image backgrounds only
    bool motion_blur = false;
    bool auto_reframe = false;  // crop the recording to the output's aspect
    bool operator==(const StyleSettings&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct EnumDecl<velquin::FrameStyle> {
    static constexpr std::array<std::string_view, 3> names = {"none", "macos", "browser"};
};

template <>
struct EnumDecl<velquin::AspectPreset> {
    static constexpr std::array<std::string_view, 5> names = {"auto", "16:9", "9:16", "1:1", "4:3"};
};

// An internally tagged union: one object whose member "kind" names the kind,
// with the kind's own keys beside it. The kind is read first wherever it
// stands, so an error in it comes before any error in the other members;
// written with "kind" first.
template <>
struct Codec<velquin::BackgroundStyle> {
    static std::string_view expected() { return "internally tagged enum BackgroundStyle"; }
    static Res<velquin::BackgroundStyle> from_value(const Value& v);
    static Res<velquin::BackgroundStyle> from_stream(Scanner& sc);
    static void write(Writer& w, const velquin::BackgroundStyle& v);
};

}  // namespace velquin::json

namespace velquin::types {

template <>
struct OwnPageDecl<velquin::BackgroundStyle> {
    static std::string text(std::string_view name, const PageNames& names);
};

}  // namespace velquin::types

namespace velquin::json {

template <>
struct RecordDecl<velquin::StyleSettings> {
    using T = velquin::StyleSettings;
    static constexpr std::string_view name = "StyleSettings";
    static constexpr auto fields = std::make_tuple(
        field("background", &T::background), field("paddingPct", &T::padding_pct),
        field("cornerRadiusPct", &T::corner_radius_pct), field("shadow", &T::shadow, Presence::Default),
        field("frame", &T::frame, Presence::Default), field("aspect", &T::aspect, Presence::Default),
        field("backgroundBlur", &T::background_blur, Presence::Default),
        field("motionBlur", &T::motion_blur, Presence::Default),
        field("autoReframe", &T::auto_reframe, Presence::Default));
};

// Its JSON code is compiled once, in style.cpp.
VELQUIN_JSON_EXTERN(velquin::StyleSettings);

}  // namespace velquin::json
