// The compositor: every exported frame is a card (a rounded rectangle with
// an optional window title bar above the screen content) floating on a
// background, casting a soft drop shadow. `Compositor::create` works out
// everything that stays the same for a whole export (the card's layout, the
// background with shadow and chrome baked in, the card's coverage mask);
// `composite_cine` then paints each frame: at rest, zoomed, averaged over the
// motion-blur windows, tilted in perspective, or moved by the camera
// operator (`composite_moving`).
//
// Called from the export thread, one frame at a time; the per-pixel work runs
// row by row on the renderer's pool (render/pool.hpp) and every frame comes
// out the same for any number of threads. After warming up a frame allocates
// nothing: the tilted card's image and the sampling tables live in per-thread
// scratch that only grows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "render/camera_operator.hpp"
#include "render/cinematic.hpp"
#include "render/effects/background.hpp"
#include "render/geometry.hpp"
#include "render/zoom.hpp"
#include "types/style.hpp"

namespace velquin::render::compositor {

using camera_operator::CardTransform;
using camera_operator::OperatorMotion;
using cinematic::CinematicState;
using cinematic::CineWarp;
using effects::background::InteriorRect;
using zoom::ZoomWindow;
using Rgb = std::array<uint8_t, 3>;

// The card's geometry in output pixels: the whole card (bar included), the
// screen content below the bar, the corner radius of the whole card and the
// bar's height (0 without chrome).
struct CardLayout {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    double content_x = 0.0;
    double content_y = 0.0;
    double content_w = 0.0;
    double content_h = 0.0;
    double radius = 0.0;
    double chrome_h = 0.0;
    bool operator==(const CardLayout&) const = default;
};

// A disc: centre and radius.
struct Disc {
    Point centre;
    double r = 0.0;
    bool operator==(const Disc&) const = default;
};

// Where the window chrome of a card lies: the bar over the card's top
// chrome_h pixels (its top corners rounded with the card's), three lights
// on the bar's middle line and, for the browser look when it comes out
// wider than tall, the address pill between the lights and the right edge.
// Every piece scales with the bar's height, so the magnified, tilted and
// moved card carry the same chrome. The page's preview draws it from the
// same numbers (the motion vectors hold them).
struct ChromeGeometry {
    Rect bar;
    double mid_y = 0.0;           // the bar's middle line: the lights' and the pill's centre row
    std::array<Disc, 3> lights;   // red, amber, green from the left
    std::optional<Rect> pill;
    double pill_radius = 0.0;
    bool operator==(const ChromeGeometry&) const = default;
};

// The chrome of `card`; none without chrome (FrameStyle::None) or without
// a bar.
std::optional<ChromeGeometry> chrome_geometry(const CardLayout& card, FrameStyle style);

// The chrome's colours: the bar, the lights (as ChromeGeometry::lights) and
// the pill.
inline constexpr Rgb kChromeBar{38, 38, 46};
inline constexpr std::array<Rgb, 3> kChromeLights{Rgb{255, 95, 87}, Rgb{254, 188, 46},
                                                  Rgb{40, 200, 64}};
inline constexpr Rgb kChromePill{58, 58, 68};

// Where the source content lies in one output frame: `window` of the source
// (fractions) fills the output pixels `rect`, then the tilt's warp and the
// operator's transform move it.
struct ContentMapping {
    ZoomWindow window;
    Rect rect;
    std::optional<CineWarp> warp;
    std::optional<CardTransform> transform;

    // A point in source fractions to output pixels: window -> rect, then the
    // warp, then the transform. Nothing when it lies more than 20 % of the
    // window outside it (any amount outside while tilted), or is not a
    // number. (render/effects/cursor_render.cpp)
    std::optional<Point> map(Point p) const;
};

// The darkening of the drop shadow per output pixel (0 to 0.6) over a box
// of cols x rows pixels from (x0, y0).
struct ShadowMask {
    std::vector<double> mask;
    size_t x0 = 0;
    size_t y0 = 0;
    size_t cols = 0;
    size_t rows = 0;

