/*
 * Captures a monitor or a single window from the X server and turns each grab into a BGRA or YUV
 * 4:2:0 frame. The factory functions build a Grabber and run setup, which probes MIT-SHM, XFIXES,
 * RandR and Composite, checks the pixel layout, subscribes to events and precomputes nearest-pixel
 * maps when the source must be shrunk. The caller is expected to wait on fd and call
 * handle_events, which drains events and either drops the named window pixmap or refreshes monitor
 * geometry. grab picks the drawable (the root window or the window's named pixmap), reads the
 * visible box through fetch into one of two alternating slots, and reports Idle when nothing
 * changed since the previous grab. Otherwise compose fills the output with black around the copied
 * pixels, draw_cursor blends the cursor on top, and bgra_to_yuv420v converts when YUV output is
 * configured.
 */
#include "x11_grabber.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

#include <emmintrin.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include "vornax/log.hpp"

namespace velquin::platform::x11 {

namespace {

// Every copied pixel is ORed with this so the unused top byte becomes alpha 0xFF; it is also the
// fill for output pixels with no source.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Steady-clock seconds; only differences between these stamps mean anything.
double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// `!(v > 0)` also catches NaN, so NaN, zero and negatives give 0, and large values saturate;
// 1920.7 gives 1920.
uint32_t trunc_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(v);
}

// Clamping before the cast keeps huge values from overflowing int64; NaN gives 0 and -0.5 floors
// to -1.
int64_t floor_i64(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int64_t>(std::floor(std::clamp(v, -1e15, 1e15)));
}

// Signed 64-bit fields, so offsets plus sizes can be added without overflow.
struct Box {
    int64_t x = 0, y = 0, w = 0, h = 0;
};

// An empty result keeps the corner and has zero size; callers only test w and h. {0,0,100,100}
// with {50,80,100,100} gives {50,80,50,20}.
Box intersect(Box a, Box b) {
    int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    int64_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

// 32 bits per pixel, least significant byte first, red/green/blue in the
// usual masks: the layout whose bytes read B, G, R, X.
Status check_pixel_layout(const Connection& c, uint8_t depth) {
    // The first pixmap format with the requested depth decides; depths with no format fail.
    const xcb_setup_t* setup = xcb_get_setup(c.get());
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return fail("the X server stores images most significant byte first, which capture does not read");
    }
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            if (it.data->bits_per_pixel != 32) {
                return fail("capture needs 32 bits per pixel; the X server uses " +
                            std::to_string(it.data->bits_per_pixel) + " at depth " + std::to_string(depth));
            }
            return {};
        }
    }
    return fail("the X server has no image format for depth " + std::to_string(depth));
}

}  // namespace

// A shared-memory segment attached to the X server, released on destruction.
struct Grabber::Shm {
    xcb_connection_t* c = nullptr;
    xcb_shm_seg_t seg = 0;
    void* addr = nullptr;
    size_t size = 0;

    // The server side is detached before the local mapping, and the flush sends the detach even
    // when no further request follows.
    ~Shm() {
        if (seg) xcb_shm_detach(c, seg);
        if (addr) shmdt(addr);
        if (c) xcb_flush(c);
    }

    // Creates, maps, then attaches the segment at the server with a checked request, so attach
    // failure is known before returning. IPC_RMID marks the segment for removal right after, so
    // the kernel frees it once both sides have detached, whatever happens later. On attach failure
    // seg is reset so the destructor sends no detach but still unmaps.
    static Result<std::unique_ptr<Shm>> create(xcb_connection_t* c, size_t size) {
        int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return std::unexpected(Error::os(errno).context("creating a shared-memory segment"));
        void* addr = shmat(id, nullptr, 0);
        // shmat reports failure as (void*)-1; errno is saved because shmctl may overwrite it.
        if (addr == reinterpret_cast<void*>(-1)) {
            int err = errno;
            shmctl(id, IPC_RMID, nullptr);
            return std::unexpected(Error::os(err).context("attaching a shared-memory segment"));
        }
        auto shm = std::make_unique<Shm>();
        shm->c = c;
        shm->addr = addr;
        shm->size = size;
        shm->seg = xcb_generate_id(c);
        Reply<xcb_generic_error_t> err(xcb_request_check(c, xcb_shm_attach_checked(c, shm->seg, id, 0)));
        // The segment goes away once both sides have detached.
        shmctl(id, IPC_RMID, nullptr);
        if (err) {
            shm->seg = 0;
            return fail("the X server cannot attach shared memory: " + error_text(*err));
        }
        return shm;
    }
};

