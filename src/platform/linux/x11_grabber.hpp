// One capture target grabbed over X11, a frame interval at a time: MIT-SHM
// (or plain GetImage) from the root window for a display, from the window's
// Composite pixmap for a window (from the root window where Composite is
// missing), the XFixes cursor image composited on top, pixels compared with
// the previous frame to tell an idle interval. Used by the stream's thread
// only; the benchmark drives it directly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "base/error.hpp"
#include "pixels/sample.hpp"
#include "../../vornax/window_system.hpp"
#include "x11_connection.hpp"

namespace velquin::platform::x11 {

class Grabber {
public:
    // Connects, checks the target and the pixel layout, and subscribes to the
    // events that tell when the target changes or goes away.
    static Result<std::unique_ptr<Grabber>> open(const vornax::ws::StreamConfig& config);
    // The same on a connection already open (a recording session's).
    static Result<std::unique_ptr<Grabber>> open(Connection c, const vornax::ws::StreamConfig& config);
    ~Grabber();
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    // The connection's descriptor, readable when events may be waiting.
    int fd() const;

    // Processes every pending event. Fails when the stream has to end: the
    // window was destroyed, the display disconnected, the connection broke.
    Status handle_events();

    // One frame interval: the sample to deliver, or none when every pixel
    // buffer is still in use (the interval is skipped). Fails like
    // handle_events.
    Result<std::optional<vornax::Sample>> grab();

private:
    struct Shm;
    explicit Grabber(Connection c, const vornax::ws::StreamConfig& config);
    Status setup();
    Status refresh_geometry();
    void drop_pixmap();
    Status window_gone_check();
    // Pixels of `w` x `h` at (x, y) of `drawable`; null for a failure that
    // only skips this interval.
    Result<const uint8_t*> fetch(xcb_drawable_t drawable, int x, int y, int w, int h);
    void compose(uint32_t* dst, const uint8_t* px, int gx, int gy, int gw, int gh) const;
    std::pair<int64_t, int64_t> cursor_corner(const xcb_xfixes_get_cursor_image_reply_t& r,
                                              int64_t origin_x, int64_t origin_y) const;
    // Composites the cursor image (the reply to the request that went out
    // before the pixels; one that carries an image to draw).
    void draw_cursor(uint32_t* dst, const xcb_xfixes_get_cursor_image_reply_t& cursor,
                     int64_t origin_x, int64_t origin_y);

    Connection conn_;
    vornax::ws::StreamConfig cfg_;
    bool is_window_ = false;

    bool have_shm_ = false;
    bool have_composite_ = false;
    bool have_xfixes_ = false;
    uint8_t randr_base_ = 0;
    bool need_refresh_ = false;

    // Source rectangle in pixels, relative to the target's top-left corner.
    int64_t src_x_ = 0, src_y_ = 0;
    uint32_t src_w_ = 0, src_h_ = 0;
    bool identity_ = true;
    std::vector<int32_t> map_x_, map_y_;

    vornax::Rect monitor_;          // display target
    uint32_t root_w_ = 0, root_h_ = 0;
    bool viewable_ = false;         // window target
    uint32_t win_w_ = 0, win_h_ = 0, border_ = 0;
    xcb_pixmap_t pixmap_ = 0;

    static constexpr int kMaxFailedReads = 30;
    int failed_reads_ = 0;
    std::string last_read_error_;

    // Reads alternate between two slots, so that the previous read's pixels
    // are still there to compare with.
    std::unique_ptr<Shm> shm_[2];
    Reply<xcb_get_image_reply_t> plain_[2];  // plain GetImage replies
    int slot_ = 0;                            // the slot of the latest read

    // What the previous frame was made of. A frame made of the same pixels,
    // placed the same way, with the same cursor in the same place, is the
    // same frame: the stream reports it idle without composing it, and the
    // frames it did deliver are not kept for the comparison (they go on to
    // the encoder without another copy).
    struct Placement {
        int gx = 0, gy = 0, gw = 0, gh = 0;  // the read box in the source rectangle
        bool cursor = false;                  // a cursor image is drawn
        int64_t cursor_x = 0, cursor_y = 0;   // its top-left corner, in output pixels
        uint32_t cursor_serial = 0;
        uint16_t cursor_w = 0, cursor_h = 0;
        bool operator==(const Placement&) const = default;
    };
    struct Inputs {
        const uint8_t* px = nullptr;  // the read's pixels (in the other slot by the next read)
        Placement at;
    };
    std::optional<Inputs> seen_;

    vornax::PixelBufferPool pool_;
    std::vector<uint32_t> work_;  // Yuv: the composed frame before its conversion
};

// BGRA (alpha ignored) to 4:2:0 bi-planar video-range YCbCr with the BT.709
// matrix; chroma from the mean of each 2 x 2 block.
void bgra_to_yuv420v(const uint32_t* bgra, uint32_t width, uint32_t height, vornax::PixelBuffer& out);

}  // namespace velquin::platform::x11