    // Darkens R, G and B of the frame (stride pixels per row) where the mask
    // says; alpha untouched.
    void apply(std::span<uint8_t> frame, size_t stride) const;
};

// One output row of the card's content area: pixels [start, end) are
// covered fully, the (column, coverage) pairs of `edges` partly (increasing
// column), every other pixel not at all.
struct CardRow {
    std::vector<std::pair<size_t, double>> edges;
    size_t start = 0;
    size_t end = 0;
};

// The rows of the content area from output row y0 on.
struct CardMask {
    std::vector<CardRow> rows;
    size_t y0 = 0;
};

enum class SkipInterior { No, Yes };

// Coverage of a pixel centre at distances (dx, dy) from the centre of a
// rounded rectangle with half sizes (hw, hh) and corner radius r: straight
// edges fade over the pixel they cross, corners over the pixel the arc
// crosses; a radius of 0 or less gives hard square edges.
double card_coverage(double dx, double dy, double hw, double hh, double r);

// The drop shadow of a card at rest as a mask; none when the shadow is off
// (shadow <= 0) or its box misses the frame.
std::optional<ShadowMask> bake_shadow_mask(size_t out_w, size_t out_h, const CardLayout& card,
                                           double shadow);

// The shadow of a card placed and sized as `card` (magnified by
// card.content_w / base_content_w), straight into the frame. With
// SkipInterior::Yes the block the card will cover anyway is left alone.
void apply_shadow_zoomed(std::span<uint8_t> frame, size_t out_w, size_t out_h,
                         const CardLayout& card, SkipInterior skip, double base_content_w,
                         double shadow);

// The shadow of `card` rotated and scaled by `transform`.
void apply_shadow_transformed(std::span<uint8_t> frame, size_t out_w, size_t out_h,
                              const CardLayout& card, const CardTransform& transform,
                              double base_content_w, double shadow);

// The title bar of a card placed as `card`: the bar with the card's rounded
// top corners, the three lights and, for the browser look, the address pill.
void bake_chrome(std::span<uint8_t> frame, size_t out_w, size_t out_h, const CardLayout& card,
                 FrameStyle style);

// The coverage mask of the content area of a card at rest.
CardMask build_card_mask(const CardLayout& card, size_t out_w, size_t out_h);

// The window of the base size (bw, bh) centred on `window` and kept inside
// the frame: the part of the source the magnified card covers. A window of
// exactly that size comes back unchanged, wherever it lies.
ZoomWindow zoom_window(const ZoomWindow& window, double bw, double bh);

// Moves R, G and B of the pixel at byte `offset` towards the colour by k
// (k <= 0 leaves it, k >= 1 writes the colour); alpha becomes 255.
void blend_rgb(std::span<uint8_t> frame, size_t offset, Rgb color, double k);

class Compositor {
public:
    // Lays out the card for an output of out_w x out_h from a source of
    // src_w x src_h with the crop aspect of automatic reframing (1 when off)
    // and prepares the background. Fails on a bad colour or background
    // image.
    static Result<Compositor> create(uint32_t out_w, uint32_t out_h, uint32_t src_w, uint32_t src_h,
                                     const StyleSettings& style, double crop_aspect);

    // Paints the whole output frame (out_w*out_h*4 bytes, fully repainted)
    // from the source frame (src_w*src_h*4 bytes), with one or three zoom
    // windows (the middle one lays out the card), the operator's motion and
    // the tilt. Buffers of any other size stop the program.
    void composite_cine(std::span<const uint8_t> src, std::span<const ZoomWindow> windows,
                        const OperatorMotion& motion, const std::optional<CinematicState>& cine,
                        std::span<uint8_t> out) const;

    // Whether composite_cine with these arguments makes every output pixel
    // the source pixel at the same place with alpha 255: a source of the
    // output's size at rest on a card that fills the whole frame, without
    // rounded corners or a bar. The caller may then put the source's pixels
    // into the output itself instead of painting it.
    bool copies_source(std::span<const ZoomWindow> windows, const OperatorMotion& motion,
                       const std::optional<CinematicState>& cine) const;

    // The frame while the operator moves the card (motion not the identity);
    // `layout` is the middle window.
    void composite_moving(std::span<const uint8_t> src, std::span<const ZoomWindow> windows,
                          const ZoomWindow& layout, const OperatorMotion& motion,
                          const std::optional<CinematicState>& cine, std::span<uint8_t> out) const;

    // Where the content of a frame lies (warp absent: see cine_warp).
    ContentMapping mapping(const ZoomWindow& window, const OperatorMotion& motion) const;
    // The tilt's warp on the card of a frame; absent without a tilt. Its
    // angle comes from cinematic::tilt_warp, which keeps the card clear of
    // the vanishing line.
    std::optional<CineWarp> cine_warp(const ZoomWindow& window,
                                      const std::optional<CinematicState>& cine) const;
    // The operator's motion as a transform of the card at rest, scaled down
    // about the frame centre when it would carry the card out of the frame.
    CardTransform card_transform(const OperatorMotion& motion) const;

