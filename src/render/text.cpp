/*
 * Loads a font from memory through FreeType and answers glyph, advance, kerning and outline
 * queries in unscaled font units, then measures and rasterizes one line of UTF-8 text into an RGBA
 * frame. measure_text and draw_text walk the text the same way: they decode each scalar with
 * next_scalar, map it to a glyph, add kerning against the previous glyph and then its advance, all
 * scaled by px / (ascender - descender). draw_text also fetches each glyph's outline. draw_glyph
 * maps it into pixel space and traces it into a CoverageGrid clipped to the frame, and blend_grid
 * mixes that grid into the pixels. The glyph, advance, kerning and outline queries serialize on
 * the Impl mutex around the one shared FT_Face.
 */
#include "render/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <mutex>
#include <string>

#include "render/glyph_raster.hpp"
#include "render/numeric.hpp"
#include "base/utf8.hpp"

namespace velquin::render::draw {
namespace {

// Builds "what: reason", using FreeType's text for the code when FT_Error_String returns one and
// "FreeType error N" when it returns null.
Error ft_error(FT_Error code, std::string_view what) {
    const char* text = FT_Error_String(code);
    std::string msg(what);
    msg += ": ";
    msg += text ? text : "FreeType error " + std::to_string(code);
    return Error(msg);
}

// Decodes the next scalar of `s` at `i` and advances `i`; an invalid byte is
// one U+FFFD.
char32_t next_scalar(std::string_view s, size_t& i) {
    // A length of 0 means no valid sequence starts at i. Skipping exactly one byte gives one
    // replacement per bad byte, and decoding resumes at the next byte.
    size_t n = utf8_len(s, i);
    if (n == 0) {
        ++i;
        return U'\uFFFD';
    }
    // Reads byte k of the sequence as unsigned, so a high byte is not sign-extended before the
    // masks and shifts.
    auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i + k])); };
    char32_t c;
    // Lead-byte bits are masked by sequence length and each continuation byte adds six bits. For
    // "é" (C3 A9), n = 2 gives (0x03 << 6) | 0x29 = 233, which is U+00E9.
    switch (n) {
        case 1: c = b(0); break;
        case 2: c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
        case 3: c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
        // Any length other than 1, 2 or 3 is decoded as a four-byte sequence.
        default:
            c = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                (b(3) & 0x3F);
            break;
    }
    i += n;
    return c;
}

// A float position as an integer pixel index, saturating (NaN gives 0).
int64_t pixel_index(float v) { return sat_i64(static_cast<double>(v)); }

// Adapts FreeType's outline-walk callbacks to GlyphOutline segments. FT_Outline_Decompose hands
// this object back through `user`, and each callback appends one segment holding only the points
// after the current point, with unused slots left default. Returning 0 lets the walk continue. A
// conic becomes a Quad with its control point first, then its end point.
struct Decomposer {
    GlyphOutline* out;
    static Point pt(const FT_Vector* v) {
        return {static_cast<double>(v->x), static_cast<double>(v->y)};
    }
    static int move_to(const FT_Vector* to, void* user) {
        static_cast<Decomposer*>(user)->out->segments.push_back(
            {GlyphOutline::Op::Move, {pt(to), {}, {}}});
        return 0;
    }
    static int line_to(const FT_Vector* to, void* user) {
        static_cast<Decomposer*>(user)->out->segments.push_back(
            {GlyphOutline::Op::Line, {pt(to), {}, {}}});
        return 0;
    }
    static int conic_to(const FT_Vector* c, const FT_Vector* to, void* user) {
        static_cast<Decomposer*>(user)->out->segments.push_back(
            {GlyphOutline::Op::Quad, {pt(c), pt(to), {}}});
        return 0;
    }
    static int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to,
                        void* user) {
        static_cast<Decomposer*>(user)->out->segments.push_back(
            {GlyphOutline::Op::Cubic, {pt(c1), pt(c2), pt(to)}});
        return 0;
    }
};

}  // namespace

// Owns everything a face needs. The face reads straight from `bytes`, so the buffer must live as
// long as the face does.
struct Typeface::Impl {
    std::vector<uint8_t> bytes;  // FreeType reads the face from here
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int ascender = 0;
    int descender = 0;
    bool has_kerning = false;
    // FreeType faces are not safe for concurrent use; every query holds this.
    mutable std::mutex mutex;