Grabber::Grabber(Connection c, const vornax::ws::StreamConfig& config)
    : conn_(std::move(c)), cfg_(config), pool_(config.queue_depth + 1) {}

// Shared segments are released first; pixmap freeing and unredirection are sent only while the
// connection still works.
Grabber::~Grabber() {
    for (auto& shm : shm_) shm.reset();
    if (conn_.get() && !conn_.broken()) {
        drop_pixmap();
        if (is_window_ && have_composite_) {
            xcb_composite_unredirect_window(conn_.get(), cfg_.target, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        }
        xcb_flush(conn_.get());
    }
}

// The connection's socket, for the caller to poll before calling handle_events.
int Grabber::fd() const { return xcb_get_file_descriptor(conn_.get()); }

// Checks the size before connecting so an empty area costs no connection; the other overload
// checks again since it may be called directly.
Result<std::unique_ptr<Grabber>> Grabber::open(const vornax::ws::StreamConfig& config) {
    if (config.width == 0 || config.height == 0) return fail("the capture area is empty");
    auto c = VQ_TRY(Connection::open());
    return open(std::move(c), config);
}

Result<std::unique_ptr<Grabber>> Grabber::open(Connection c, const vornax::ws::StreamConfig& config) {
    if (config.width == 0 || config.height == 0) return fail("the capture area is empty");
    std::unique_ptr<Grabber> g(new Grabber(std::move(c), config));
    VQ_CHECK(g->setup());
    return g;
}

Status Grabber::setup() {
    auto* c = conn_.get();
    is_window_ = cfg_.kind == vornax::targets::Kind::Window;
    // The source offset is floored and its size is raised to at least the output size, so scaling
    // only ever shrinks.
    src_x_ = floor_i64(cfg_.source_rect.x);
    src_y_ = floor_i64(cfg_.source_rect.y);
    src_w_ = std::max(trunc_u32(cfg_.source_rect.w), cfg_.width);
    src_h_ = std::max(trunc_u32(cfg_.source_rect.h), cfg_.height);
    // Identity when the source is at most one pixel larger in each direction: the extra row or
    // column is dropped instead of resampling. The subtractions cannot wrap since the source sizes
    // are at least the output sizes.
    identity_ = src_w_ - cfg_.width <= 1 && src_h_ - cfg_.height <= 1;
    if (!identity_) {
        // Nearest source pixel for each output pixel centre.
        map_x_.resize(cfg_.width);
        map_y_.resize(cfg_.height);
        // Source index floor((2i+1)·src/(2·out)) in 64-bit arithmetic; for 1920 source and 1280
        // output columns, 0, 1, 2 map to 0, 2, 3.
        for (uint32_t i = 0; i < cfg_.width; ++i)
            map_x_[i] = static_cast<int32_t>((uint64_t{i} * 2 + 1) * src_w_ / (uint64_t{cfg_.width} * 2));
        for (uint32_t i = 0; i < cfg_.height; ++i)
            map_y_[i] = static_cast<int32_t>((uint64_t{i} * 2 + 1) * src_h_ / (uint64_t{cfg_.height} * 2));
    }

    // Extensions: each one is optional, with a slower or plainer way without.
    auto ext = [&](xcb_extension_t* id) {
        // Presence comes from XCB's cached extension data; a null reply counts as absent.
        const xcb_query_extension_reply_t* r = xcb_get_extension_data(c, id);
        return r && r->present ? r : nullptr;
    };
    if (ext(&xcb_shm_id)) {
        // MIT-SHM is used only when its version request is also answered.
        Reply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
        have_shm_ = v != nullptr;
    }
    if (ext(&xcb_xfixes_id)) {
        Reply<xcb_xfixes_query_version_reply_t> v(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        // The cursor image is read only when XFIXES grants major version 1 or later.
        have_xfixes_ = v && v->major_version >= 1;
    }
    if (auto* r = ext(&xcb_randr_id)) {
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (v) {
            // RandR events are recognised in handle_events by offsets from this base; a zero base
            // disables that check.
            randr_base_ = r->first_event;
            xcb_randr_select_input(c, conn_.root(),
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
    }
    if (is_window_ && ext(&xcb_composite_id)) {
        Reply<xcb_composite_query_version_reply_t> v(
            xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        // Composite counts only from 0.2, the version that can name window pixmaps.
        have_composite_ = v && (v->major_version > 0 || v->minor_version >= 2);
    }
    if (cfg_.shows_cursor && !have_xfixes_) {
        vornax::log_warn("the X server has no XFIXES extension; frames are captured without the cursor");
    }
    if (!have_shm_) {
        vornax::log_warn("the X server has no MIT-SHM extension; frames are read through plain GetImage");
    }

    // The root depth is checked for every capture, since the root is read for monitors and for
    // windows without Composite.
    VQ_CHECK(check_pixel_layout(conn_, conn_.screen().root_depth));
    if (!is_window_) {
        // Monitors named by clients change with a ConfigureNotify of the root
        // window rather than a RandR event.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, conn_.root(), XCB_CW_EVENT_MASK, &mask);
    }
    if (is_window_) {
        const xcb_window_t w = cfg_.target;
        // Used in every message about the target window.
        const std::string name = "window " + std::to_string(w);
        // Subscribe before looking, so that a destruction in between is seen.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // The checked request fails with an error when the id names no window, which is how a
        // missing target is detected.
        Reply<xcb_generic_error_t> sel(
            xcb_request_check(c, xcb_change_window_attributes_checked(c, w, XCB_CW_EVENT_MASK, &mask)));
        if (sel) return fail(name + " does not exist");
        // Both requests go out before either reply is awaited: one round trip.
        auto gc = xcb_get_geometry(c, w);
        auto ac = xcb_get_window_attributes(c, w);
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, gc, nullptr));
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, ac, nullptr));
        if (!g || !a) return fail(name + " does not exist");
        if (have_composite_) {
            // The named pixmap has the window's own depth, which can differ from the root's, so it
            // is checked separately.
            VQ_CHECK(check_pixel_layout(conn_, g->depth).context("capturing " + name));
            // Fails harmlessly when a compositing manager already redirects
            // the window: its pixmap can be named all the same.
            Reply<xcb_generic_error_t> r(xcb_request_check(
                c, xcb_composite_redirect_window_checked(c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
            (void)r;
        } else {
            vornax::log_warn("the X server has no Composite extension; a window is captured with whatever "
                              "covers it");
        }
        // Kept so a ConfigureNotify can tell a resize or border change from a move, and because
        // the named pixmap includes the border.
        win_w_ = g->width;
        win_h_ = g->height;
        border_ = g->border_width;
        // While not viewable, grab returns Blank frames without reading.
        viewable_ = a->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    // Also reads the root size that clips every read.
    VQ_CHECK(refresh_geometry());
    xcb_flush(c);
    return {};
}

// Clears need_refresh_, and clears seen_ so the first grab after a change is never reported Idle.
// For monitors it looks up the monitor whose hashed-name id equals cfg_.target; if none matches,
// the error ends the stream.
Status Grabber::refresh_geometry() {
    need_refresh_ = false;
    seen_.reset();
    auto* c = conn_.get();
    Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c, xcb_get_geometry(c, conn_.root()), nullptr));
    if (!root) return fail("the X server does not answer");
    root_w_ = root->width;
    root_h_ = root->height;
    if (!is_window_) {
        for (const auto& m : monitors(conn_, false)) {
            if (m.id == cfg_.target) {
                monitor_ = m.bounds;
                return {};
            }
        }
        return fail("display " + std::to_string(cfg_.target) + " was disconnected");
    }
    return {};
}

// The next grab names a fresh pixmap; needed after unmap, remap or resize, since the old pixmap
// keeps the old contents and size.
void Grabber::drop_pixmap() {
    if (pixmap_) {
        xcb_free_pixmap(conn_.get(), pixmap_);
        pixmap_ = 0;
    }
}

// Turns a failed request into "closed" when the window has gone; otherwise the caller only skips
// the frame.
Status Grabber::window_gone_check() {
    auto* c = conn_.get();
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, cfg_.target), nullptr));
    if (!g) return fail("window " + std::to_string(cfg_.target) + " was closed");
    return {};
}