    // The card magnified so that `window` exactly fills the content
    // rectangle at rest, covering `outer`; the card itself when they are
    // equal.
    CardLayout zoomed_card(const ZoomWindow& window, const ZoomWindow& outer) const;
    // The outer window of a frame's window: zoom_window with the base crop.
    ZoomWindow outer_window(const ZoomWindow& window) const;

    // The content colour at content fraction u (relative to the content at
    // rest), averaged over the windows.
    Rgb sample_content(std::span<const uint8_t> src, std::span<const ZoomWindow> windows,
                       Point u) const;
    // Bilinear sample at source pixel coordinates (pixel centres at whole
    // numbers), edges repeated; unrounded R, G, B.
    static std::array<double, 3> sample_bilinear(size_t src_w, size_t src_h, const uint8_t* src,
                                                 double sx, double sy);

    // The clean background box-blurred with radius round(30 * out_h / 1080),
    // computed on the first request (once, whichever thread asks) and kept.
    // Not for the ambient style.
    std::span<const uint8_t> blurred_background() const;

    // The clean background cross-faded into the blurred one and darkened as
    // a tilt of `amount` shows it (detail::fade_table), whole. A tilt holds
    // one amount for most of its frames and its ramps change it every
    // frame, so it is made only when the same amount is asked for twice in
    // a row (the first ask gives null) and kept until another amount is
    // made. Not for the ambient style.
    std::shared_ptr<const std::vector<uint8_t>> faded_background(double amount) const;

    size_t out_w() const { return out_w_; }
    size_t out_h() const { return out_h_; }
    size_t src_w() const { return src_w_; }
    size_t src_h() const { return src_h_; }
    const CardLayout& card() const { return card_; }
    FrameStyle frame_style() const { return frame_style_; }
    double shadow() const { return shadow_; }
    bool ambient() const { return ambient_; }
    double ambient_intensity() const { return ambient_intensity_; }
    // Background with shadow and chrome (not for the ambient style).
    std::span<const uint8_t> background() const { return background_; }
    // Background before shadow and chrome; empty for the ambient style.
    std::span<const uint8_t> clean_background() const { return clean_background_; }
    const CardMask& card_mask() const { return card_mask_; }
    const std::optional<ShadowMask>& shadow_mask() const { return shadow_mask_; }
    const std::optional<InteriorRect>& card_interior() const { return card_interior_; }
    // (w, h) and (x, y) of the base crop, fractions of the source.
    std::pair<double, double> base_crop() const { return base_crop_; }
    std::pair<double, double> base_crop_origin() const { return base_crop_origin_; }

    ~Compositor();
    Compositor(Compositor&&) noexcept;
    Compositor& operator=(Compositor&&) noexcept;

private:
    Compositor();

    void paint_rest(std::span<const uint8_t> src, std::span<const ZoomWindow> windows,
                    std::span<uint8_t> out) const;
    void paint_zoomed(std::span<const uint8_t> src, std::span<const ZoomWindow> windows,
                      const ZoomWindow& outer, std::span<uint8_t> out) const;
    void paint_tilted(std::span<const uint8_t> src, std::span<const ZoomWindow> windows,
                      const ZoomWindow& outer, const CinematicState& cine,
                      std::span<uint8_t> out) const;

    struct Blurred;

    size_t out_w_ = 0;
    size_t out_h_ = 0;
    size_t src_w_ = 0;
    size_t src_h_ = 0;
    CardLayout card_;
    FrameStyle frame_style_ = FrameStyle::None;
    double shadow_ = 0.0;
    bool ambient_ = false;
    double ambient_intensity_ = 0.0;
    std::vector<uint8_t> background_;
    std::vector<uint8_t> clean_background_;
    std::unique_ptr<Blurred> blurred_;
    CardMask card_mask_;
    std::optional<ShadowMask> shadow_mask_;
    std::optional<InteriorRect> card_interior_;
    std::pair<double, double> base_crop_{1.0, 1.0};
    std::pair<double, double> base_crop_origin_{0.0, 0.0};
};

// How composite_moving works out the card's numbers of a row while it is not
// tilted: Auto picks the widest form the processor runs; Portable is the form
// for any x86-64 and Scalar one pixel at a time. All give the same frame;
// tests and benchmarks pin one to compare them.
enum class RowKernel { Auto, Portable, Scalar };
void set_moving_kernel(RowKernel k);

}  // namespace velquin::render::compositor