    // The face is released before its library. The null checks matter because parse returns early
    // on failure and destroys a partly built Impl.
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// The move operations and destructor are defaulted here, where Impl is complete, so
// unique_ptr<Impl> can destroy it.
Typeface::Typeface(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Typeface::Typeface(Typeface&&) noexcept = default;
Typeface& Typeface::operator=(Typeface&&) noexcept = default;
Typeface::~Typeface() = default;

// Copies the bytes first, so the face reads memory the Typeface owns. Every failure returns early,
// and destroying `impl` releases whatever FreeType objects were made so far. A font is accepted
// only with scalable outlines, nonzero units per em, a Unicode character map and a positive line
// height.
Result<Typeface> Typeface::parse(std::span<const uint8_t> bytes) {
    auto impl = std::make_unique<Impl>();
    impl->bytes.assign(bytes.begin(), bytes.end());
    if (FT_Error e = FT_Init_FreeType(&impl->library)) return std::unexpected(ft_error(e, "starting FreeType"));
    if (FT_Error e = FT_New_Memory_Face(impl->library, impl->bytes.data(),
                                        static_cast<FT_Long>(impl->bytes.size()), 0, &impl->face)) {
        return std::unexpected(ft_error(e, "reading font"));
    }
    FT_Face f = impl->face;
    if (!FT_IS_SCALABLE(f) || f->units_per_EM == 0) return fail("font has no scalable outlines");
    // glyph() passes Unicode scalars straight to FT_Get_Char_Index, so the active map must be the
    // Unicode one. A Unicode map already chosen by FreeType is kept.
    if (f->charmap == nullptr || f->charmap->encoding != FT_ENCODING_UNICODE) {
        if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0) return fail("font has no Unicode character map");
    }
    // The line metrics the font marks for use: its typographic ones when the
    // OS/2 table asks for them, else the horizontal header's.
    impl->ascender = f->ascender;
    impl->descender = f->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
        os2 != nullptr && os2->version != 0xFFFF && (os2->fsSelection & (1u << 7)) != 0) {
        impl->ascender = os2->sTypoAscender;
        impl->descender = os2->sTypoDescender;
    }
    // measure_text and draw_text divide px by this difference, so a zero or negative height is
    // refused here rather than giving an infinite or negative scale.
    if (impl->ascender - impl->descender <= 0) return fail("font has no line height");
    // Cached so kerning() can return 0 without taking the lock for fonts without a kerning table.
    impl->has_kerning = FT_HAS_KERNING(f);
    return Typeface(std::move(impl));
}

Result<Typeface> Typeface::carried() { return parse(carried_font_bytes()); }

int Typeface::units_per_em() const { return impl_->face->units_per_EM; }
int Typeface::ascender() const { return impl_->ascender; }
int Typeface::descender() const { return impl_->descender; }

uint32_t Typeface::glyph(char32_t c) const {
    std::lock_guard lock(impl_->mutex);
    return FT_Get_Char_Index(impl_->face, c);
}

int Typeface::advance(uint32_t glyph) const {
    std::lock_guard lock(impl_->mutex);
    FT_Fixed adv = 0;
    // With FT_LOAD_NO_SCALE the advance is in font units, like the other queries. A failed call, a
    // negative value or one above 65535 gives 0, which also keeps the cast to int in range.
    if (FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &adv) != 0) return 0;
    if (adv < 0 || adv > 0xFFFF) return 0;
    return static_cast<int>(adv);
}

int Typeface::kerning(uint32_t left, uint32_t right) const {
    if (!impl_->has_kerning) return 0;
    std::lock_guard lock(impl_->mutex);
    FT_Vector k{0, 0};
    // Unscaled, so the value is in the same font units as advance(). Only x is used because the
    // line is horizontal, and a failed lookup counts as no kerning.
    if (FT_Get_Kerning(impl_->face, left, right, FT_KERNING_UNSCALED, &k) != 0) return 0;
    return static_cast<int>(k.x);
}

