// The look of the cursor that the export draws over the recording.
#pragma once

#include <array>

#include "../json/record.hpp"

namespace velquin {

enum class CursorTheme { Arrow, ArrowLight, Dot, Ring };

// A default-constructed style is the one a project without a "cursor" key
// gets: no drawn cursor. Inside a present "cursor" object only the last four
// keys have defaults, and those are the same.
struct CursorStyle {
    bool enabled = false;
    double size = 1.0;       // factor on the standard size
    double smoothing = 0.5;  // 0 = raw path .. 1 = strongest; the renderer clamps
    bool click_highlights = true;  // ripples; only for reliable cursor tracks
    bool click_scale = true;       // brief shrink at each click
    bool hide_idle = false;
    bool click_sound = false;  // mixed into the audio; GIF has none
    CursorTheme theme = CursorTheme::Arrow;
    bool operator==(const CursorStyle&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct EnumDecl<velquin::CursorTheme> {
    static constexpr std::array<std::string_view, 4> names = {"arrow", "arrowLight", "dot", "ring"};
};

template <>
struct RecordDecl<velquin::CursorStyle> {
    using T = velquin::CursorStyle;
    static constexpr std::string_view name = "CursorStyle";
    static constexpr auto fields = std::make_tuple(
        field("enabled", &T::enabled), field("size", &T::size), field("smoothing", &T::smoothing),
        field("clickHighlights", &T::click_highlights),
        field("clickScale", &T::click_scale, Presence::Default),
        field("hideIdle", &T::hide_idle, Presence::Default),
        field("clickSound", &T::click_sound, Presence::Default),
        field("theme", &T::theme, Presence::Default));
};

// Its JSON code is compiled once, in cursor_style.cpp.
VELQUIN_JSON_EXTERN(velquin::CursorStyle);

}  // namespace velquin::json
