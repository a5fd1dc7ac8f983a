// Frames for the effect tests: a patterned background whose every channel
// varies, helpers to read pixels, and the carried typeface parsed once.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "golden.hpp"
#include "render/text.hpp"
#include "types/caption.hpp"
#include "types/cursor_data.hpp"

namespace velquin::render::test {

// Every channel, alpha included, varies from pixel to pixel.
Image patterned(size_t width, size_t height);
// One colour everywhere, alpha 255.
Image solid(size_t width, size_t height, uint8_t r, uint8_t g, uint8_t b);

inline uint8_t* px(Image& img, size_t x, size_t y) { return &img.rgba[(y * img.width + x) * 4]; }
inline const uint8_t* px(const Image& img, size_t x, size_t y) {
    return &img.rgba[(y * img.width + x) * 4];
}

// Number of pixels whose bytes differ between two frames of one size.
size_t count_changed(const Image& a, const Image& b);

const draw::Typeface& carried_face();

inline ClickEvent click(uint64_t t, double x, double y) {
    ClickEvent c;
    c.t_ms = t;
    c.x = x;
    c.y = y;
    return c;
}

inline KeyEvent key(uint64_t t, std::string name, bool shift = false, bool ctrl = false,
                    bool alt = false, bool meta = false) {
    KeyEvent k;
    k.t_ms = t;
    k.key = std::move(name);
    k.shift = shift;
    k.ctrl = ctrl;
    k.alt = alt;
    k.meta = meta;
    return k;
}

inline Caption caption(uint64_t start, uint64_t end, std::string text,
                       std::vector<CaptionWord> words = {}) {
    Caption c;
    c.id = "cap";
    c.start_ms = start;
    c.end_ms = end;
    c.text = std::move(text);
    c.words = std::move(words);
    return c;
}

}  // namespace velquin::render::test