// Drains every queued event without blocking, then reports a broken connection. It refreshes
// geometry at most once however many events asked for it, and passes on a refresh failure such as
// a disconnected monitor.
Status Grabber::handle_events() {
    auto* c = conn_.get();
    while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
        Reply<xcb_generic_event_t> ev(raw);
        // The top bit marks events sent by SendEvent; masking it lets those match too.
        const uint8_t type = ev->response_type & 0x7F;
        switch (type) {
            case 0:  // an error of a request nobody waited for
                break;
            case XCB_DESTROY_NOTIFY: {
                auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(raw);
                if (is_window_ && e->window == cfg_.target) {
                    drop_pixmap();  // a named pixmap outlives its window
                    return fail("window " + std::to_string(cfg_.target) + " was closed");
                }
                break;
            }
            case XCB_UNMAP_NOTIFY: {
                auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(raw);
                if (is_window_ && e->window == cfg_.target) {
                    viewable_ = false;
                    drop_pixmap();
                }
                break;
            }
            case XCB_MAP_NOTIFY: {
                auto* e = reinterpret_cast<xcb_map_notify_event_t*>(raw);
                if (is_window_ && e->window == cfg_.target) {
                    viewable_ = true;
                    drop_pixmap();
                }
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(raw);
                if (!is_window_ && e->window == conn_.root()) need_refresh_ = true;
                if (is_window_ && e->window == cfg_.target) {
                    // A move keeps the pixmap, whose coordinates are window-relative; only a size
                    // or border change replaces it.
                    if (e->width != win_w_ || e->height != win_h_ || e->border_width != border_) drop_pixmap();
                    win_w_ = e->width;
                    win_h_ = e->height;
                    border_ = e->border_width;
                }
                break;
            }
            default:
                // RRNotify carries the CRTC and output changes selected in setup.
                if (randr_base_ && (type == randr_base_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                    type == randr_base_ + XCB_RANDR_NOTIFY)) {
                    need_refresh_ = true;
                }
                break;
        }
    }
    if (conn_.broken()) return fail("the connection to the X server broke");
    if (need_refresh_) VQ_CHECK(refresh_geometry());
    return {};
}