std::optional<GlyphOutline> Typeface::outline(uint32_t glyph) const {
    std::lock_guard lock(impl_->mutex);
    FT_Face f = impl_->face;
    // Loading unscaled and unhinted keeps the points in font units for draw_glyph to scale itself.
    // NO_BITMAP asks for the outline even where the font has embedded bitmaps.
    if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP |
                                    FT_LOAD_IGNORE_TRANSFORM) != 0) {
        return std::nullopt;
    }
    // A glyph with no contours, such as a space, yields nothing. draw_text then only advances the
    // caret past it.
    if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE || f->glyph->outline.n_contours <= 0) {
        return std::nullopt;
    }
    GlyphOutline out;
    FT_Outline_Funcs funcs{};
    funcs.move_to = &Decomposer::move_to;
    funcs.line_to = &Decomposer::line_to;
    funcs.conic_to = &Decomposer::conic_to;
    funcs.cubic_to = &Decomposer::cubic_to;
    Decomposer d{&out};
    // A failed walk discards the partly filled outline.
    if (FT_Outline_Decompose(&f->glyph->outline, &funcs, &d) != 0) return std::nullopt;
    FT_BBox box;
    // The control box includes off-curve control points, so it may be larger than the drawn shape
    // but never smaller. draw_glyph sizes its grid from it.
    FT_Outline_Get_CBox(&f->glyph->outline, &box);
    out.x_min = static_cast<double>(box.xMin);
    out.y_min = static_cast<double>(box.yMin);
    out.x_max = static_cast<double>(box.xMax);
    out.y_max = static_cast<double>(box.yMax);
    return out;
}

// The first glyph adds only its advance, and each later glyph adds its kerning against the
// previous one, then its advance. With ascender 800, descender -200 and px 20, s = 0.02. "ab" with
// advances of 600 each and no kerning then measures 24. px is used as given here, without
// draw_text's range check.
double measure_text(const Typeface& face, std::string_view text, float px) {
    if (text.empty()) return 0.0;
    const float s = px / static_cast<float>(face.ascender() - face.descender());
    size_t i = 0;
    // The first scalar is taken before the loop, so every loop step has a previous glyph to kern
    // against.
    uint32_t prev = face.glyph(next_scalar(text, i));
    float width = static_cast<float>(face.advance(prev)) * s;
    while (i < text.size()) {
        uint32_t g = face.glyph(next_scalar(text, i));
        width += static_cast<float>(face.kerning(prev, g)) * s +
                 static_cast<float>(face.advance(g)) * s;
        prev = g;
    }
    return static_cast<double>(width);
}

