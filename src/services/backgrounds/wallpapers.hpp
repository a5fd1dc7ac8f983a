// The six built-in wallpapers carried inside the program: 1920x1080 RGB PNG
// files drawn at build time (tools/make_wallpapers.cpp), in their fixed order.
#pragma once

#include <span>
#include <string_view>

namespace velquin::backgrounds {

struct Wallpaper {
    std::string_view id;    // file stem in the "wallpapers" folder
    std::string_view name;  // shown to the user
    std::string_view png;   // the complete file
};

std::span<const Wallpaper> builtin_wallpapers();

}  // namespace velquin::backgrounds