// Returns tightly packed rows of w·4 bytes, valid until the same slot is reused two calls later. A
// null pointer means the server refused the read, with its text kept in last_read_error_. The
// segment grows when too small and never shrinks; a failed creation switches to GetImage for good.
Result<const uint8_t*> Grabber::fetch(xcb_drawable_t drawable, int x, int y, int w, int h) {
    auto* c = conn_.get();
    const size_t bytes = size_t(w) * size_t(h) * 4;
    // The other slot, so that the previous read stays as it was.
    slot_ ^= 1;
    std::unique_ptr<Shm>& slot_shm = shm_[slot_];
    Reply<xcb_get_image_reply_t>& plain = plain_[slot_];
    if (have_shm_ && (!slot_shm || slot_shm->size < bytes)) {
        slot_shm.reset();
        auto shm = Grabber::Shm::create(c, bytes);
        if (shm) {
            slot_shm = std::move(*shm);
        } else {
            vornax::log_warn(err_str(shm.error()) + "; frames are read through plain GetImage");
            have_shm_ = false;
        }
    }
    xcb_generic_error_t* raw_err = nullptr;
    if (have_shm_) {
        // The all-ones plane mask reads every plane; pixels land at offset 0 of the segment.
        Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, drawable, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, slot_shm->seg, 0),
            &raw_err));
        Reply<xcb_generic_error_t> err(raw_err);
        if (!r) {
            last_read_error_ = err ? error_text(*err) : std::string();
            return static_cast<const uint8_t*>(nullptr);
        }
        return static_cast<const uint8_t*>(slot_shm->addr);
    }
    plain.reset(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u),
        &raw_err));
    Reply<xcb_generic_error_t> err(raw_err);
    // A reply shorter than w·h·4 bytes would be read past its end by compose and by the comparison
    // in grab.
    if (!plain || size_t(xcb_get_image_data_length(plain.get())) < bytes) {
        last_read_error_ = err ? error_text(*err) : std::string("a short image");
        return static_cast<const uint8_t*>(nullptr);
    }
    // The reply stays owned by plain_[slot_], which keeps this pointer alive until that slot is
    // reused.
    return static_cast<const uint8_t*>(xcb_get_image_data(plain.get()));
}