namespace {

// Blends one glyph's coverage grid into the frame.
void blend_grid(std::span<uint8_t> frame, size_t width, const CoverageGrid& grid, int64_t left,
                int64_t top, const Paint& paint) {
    // Cell (i, j) is frame pixel (left + i, top + j); draw_glyph passes left and top already
    // clamped to 0 or more. The `!(k > 0)` test also skips a NaN weight. Each channel moves toward
    // the paint colour by k: dst 100, src 200 and k 0.25 give 125.
    grid.for_each([&](size_t i, size_t j, float c) {
        double k = clamp_f(static_cast<double>(c) * paint.alpha, 0.0, 1.0);
        if (!(k > 0.0)) return;
        const size_t x = static_cast<size_t>(left) + i;
        const size_t y = static_cast<size_t>(top) + j;
        const size_t off = (y * width + x) * 4;
        // Skips any pixel whose four bytes would fall past the end of the span, so a frame buffer
        // shorter than width * height * 4 is not overrun.
        if (off + 3 >= frame.size()) return;
        uint8_t* p = &frame[off];
        for (int ch = 0; ch < 3; ++ch) {
            double dst = p[ch];
            double src = paint.rgb[ch];
            p[ch] = to_channel(dst + (src - dst) * k);
        }
        p[3] = 255;
    });
}

// Caret and baseline are split into whole and fractional parts. The box is scaled and shifted by
// the fraction only, and the whole part is added after pixel_index, so floor and ceil work on
// small values and the large part saturates. With caret 10.3, s 0.02, x_min 50 and x_max 550, tx
// is 10 and fx is 0.3. That gives left = floor(1.3) + 10 = 11 and right = ceil(11.3) + 10 = 22.
void draw_glyph(std::span<uint8_t> frame, size_t width, size_t height, const GlyphOutline& o,
                float caret, float baseline, float s, const Paint& paint) {
    // Pixel bounds of the glyph placed at (caret, baseline).
    const float tx = std::trunc(caret);
    const float ty = std::trunc(baseline);
    const float fx = caret - tx;
    const float fy = baseline - ty;
    const float xmin = static_cast<float>(o.x_min), xmax = static_cast<float>(o.x_max);
    const float ymin = static_cast<float>(o.y_min), ymax = static_cast<float>(o.y_max);
    const int64_t itx = pixel_index(tx), ity = pixel_index(ty);
    const int64_t left = pixel_index(std::floor(xmin * s + fx)) + itx;
    // Font y points up and frame y points down, so top comes from y_max and bottom from y_min.
    // With baseline 40, y_max 700 and s 0.02, top = floor(-14) + 40 = 26.
    const int64_t top = pixel_index(std::floor(fy - ymax * s)) + ity;
    const int64_t right = pixel_index(std::ceil(xmax * s + fx)) + itx;
    const int64_t bottom = pixel_index(std::ceil(fy - ymin * s)) + ity;
    // The grid is the part of those bounds inside the frame.
    const int64_t gl = std::max<int64_t>(left, 0);
    const int64_t gt = std::max<int64_t>(top, 0);
    const int64_t gr = std::min<int64_t>(right, static_cast<int64_t>(width));
    const int64_t gb = std::min<int64_t>(bottom, static_cast<int64_t>(height));
    // A glyph entirely outside the frame, or with an empty box, draws nothing.
    if (gr <= gl || gb <= gt) return;
    CoverageGrid grid(static_cast<size_t>(gr - gl), static_cast<size_t>(gb - gt));
    // Font units to grid coordinates: scaled, y flipped, the glyph origin on
    // (caret, baseline).
    const float ox = caret - static_cast<float>(gl);
    const float oy = baseline - static_cast<float>(gt);
    auto map = [&](Point p) {
        return PointF{static_cast<float>(p.x) * s + ox, oy - static_cast<float>(p.y) * s};
    };
    // Each Move first closes the previous contour with a line back to its start, and the last
    // contour is closed after the loop. Every contour handed to the grid is therefore closed, even
    // when the outline does not return to its start.
    PointF start{}, cur{};
    bool open = false;
    for (const auto& seg : o.segments) {
        switch (seg.op) {
            case GlyphOutline::Op::Move:
                if (open) grid.line(cur, start);
                start = cur = map(seg.p[0]);
                open = true;
                break;
            case GlyphOutline::Op::Line: {
                PointF to = map(seg.p[0]);
                grid.line(cur, to);
                cur = to;
                break;
            }
            case GlyphOutline::Op::Quad: {
                PointF to = map(seg.p[1]);
                grid.quad(cur, map(seg.p[0]), to);
                cur = to;
                break;
            }
            case GlyphOutline::Op::Cubic: {
                PointF to = map(seg.p[2]);
                grid.cubic(cur, map(seg.p[0]), map(seg.p[1]), to);
                cur = to;
                break;
            }
        }
    }
    if (open) grid.line(cur, start);
    blend_grid(frame, width, grid, gl, gt, paint);
}

}  // namespace

void draw_text(std::span<uint8_t> frame, size_t width, size_t height, const Typeface& face,
               std::string_view text, double x, double y, float px, const Paint& paint) {
    if (text.empty()) return;
    // A size or origin out of range would only place glyphs nowhere or ask
    // for grids beyond any frame.
    if (!(px > 0.0f) || !(px <= kMaxTextPx)) return;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    float caret = static_cast<float>(x);
    const float baseline = static_cast<float>(y);
    // A finite double can still overflow float, so x = 1e300 passes the first check but is
    // rejected here.
    if (!std::isfinite(caret) || !std::isfinite(baseline)) return;
    const float s = px / static_cast<float>(face.ascender() - face.descender());
    size_t i = 0;
    bool first = true;
    uint32_t prev = 0;
    while (i < text.size()) {
        uint32_t g = face.glyph(next_scalar(text, i));
        // Kerning applies only between consecutive glyphs, never before the first one, matching
        // measure_text.
        if (!first) caret += static_cast<float>(face.kerning(prev, g)) * s;
        // The glyph is drawn before the caret moves, so its origin is the caret position before
        // its own advance.
        if (auto o = face.outline(g)) draw_glyph(frame, width, height, *o, caret, baseline, s, paint);
        caret += static_cast<float>(face.advance(g)) * s;
        // Once the caret overflows float, no later glyph could be placed, so drawing stops.
        if (!std::isfinite(caret)) return;
        prev = g;
        first = false;
    }
}

}  // namespace velquin::render::draw
