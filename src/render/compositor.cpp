// The compositor's set-up (card layout, background styles, baked shadow and
// chrome, card mask) and the geometry every frame path shares.
#include "render/compositor.hpp"

#include <cmath>
#include <cstring>
#include <mutex>

#include "base/frame_memory.hpp"
#include "render/compositor_detail.hpp"

namespace velquin::render::compositor {

namespace bg = effects::background;

// Lazily built background caches, kept behind a pointer so that const methods can fill them;
// std::once_flag and std::mutex cannot be moved, but the pointer lets Compositor move.
struct Compositor::Blurred {
    std::once_flag once;
    std::vector<uint8_t> bytes;
    // faded_background's: the amount last asked for, and the one made.
    std::mutex faded_mutex;
    // NaN compares unequal to every amount, so the first request for any amount counts as new.
    double asked = std::nan("");
    double faded_amount = std::nan("");
    std::shared_ptr<const std::vector<uint8_t>> faded;
};

// Each Compositor gets its Blurred here; create starts from this constructor.
Compositor::Compositor() : blurred_(std::make_unique<Blurred>()) {}
Compositor::~Compositor() = default;
Compositor::Compositor(Compositor&&) noexcept = default;
Compositor& Compositor::operator=(Compositor&&) noexcept = default;

namespace detail {

Scratch& scratch() {
    // One Scratch per thread, so pool workers never share scratch buffers.
    thread_local Scratch s;
    return s;
}

}  // namespace detail

namespace {

// Bar height as a fraction of the content height; layout_card multiplies it by content_h.
double chrome_ratio(FrameStyle style) {
    switch (style) {
        case FrameStyle::None:
            return 0.0;
        case FrameStyle::Macos:
            return 0.045;
        case FrameStyle::Browser:
            return 0.075;
    }
    return 0.0;
}

// The card at rest: the whole card (bar included) fits the padded box and
// the content keeps the aspect of the cropped source; centred, not snapped
// to whole pixels.
CardLayout layout_card(double ow, double oh, double sw, double sh, const StyleSettings& style,
                       const ZoomWindow& base) {
    const double k = chrome_ratio(style.frame);
    // The padding fraction is capped at 0.4, and pad covers both sides: a 1920x1080 output at 5 %
    // loses 2 * 1080 * 0.05 = 108 pixels, leaving a 1812x972 box.
    const double f = min_f(max_f(style.padding_pct, 0.0) / 100.0, 0.4);
    const double pad = 2.0 * min_f(ow, oh) * f;
    const double bw = max_f(ow - pad, 16.0);
    const double bh = max_f(oh - pad, 16.0);
    const double cw = sw * base.w;
    const double ch = sh * base.h;
    // The smaller of the two fits wins, and the height test includes the bar k * ch so the whole
    // card fits. Continuing the example, a 1920x1080 source at base 1x1 with the macOS bar gives
    // min(1812 / 1920, 972 / 1128.6) = min(0.944, 0.861) = 0.861.
    const double scale = min_f(bw / cw, bh / (ch * (1.0 + k)));
    CardLayout c;
    c.content_w = scale * cw;
    c.content_h = scale * ch;
    c.chrome_h = k * c.content_h;
    c.w = c.content_w;
    c.h = c.content_h + c.chrome_h;
    c.x = (ow - c.w) / 2.0;
    c.y = (oh - c.h) / 2.0;
    c.content_x = c.x;
    c.content_y = c.y + c.chrome_h;
    const double g = min_f(max_f(style.corner_radius_pct, 0.0) / 100.0, 0.5);
    // The radius fraction is capped at half of the card's shorter side.
    c.radius = min_f(c.w, c.h) * g;
    return c;
}

// A block the card's content always covers (one row below the bar, clear of
// the rounded corners, one row above the bottom edge).
std::optional<InteriorRect> interior_block(const CardLayout& c, size_t out_w, size_t out_h) {
    // Each bound moves one pixel in from its content edge, and sideways also by the radius; ceil
    // and floor keep the bounds on whole pixels inside the card.
    const double lo_row = std::ceil(c.content_y + 1.0);
    const double lo_col = std::ceil(c.x + c.radius + 1.0);
    const double hi_row = std::floor(c.y + c.h - 1.0);
    const double hi_col = std::floor(c.x + c.w - c.radius - 1.0);
    if (!(lo_row < hi_row) || !(lo_col < hi_col)) return std::nullopt;
    InteriorRect r;
    r.x0 = static_cast<size_t>(sat_u64(lo_col));
    r.x1 = std::min<size_t>(static_cast<size_t>(sat_u64(hi_col)), out_w);
    r.y0 = static_cast<size_t>(sat_u64(lo_row));
    r.y1 = std::min<size_t>(static_cast<size_t>(sat_u64(hi_row)), out_h);
    // Clipping to the output can empty the block, so the check is repeated after it.
    if (!(r.y0 < r.y1) || !(r.x0 < r.x1)) return std::nullopt;
    return r;
}

}  // namespace

Result<Compositor> Compositor::create(uint32_t out_w, uint32_t out_h, uint32_t src_w,
                                      uint32_t src_h, const StyleSettings& style,
                                      double crop_aspect) {
    if (out_w == 0 || out_h == 0 || src_w == 0 || src_h == 0) {
        return fail("empty frame size (output " + std::to_string(out_w) + "x" +
                    std::to_string(out_h) + ", source " + std::to_string(src_w) + "x" +
                    std::to_string(src_h) + ")");
    }
    Compositor c;
    c.out_w_ = out_w;
    c.out_h_ = out_h;
    c.src_w_ = src_w;
    c.src_h_ = src_h;
    c.frame_style_ = style.frame;
    c.shadow_ = style.shadow;

    // The card takes the aspect of the source window kept by automatic reframing, not of the full
    // source.
    const ZoomWindow base = zoom::base_crop(crop_aspect);
    c.base_crop_ = {base.w, base.h};
    c.base_crop_origin_ = {base.x, base.y};
    c.card_ = layout_card(out_w, out_h, src_w, src_h, style, base);

    // Solid, gradient and image backgrounds are painted once here; the remaining alternative is
    // read as Ambient and left to each frame.
    const size_t bytes = static_cast<size_t>(out_w) * out_h * 4;
    const auto& kind = style.background.kind;
    if (const auto* solid = std::get_if<BackgroundStyle::Solid>(&kind)) {
        const bg::Rgb rgb = VQ_TRY(bg::parse_hex(solid->color));
        c.background_ = frame_buffer(bytes);
        bg::fill_solid(c.background_, out_w, out_h, rgb);
    } else if (const auto* grad = std::get_if<BackgroundStyle::Gradient>(&kind)) {
        const bg::Rgb from = VQ_TRY(bg::parse_hex(grad->from));
        const bg::Rgb to = VQ_TRY(bg::parse_hex(grad->to));
        c.background_ = frame_buffer(bytes);
        bg::fill_gradient(c.background_, out_w, out_h, from, to, grad->angle_deg);
    } else if (const auto* img = std::get_if<BackgroundStyle::Image>(&kind)) {
        c.background_ = VQ_TRY(bg::load_image(img->path, out_w, out_h));
        // The blur radius scales with output height from 1080 lines: blur 20 at 720 lines gives
        // round(13.33) = 13.
        const double r = std::round(clamp_f(style.background_blur, 0.0, 60.0) * out_h / 1080.0);
        const uint64_t radius = sat_u64(r);
        if (radius >= 1) bg::box_blur(c.background_, out_w, out_h, radius);
    } else {
        c.ambient_ = true;
        c.ambient_intensity_ = std::get<BackgroundStyle::Ambient>(kind).intensity;
    }

    if (!c.ambient_) {
        // The copy taken before shadow and chrome are baked is what blurred_background and
        // faded_background start from.
        c.clean_background_ = c.background_;
        if (auto mask = bake_shadow_mask(out_w, out_h, c.card_, c.shadow_)) {
            mask->apply(c.background_, out_w);
        }
        bake_chrome(c.background_, out_w, out_h, c.card_, c.frame_style_);
    } else {
        // Ambient frames paint their own background, so the shadow is kept as a mask to apply per
        // frame instead of being baked.
        c.shadow_mask_ = bake_shadow_mask(out_w, out_h, c.card_, c.shadow_);
    }
    c.card_mask_ = build_card_mask(c.card_, out_w, out_h);
    // The interior block is computed only for the ambient style.
    if (c.ambient_) c.card_interior_ = interior_block(c.card_, out_w, out_h);
    return c;
}

std::span<const uint8_t> Compositor::blurred_background() const {
    // Concurrent first callers wait until one finishes the blur; later calls only read bytes.
    std::call_once(blurred_->once, [this] {
        blurred_->bytes = clean_background_;
        const uint64_t radius = sat_u64(std::round(static_cast<double>(out_h_) * 30.0 / 1080.0));
        bg::box_blur(blurred_->bytes, out_w_, out_h_, radius);
    });
    return blurred_->bytes;
}

std::shared_ptr<const std::vector<uint8_t>> Compositor::faded_background(double amount) const {
    const std::span<const uint8_t> blurred = blurred_background();
    std::lock_guard lock(blurred_->faded_mutex);
    Blurred& b = *blurred_;
    // A hit shares the buffer already made, without copying.
    if (b.faded && b.faded_amount == amount) return b.faded;
    // Only the last amount asked for is remembered, so a fade is built on the second consecutive
    // request for the same amount; requests that keep alternating between two amounts keep
    // returning null.
    if (!(b.asked == amount)) {
        b.asked = amount;
        return nullptr;
    }
    std::vector<uint8_t> table;
    detail::fade_table(amount, table);
    auto faded = std::make_shared<std::vector<uint8_t>>(frame_buffer(clean_background_.size()));
    const size_t row_bytes = out_w_ * 4;
    uint8_t* out = faded->data();
    const uint8_t* clean = clean_background_.data();
    // Rows are split across the pool; each chunk fades its own byte range of clean and blurred
    // into the same offsets of the new buffer, so chunks never overlap.
    parallel_rows(0, static_cast<int64_t>(out_h_), detail::grain(static_cast<int64_t>(out_w_)),
                  [&](int64_t first, int64_t last) {
                      const size_t from = static_cast<size_t>(first) * row_bytes;
                      const size_t to = static_cast<size_t>(last) * row_bytes;
                      detail::fade_bytes(table.data(), clean + from, blurred.data() + from, out + from,
                                         to - from);
                  });
    // Replacing faded only drops the cache's hold on the old buffer; callers still holding it keep
    // it alive through their shared_ptr.
    b.faded = std::move(faded);
    b.faded_amount = amount;
    return b.faded;
}

ZoomWindow zoom_window(const ZoomWindow& window, double bw, double bh) {
    // Exact equality returns the window as it is, even where it lies partly outside.
    if (window.w == bw && window.h == bh) return window;
    // Recentres on the window's centre, then clamps: window {0.9, 0.4, 0.2, 0.2} with base 0.5x0.5
    // has centre x 1.0, so x = 0.75, clamped to 0.5.
    const double x = (window.x + window.w / 2.0) - bw / 2.0;
    const double y = (window.y + window.h / 2.0) - bh / 2.0;
    return {clamp_f(x, 0.0, 1.0 - bw), clamp_f(y, 0.0, 1.0 - bh), bw, bh};
}

ZoomWindow Compositor::outer_window(const ZoomWindow& window) const {
    return zoom_window(window, base_crop_.first, base_crop_.second);
}

CardLayout Compositor::zoomed_card(const ZoomWindow& w, const ZoomWindow& o) const {
    if (o == w) return card_;
    // The magnification is the outer width over the window width. Outer {0, 0, 1, 1} with window
    // {0.25, 0.25, 0.5, 0.5} doubles the content and shifts its origin back by 0.5 content widths,
    // so the window's corner lands on the content corner at rest.
    const double sx = o.w / w.w;
    const double sy = o.h / w.h;
    CardLayout r;
    r.content_x = card_.content_x - (w.x - o.x) / w.w * card_.content_w;
    r.content_y = card_.content_y - (w.y - o.y) / w.h * card_.content_h;
    r.content_w = sx * card_.content_w;
    r.content_h = sy * card_.content_h;
    // The bar and the corner radius scale with the content, and the bar stays on top of the
    // shifted content.
    r.chrome_h = sx * card_.chrome_h;
    r.radius = sx * card_.radius;
    r.x = r.content_x;
    r.w = r.content_w;
    r.y = r.content_y - r.chrome_h;
    r.h = r.content_h + r.chrome_h;
    return r;
}

CardTransform Compositor::card_transform(const OperatorMotion& motion) const {
    const Point pivot{card_.content_x + card_.content_w / 2.0,
                      card_.content_y + card_.content_h / 2.0};
    // Shifts are in content heights, so tx 0.01 on content 900 pixels tall moves the card 9
    // pixels.
    const Point f{pivot.x + motion.tx * card_.content_h, pivot.y + motion.ty * card_.content_h};
    const Point g{static_cast<double>(out_w_) / 2.0, static_cast<double>(out_h_) / 2.0};
    const double cs = std::cos(motion.angle);
    const double sn = std::sin(motion.angle);
    const Point corners[4] = {{card_.x, card_.y},
                              {card_.x + card_.w, card_.y},
                              {card_.x, card_.y + card_.h},
                              {card_.x + card_.w, card_.y + card_.h}};
    double ex = 0.0, ey = 0.0;
    // Each corner is rotated and scaled about the pivot and then offset from the frame centre; ex
    // and ey collect the farthest reach on each axis.
    for (const Point& c : corners) {
        const double u = c.x - pivot.x;
        const double v = c.y - pivot.y;
        const double rx = (u * cs - v * sn) * motion.scale + (f.x - g.x);
        const double ry = (u * sn + v * cs) * motion.scale + (f.y - g.y);
        ex = max_f(ex, std::fabs(rx));
        ey = max_f(ey, std::fabs(ry));
    }
    // j scales the whole motion about the frame centre so the farthest corner lands on the frame
    // edge: reach 1000 with half width 960 gives 0.96. Because j never exceeds 1, a card that
    // stays inside is left as moved.
    const double jx = ex > 0.0 ? g.x / ex : 1.0;
    const double jy = ey > 0.0 ? g.y / ey : 1.0;
    const double j = min_f(min_f(jx, jy), 1.0);
    CardTransform t;
    t.pivot = pivot;
    // The shifted centre is pulled toward the frame centre by the same j that scales the card.
    t.centre = {g.x + j * (f.x - g.x), g.y + j * (f.y - g.y)};
    t.scale = motion.scale * j;
    t.cos = cs;
    t.sin = sn;
    return t;
}

ContentMapping Compositor::mapping(const ZoomWindow& window, const OperatorMotion& motion) const {
    const ZoomWindow o = outer_window(window);
    const CardLayout r = zoomed_card(window, o);
    ContentMapping m;
    m.window = o;
    m.rect = {r.content_x, r.content_y, r.content_w, r.content_h};
    m.transform = card_transform(motion);
    return m;
}

std::optional<CineWarp> Compositor::cine_warp(const ZoomWindow& window,
                                              const std::optional<CinematicState>& cine) const {
    if (!cine) return std::nullopt;
    const CardLayout g = zoomed_card(window, outer_window(window));
    const Point centre{g.x + g.w / 2.0, g.y + g.h / 2.0};
    // The depth follows the card at rest, but half_width follows the magnified card, so tilt_angle
    // bounds the angle for the card that is actually drawn.
    return cinematic::tilt_warp(*cine, centre, 0.8 * card_.w, g.w / 2.0);
}

std::array<double, 3> Compositor::sample_bilinear(size_t src_w, size_t src_h, const uint8_t* src,
                                                  double sx, double sy) {
    detail::ColumnTap c;
    size_t x0, x1;
    detail::split_coord(sx, src_w, x0, x1, c.fx);
    c.x0 = static_cast<uint32_t>(x0);
    c.x1 = static_cast<uint32_t>(x1);
    detail::RowTap r;
    size_t y0, y1;
    detail::split_coord(sy, src_h, y0, y1, r.fy);
    // Row starts are byte offsets: the row index times src_w times 4 bytes per pixel.
    r.y0 = y0 * src_w * 4;
    r.y1 = y1 * src_w * 4;
    const detail::V4 v = detail::bilinear(src, c, r);
    // Only the first three channels are returned; alpha is dropped.
    return {v[0], v[1], v[2]};
}

Rgb Compositor::sample_content(std::span<const uint8_t> src, std::span<const ZoomWindow> windows,
                               Point u) const {
    return detail::sample_at(src.data(), src_w_, src_h_, windows, u.x, u.y);
}

void blend_rgb(std::span<uint8_t> frame, size_t offset, Rgb color, double k) {
    detail::blend(frame.data() + offset, color, k);
}

}  // namespace velquin::render::compositor