// Fills all W·H output pixels: (gx, gy, gw, gh) is the fetched box within the source rectangle,
// its rows gw pixels apart; pixels outside it, or every pixel when px is null, become opaque
// black.
void Grabber::compose(uint32_t* dst, const uint8_t* px, int gx, int gy, int gw, int gh) const {
    const uint32_t W = cfg_.width, H = cfg_.height;
    const auto* src = reinterpret_cast<const uint32_t*>(px);
    if (identity_) {
        // Output columns that have source pixels; with gx 100, gw 500 and W 1280, columns 100 to
        // 599 are copied and the rest filled.
        const uint32_t x0 = uint32_t(std::clamp<int64_t>(gx, 0, W));
        const uint32_t x1 = uint32_t(std::clamp<int64_t>(int64_t(gx) + gw, 0, W));
        for (uint32_t oy = 0; oy < H; ++oy) {
            uint32_t* row = dst + size_t(oy) * W;
            const int64_t sy = int64_t(oy) - gy;
            if (!px || sy < 0 || sy >= gh) {
                std::fill(row, row + W, kOpaqueBlack);
                continue;
            }
            const uint32_t* s = src + size_t(sy) * size_t(gw);
            std::fill(row, row + x0, kOpaqueBlack);
            // Four pixels at a time: this copy is most of a grab's own work.
            uint32_t x = x0;
            // Unaligned loads and stores, since rows start at no particular alignment; the OR
            // makes each pixel opaque.
            const __m128i opaque = _mm_set1_epi32(int32_t(kOpaqueBlack));
            for (; x + 4 <= x1; x += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + (int64_t(x) - gx)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_or_si128(v, opaque));
            }
            // The remaining zero to three pixels of the row.
            for (; x < x1; ++x) row[x] = s[int64_t(x) - gx] | kOpaqueBlack;
            std::fill(row + x1, row + W, kOpaqueBlack);
        }
        return;
    }
    for (uint32_t oy = 0; oy < H; ++oy) {
        uint32_t* row = dst + size_t(oy) * W;
        // Source row from the map, shifted into the fetched box.
        const int64_t sy = int64_t(map_y_[oy]) - gy;
        if (!px || sy < 0 || sy >= gh) {
            std::fill(row, row + W, kOpaqueBlack);
            continue;
        }
        const uint32_t* s = src + size_t(sy) * size_t(gw);
        for (uint32_t ox = 0; ox < W; ++ox) {
            const int64_t sx = int64_t(map_x_[ox]) - gx;
            row[ox] = (sx < 0 || sx >= gw) ? kOpaqueBlack : (s[sx] | kOpaqueBlack);
        }
    }
}

// Top-left corner of the cursor image in output pixels.
std::pair<int64_t, int64_t> Grabber::cursor_corner(const xcb_xfixes_get_cursor_image_reply_t& r,
                                                   int64_t origin_x, int64_t origin_y) const {
    // Root coordinates of the image's top-left corner, minus the target origin and source offset,
    // give a source-rectangle pixel, then scaled by output/source size. Cursor at x 500, hotspot
    // 2, origin 100, offset 0, 1920 to 1280 gives 398 then 265. Division truncates towards zero;
    // the image itself keeps its size.
    int64_t cx = int64_t(r.x) - r.xhot - origin_x - src_x_;
    int64_t cy = int64_t(r.y) - r.yhot - origin_y - src_y_;
    if (!identity_) {
        cx = cx * int64_t(cfg_.width) / int64_t(src_w_);
        cy = cy * int64_t(cfg_.height) / int64_t(src_h_);
    }
    return {cx, cy};
}

