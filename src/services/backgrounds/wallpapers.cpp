/*
 * Exposes the built-in wallpapers as a fixed table of id, shown name and the bytes of the image.
 * Each byte view spans a begin/end pair of extern arrays declared through VQ_WALLPAPER.
 * builtin_wallpapers builds the table once in a function-local static, so the returned span and
 * its views stay valid for the whole run.
 */
#include "wallpapers.hpp"

#include <array>

// Defined by the generated wallpaper_data.cpp (see cmake/deps/backgrounds.cmake).
#define VQ_WALLPAPER(sym)                                     \
    extern "C" const char velquin_wallpaper_##sym##_begin[]; \
    extern "C" const char velquin_wallpaper_##sym##_end[];
VQ_WALLPAPER(aurora)
VQ_WALLPAPER(sunset)
VQ_WALLPAPER(violet_haze)
VQ_WALLPAPER(ocean)
VQ_WALLPAPER(ember)
VQ_WALLPAPER(twilight)
#undef VQ_WALLPAPER

namespace velquin::backgrounds {

namespace {

std::string_view bytes(const char* begin, const char* end) {
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace

std::span<const Wallpaper> builtin_wallpapers() {
#define VQ_BYTES(sym) bytes(velquin_wallpaper_##sym##_begin, velquin_wallpaper_##sym##_end)
    // The ids use dashes where the symbols use underscores, and they become file names in the
    // wallpapers folder.
    static const std::array<Wallpaper, 6> table = {{
        {"aurora", "Aurora", VQ_BYTES(aurora)},
        {"sunset", "Sunset", VQ_BYTES(sunset)},
        {"violet-haze", "Violet Haze", VQ_BYTES(violet_haze)},
        {"ocean", "Ocean", VQ_BYTES(ocean)},
        {"ember", "Ember", VQ_BYTES(ember)},
        {"twilight", "Twilight", VQ_BYTES(twilight)},
    }};
#undef VQ_BYTES
    return table;
}

}  // namespace velquin::backgrounds
