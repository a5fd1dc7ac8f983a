// One line of text in the carried typeface (Inter, variable TrueType, used at
// its default instance): `measure_text` gives the advance width that
// `draw_text` lays out, `draw_text` blends the glyphs into an RGBA frame.
// FreeType parses the font and gives the outlines; the coverage comes from
// this module's own signed-area accumulation (render/glyph_raster.hpp).
//
// Sizes: `px` is the distance from the ascender line to the descender line
// in pixels, so one font unit is px / (ascender - descender) pixels. Layout
// runs in 32-bit floats. Kerning is taken from the font's legacy kerning
// table only; the carried font has none, so it draws unkerned.
//
// A `Typeface` is made once per export and then only read; its queries lock
// an internal mutex, so it may be shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "render/draw.hpp"

namespace velquin::render::draw {

// A glyph outline in font units (y up): closed contours of lines and
// quadratic and cubic curves, with its control box.
struct GlyphOutline {
    enum class Op : uint8_t { Move, Line, Quad, Cubic };
    struct Segment {
        Op op;
        Point p[3];  // the points of the segment after the current point
    };
    std::vector<Segment> segments;
    double x_min = 0.0;
    double y_min = 0.0;
    double x_max = 0.0;
    double y_max = 0.0;
};

class Typeface {
public:
    // Parses a font file held in memory (the bytes are copied).
    static Result<Typeface> parse(std::span<const uint8_t> bytes);
    // The typeface built into the program.
    static Result<Typeface> carried();

    Typeface(Typeface&&) noexcept;
    Typeface& operator=(Typeface&&) noexcept;
    ~Typeface();

    int units_per_em() const;
    int ascender() const;   // font units, above the baseline (positive)
    int descender() const;  // font units, below the baseline (negative)

    // Glyph id of a Unicode scalar; 0 when the font has none.
    uint32_t glyph(char32_t c) const;
    // Horizontal advance in font units; 0 when the font gives none.
    int advance(uint32_t glyph) const;
    // Pair kerning from the legacy kerning table; 0 without one.
    int kerning(uint32_t left, uint32_t right) const;
    // Outline at the default instance; nothing for a glyph without contours.
    std::optional<GlyphOutline> outline(uint32_t glyph) const;

private:
    struct Impl;
    explicit Typeface(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The bytes of the font built into the program.
std::span<const uint8_t> carried_font_bytes();

// Advance width in pixels of the UTF-8 text as `draw_text` lays it out; 0 for
// an empty text. Every scalar is one glyph (a line feed included); an invalid
// byte counts as U+FFFD.
double measure_text(const Typeface& face, std::string_view text, float px);

// Draws the text with the left end of its baseline at (x, y). Glyph pixels
// are blended with weight clamp(coverage * alpha, 0, 1) and get alpha 255.
// A size that is not a positive finite number up to kMaxTextPx, or an origin
// that is not finite, draws nothing; each glyph's coverage grid covers only
// the part of the glyph inside the frame.
void draw_text(std::span<uint8_t> frame, size_t width, size_t height, const Typeface& face,
               std::string_view text, double x, double y, float px, const Paint& paint);

// Text larger than this (pixels between ascender and descender lines) is not
// drawn: far beyond any frame, and where 32-bit positions lose the sub-pixel.
inline constexpr float kMaxTextPx = 65536.0f;

}  // namespace velquin::render::draw