// Whether the reply carries a cursor image to draw.
static bool drawable_cursor(const xcb_xfixes_get_cursor_image_reply_t* r) {
    // The length check guarantees width·height pixels can be read.
    return r && r->width > 0 && r->height > 0 &&
           size_t(xcb_xfixes_get_cursor_image_cursor_image_length(r)) >= size_t(r->width) * r->height;
}

// Blends premultiplied ARGB over the frame per channel: s + b·(255−a)/255 rounded, capped at 255,
// result forced opaque. a 128, s 100, b 200 gives 100 + 100 = 200. Fully transparent pixels and
// pixels outside the output are skipped.
void Grabber::draw_cursor(uint32_t* dst, const xcb_xfixes_get_cursor_image_reply_t& cursor,
                          int64_t origin_x, int64_t origin_y) {
    const xcb_xfixes_get_cursor_image_reply_t* r = &cursor;
    const uint32_t* img = xcb_xfixes_get_cursor_image_cursor_image(r);
    const auto [cx, cy] = cursor_corner(*r, origin_x, origin_y);
    const int64_t W = cfg_.width, H = cfg_.height;
    for (int64_t y = 0; y < r->height; ++y) {
        const int64_t oy = cy + y;
        if (oy < 0 || oy >= H) continue;
        for (int64_t x = 0; x < r->width; ++x) {
            const int64_t ox = cx + x;
            if (ox < 0 || ox >= W) continue;
            const uint32_t p = img[y * r->width + x];  // premultiplied ARGB
            const uint32_t a = p >> 24;
            if (a == 0) continue;
            uint32_t& d = dst[oy * W + ox];
            uint32_t out = kOpaqueBlack;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t s = (p >> shift) & 0xFF;
                const uint32_t b = (d >> shift) & 0xFF;
                const uint32_t v = std::min<uint32_t>(255, s + (b * (255 - a) + 127) / 255);
                out |= v << shift;
            }
            d = out;
        }
    }
}

