/*
 * Builds the RGBA frames, four bytes per pixel row by row, that the effect tests draw on: a
 * pattern whose every channel changes with x and y, or one opaque colour. count_changed counts
 * differing pixels, and carried_face parses the built-in typeface once, on first call, and returns
 * that same object to every caller.
 */
#include "frames.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace velquin::render::test {

Image patterned(size_t width, size_t height) {
    Image img{width, height, std::vector<uint8_t>(width * height * 4)};
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            uint8_t* p = px(img, x, y);
            // Each channel wraps modulo 256 through the cast; at x = 100, y = 0 the red byte is
            // 300, stored as 44.
            p[0] = static_cast<uint8_t>(x * 3 + y);
            p[1] = static_cast<uint8_t>(30 + y * 5);
            p[2] = static_cast<uint8_t>((x * 5) ^ (y * 7));
            p[3] = static_cast<uint8_t>(x + y * 13);
        }
    }
    return img;
}

Image solid(size_t width, size_t height, uint8_t r, uint8_t g, uint8_t b) {
    Image img{width, height, std::vector<uint8_t>(width * height * 4)};
    for (size_t i = 0; i < width * height; ++i) {
        img.rgba[i * 4 + 0] = r;
        img.rgba[i * 4 + 1] = g;
        img.rgba[i * 4 + 2] = b;
        img.rgba[i * 4 + 3] = 255;
    }
    return img;
}

size_t count_changed(const Image& a, const Image& b) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4) {
        if (std::memcmp(&a.rgba[i], &b.rgba[i], 4) != 0) ++n;
    }
    return n;
}

const draw::Typeface& carried_face() {
    static const draw::Typeface face = [] {
        auto f = draw::Typeface::carried();
        if (!f) {
            std::cerr << "carried font does not parse: " << err_str(f.error()) << "\n";
            std::abort();
        }
        return std::move(*f);
    }();
    return face;
}

}  // namespace velquin::render::test