// Returns Blank for a non-viewable window, nothing when no buffer is free or the frame is skipped,
// Idle when the inputs match the previous grab, and Complete with a filled buffer otherwise; an
// error ends the stream.
Result<std::optional<vornax::Sample>> Grabber::grab() {
    auto* c = conn_.get();
    const double t = monotonic_seconds();
    if (is_window_ && !viewable_) {
        seen_.reset();
        return std::optional<vornax::Sample>(vornax::Sample{vornax::FrameStatus::Blank, t, nullptr});
    }
    auto buffer = pool_.acquire();
    // No free buffer: the frame is skipped before any request is sent.
    if (!buffer) return std::optional<vornax::Sample>{};

    // Where the source rectangle lies on the drawable that is read.
    xcb_drawable_t drawable = conn_.root();
    int64_t target_x = 0, target_y = 0;  // the target's top-left corner in root coordinates
    Box visible;                          // the part of the source rectangle that can be read, in drawable pixels
    int64_t drawable_dx = 0, drawable_dy = 0;  // drawable pixel = source-rectangle pixel + (dx, dy)
    const Box source{src_x_, src_y_, src_w_, src_h_};
    const Box root{0, 0, root_w_, root_h_};

    if (!is_window_) {
        target_x = int64_t(monitor_.x);
        target_y = int64_t(monitor_.y);
        // Monitors are read from the root at the monitor origin plus the source offset, clipped to
        // the root.
        drawable_dx = target_x + src_x_;
        drawable_dy = target_y + src_y_;
        visible = intersect({drawable_dx, drawable_dy, src_w_, src_h_}, root);
    } else {
        const xcb_window_t w = cfg_.target;
        const Box inside = intersect(source, {0, 0, win_w_, win_h_});
        // The root origin is needed to place the cursor, and to find the window on the root when
        // there is no Composite.
        bool need_origin = cfg_.shows_cursor || !have_composite_;
        if (need_origin) {
            Reply<xcb_translate_coordinates_reply_t> o(xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, w, conn_.root(), 0, 0), nullptr));
            if (!o) {
                // Translation fails when the window is gone, which becomes an error; otherwise the
                // frame is skipped.
                VQ_CHECK(window_gone_check());
                return std::optional<vornax::Sample>{};
            }
            target_x = o->dst_x;
            target_y = o->dst_y;
        }
        if (have_composite_) {
            // The named pixmap is reused across grabs until drop_pixmap.
            if (!pixmap_) {
                pixmap_ = xcb_generate_id(c);
                Reply<xcb_generic_error_t> err(
                    xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, w, pixmap_)));
                if (err) {
                    pixmap_ = 0;
                    VQ_CHECK(window_gone_check());
                    return std::optional<vornax::Sample>{};
                }
            }
            drawable = pixmap_;
            // Pixmap coordinates include the border, so the window's (0, 0) sits at (border,
            // border).
            drawable_dx = src_x_ + border_;
            drawable_dy = src_y_ + border_;
            // Not clipped to the root: the pixmap holds the whole window even where it is off
            // screen.
            visible = {inside.x + border_, inside.y + border_, inside.w, inside.h};
        } else {
            drawable_dx = src_x_ + target_x;
            drawable_dy = src_y_ + target_y;
            // Without Composite the root is read, so off-screen parts are cut off and overlapping
            // windows show.
            visible = intersect({inside.x + target_x, inside.y + target_y, inside.w, inside.h}, root);
        }
    }

    // The cursor request travels with the pixel request.
    uint32_t cursor_seq = 0;
    bool want_cursor = cfg_.shows_cursor && have_xfixes_;
    // Only the request is sent here; its reply is collected after the pixel read, so both share
    // one round trip.
    if (want_cursor) cursor_seq = xcb_xfixes_get_cursor_image(c).sequence;

    const uint8_t* px = nullptr;
    // Nothing visible leaves px null, which yields a black frame.
    if (visible.w > 0 && visible.h > 0) {
        px = VQ_TRY(fetch(drawable, int(visible.x), int(visible.y), int(visible.w), int(visible.h)));
        if (!px) {
            // A read can fail while the target changes under it; one that
            // keeps failing ends the stream instead of starving it quietly.
            if (++failed_reads_ >= kMaxFailedReads) {
                return fail("the X server refused " + std::to_string(failed_reads_) +
                            " reads of the screen in a row" + (last_read_error_.empty() ? "" : ": " + last_read_error_));
            }
            seen_.reset();
            if (want_cursor) {
                // The reply is collected and dropped so it does not stay pending.
                Reply<xcb_xfixes_get_cursor_image_reply_t> drop(
                    xcb_xfixes_get_cursor_image_reply(c, {cursor_seq}, nullptr));
            }
            if (is_window_) {
                VQ_CHECK(window_gone_check());
                drop_pixmap();
            } else {
                // For monitors a refused read triggers a refresh, which fails if the monitor has
                // gone.
                VQ_CHECK(refresh_geometry());
            }
            return std::optional<vornax::Sample>{};
        }
    }
    failed_reads_ = 0;
    // The grabbed box relative to the source rectangle.
    const int gx = int(visible.x - drawable_dx);
    const int gy = int(visible.y - drawable_dy);
    const bool yuv = cfg_.pixel_format == vornax::PixelFormat::Yuv420v;
    const size_t pixels = size_t(cfg_.width) * cfg_.height;
    Reply<xcb_xfixes_get_cursor_image_reply_t> cursor;
    if (want_cursor) cursor.reset(xcb_xfixes_get_cursor_image_reply(c, {cursor_seq}, nullptr));

    Inputs inputs{px, {gx, gy, int(visible.w), int(visible.h)}};
    if (drawable_cursor(cursor.get())) {
        Placement& at = inputs.at;
        at.cursor = true;
        std::tie(at.cursor_x, at.cursor_y) = cursor_corner(*cursor, target_x, target_y);
        at.cursor_serial = cursor->cursor_serial;
        at.cursor_w = cursor->width;
        at.cursor_h = cursor->height;
    }
    // The same when placement, cursor position, serial and size, presence of pixels and every
    // fetched byte match. Comparing bytes works because fetch alternates slots, leaving seen_->px
    // pointing at the previous read intact.
    const bool same = seen_ && seen_->at == inputs.at && (seen_->px == nullptr) == (px == nullptr) &&
                      (px == nullptr ||
                       std::memcmp(seen_->px, px, size_t(inputs.at.gw) * size_t(inputs.at.gh) * 4) == 0);
    // Recorded even when unchanged, so the next grab compares with this one.
    seen_ = inputs;
    if (same) return std::optional<vornax::Sample>(vornax::Sample{vornax::FrameStatus::Idle, t, nullptr});

    uint32_t* dst;
    if (yuv) {
        // YUV output is composed as BGRA into work_ first and converted afterwards.
        work_.resize(pixels);
        dst = work_.data();
    } else {
        buffer->configure(vornax::PixelFormat::Bgra, cfg_.width, cfg_.height);
        dst = reinterpret_cast<uint32_t*>(buffer->plane(0));
    }
    compose(dst, px, gx, gy, int(visible.w), int(visible.h));
    if (inputs.at.cursor) draw_cursor(dst, *cursor, target_x, target_y);
    if (yuv) bgra_to_yuv420v(work_.data(), cfg_.width, cfg_.height, *buffer);
    return std::optional<vornax::Sample>(vornax::Sample{vornax::FrameStatus::Complete, t, std::move(buffer)});
}

// Luma per pixel; one interleaved Cb/Cr pair per 2×2 block, averaging only the pixels inside the
// image at odd edges. White gives (220·255 + 128) >> 8 = 219, so luma 235; black gives 16.
void bgra_to_yuv420v(const uint32_t* bgra, uint32_t width, uint32_t height, vornax::PixelBuffer& out) {
    out.configure(vornax::PixelFormat::Yuv420v, width, height);
    // BT.709, video range, in 8.8 fixed point.
    auto r_of = [](uint32_t p) { return int((p >> 16) & 0xFF); };
    auto g_of = [](uint32_t p) { return int((p >> 8) & 0xFF); };
    auto b_of = [](uint32_t p) { return int(p & 0xFF); };
    uint8_t* y_plane = out.plane(0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t p = bgra[size_t(y) * width + x];
            int v = (47 * r_of(p) + 157 * g_of(p) + 16 * b_of(p) + 128) >> 8;
            y_plane[size_t(y) * out.bytes_per_row[0] + x] = uint8_t(16 + v);
        }
    }
    uint8_t* c_plane = out.plane(1);
    for (uint32_t cy = 0; cy < out.plane_height[1]; ++cy) {
        for (uint32_t cx = 0; cx < (width + 1) / 2; ++cx) {
            int r = 0, g = 0, b = 0, n = 0;
            for (uint32_t dy = 0; dy < 2; ++dy) {
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    uint32_t x = cx * 2 + dx, y = cy * 2 + dy;
                    if (x >= width || y >= height) continue;
                    uint32_t p = bgra[size_t(y) * width + x];
                    r += r_of(p);
                    g += g_of(p);
                    b += b_of(p);
                    ++n;
                }
            }
            r /= n;
            g /= n;
            b /= n;
            // Right shift of a negative value floors; pure red gives cb −26 and cr 112, stored as
            // 102 and 240.
            int cb = (-26 * r - 87 * g + 112 * b + 128) >> 8;
            int cr = (112 * r - 102 * g - 10 * b + 128) >> 8;
            uint8_t* d = c_plane + size_t(cy) * out.bytes_per_row[1] + size_t(cx) * 2;
            // Clamped to video-range chroma, 16 to 240.
            d[0] = uint8_t(std::clamp(128 + cb, 16, 240));
            d[1] = uint8_t(std::clamp(128 + cr, 16, 240));
        }
    }
}

}  // namespace velquin::platform::x11
