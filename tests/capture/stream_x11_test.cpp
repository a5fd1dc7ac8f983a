// Capture streams on a private Xvfb: frames hold what a test client painted,
// idle intervals give no frame, the frame size stays, the stream ends when
// its window goes, the cursor is drawn when asked for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capture/vornax_backend.hpp"
#include "vornax/capturer.hpp"
#include "vornax/frame.hpp"
#include "x11_test_client.hpp"

using namespace std::chrono_literals;
using namespace velquin;
using namespace velquin::vornax;
using capture::CapturedFrame;
using capture::vornax_backend::VornaxCapture;
using velquin::testing::rgb_at;
using velquin::testing::TestClient;
using velquin::testing::WindowDesc;

namespace {

using Clock = std::chrono::steady_clock;

WindowDesc solid(int x, int y, int w, int h, uint32_t colour, std::string title = "Test") {
    WindowDesc s = velquin::testing::titled_window(x, y, w, h, std::move(title), "Tester");
    s.colour = colour;
    return s;
}

targets::Target window_target(xcb_window_t w) { return {targets::Kind::Window, w, "Test", w}; }

targets::Target main_display() {
    auto all = targets::get_all_targets();
    EXPECT_TRUE(all && !all->empty());
    return all->front();
}

capturer::Options options_for(targets::Target t, uint32_t fps = 30, bool cursor = false) {
    capturer::Options o;
    o.target = std::move(t);
    o.fps = fps;
    o.show_cursor = cursor;
    o.output_type = capturer::OutputType::Bgra;
    o.output_resolution = capturer::OutputResolution::Captured;
    return o;
}

std::unique_ptr<VornaxCapture> open_capture(const capturer::Options& o, bool crops_at_source = false) {
    auto built = capturer::build_capturer(o);
    if (!built) {
        ADD_FAILURE() << err_str(built.error());
        return nullptr;
    }
    return std::make_unique<VornaxCapture>(o, built->stream_ended, std::move(built->stream),
                                           std::move(built->samples), crops_at_source);
}

// The first frame, waiting as the recorder does.
std::optional<CapturedFrame> first_frame(VornaxCapture& cap, std::chrono::milliseconds limit = 10000ms) {
    auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        auto r = cap.next_frame();
        if (!r) {
            ADD_FAILURE() << err_str(r.error());
            return std::nullopt;
        }
        if (*r) return std::move(**r);
    }
    ADD_FAILURE() << "no frame within " << limit.count() << " ms";
    return std::nullopt;
}

// The first frame for which `shows` holds, taking frames for up to 10 s: a
// change made by two requests (a resize, then a repaint) can be seen halfway.
// The last frame taken when none shows it, so the assertions say what was seen.
template <class Shows>
std::optional<CapturedFrame> frame_showing(VornaxCapture& cap, Shows shows) {
    std::optional<CapturedFrame> f;
    auto until = Clock::now() + 10s;
    while (Clock::now() < until) {
        f = first_frame(cap);
        if (!f || shows(*f)) break;
    }
    return f;
}

// A capture of `o`, started; null (with a failure) when it cannot start.
std::unique_ptr<VornaxCapture> started_capture(const capturer::Options& o, bool crops_at_source = false) {
    auto cap = open_capture(o, crops_at_source);
    if (!cap) return nullptr;
    if (auto s = cap->start(); !s) {
        ADD_FAILURE() << err_str(s.error());
        return nullptr;
    }
    return cap;
}

// The first frame of a fresh capture of `o`, which ends with it.
std::optional<CapturedFrame> frame_of(const capturer::Options& o, bool crops_at_source = false) {
    auto cap = started_capture(o, crops_at_source);
    if (!cap) return std::nullopt;
    return first_frame(*cap);
}

// Asserts that `n` intervals in a row give no frame.
void expect_idle(VornaxCapture& cap, int n) {
    for (int i = 0; i < n; ++i) {
        auto r = cap.next_frame();
        ASSERT_TRUE(r);
        EXPECT_FALSE(*r) << "frame " << i;
    }
}

// How a stream ends after `cause`: the failing read (or the last one, had
// the stream not ended within ten seconds, a deadline no busy machine
// reaches), the time from the cause on, and what went to standard error
// meanwhile.
struct Ending {
    Result<std::optional<CapturedFrame>> read = std::optional<CapturedFrame>{};
    Clock::duration elapsed{};
    std::string err;
};

template <class Cause>
Ending ending_after(VornaxCapture& cap, Cause&& cause) {
    Ending e;
    ::testing::internal::CaptureStderr();
    const auto t0 = Clock::now();
    cause();
    while (e.read && Clock::now() - t0 < 10s) e.read = cap.next_frame();
    e.elapsed = Clock::now() - t0;
    e.err = ::testing::internal::GetCapturedStderr();
    return e;
}

}  // namespace

TEST(StreamX11, DisplayFramesHoldThePaintedColours) {
    TestClient x;
    x.create(solid(100, 100, 200, 150, 0xFF0000));
    auto green = x.create(solid(400, 300, 300, 200, 0x00FF00));
    x.fill(green, 10, 10, 20, 20, 0x0000FF);
    auto cap = started_capture(options_for(main_display()));
    ASSERT_TRUE(cap);
    auto f = first_frame(*cap);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 1920u);
    EXPECT_EQ(f->height, 1080u);
    ASSERT_EQ(f->data.size(), size_t(1920) * 1080 * 4);
    EXPECT_EQ(rgb_at(f->data, 1920, 100, 100), 0xFF0000u);
    EXPECT_EQ(rgb_at(f->data, 1920, 299, 249), 0xFF0000u);
    EXPECT_EQ(rgb_at(f->data, 1920, 450, 350), 0x00FF00u);
    EXPECT_EQ(rgb_at(f->data, 1920, 415, 315), 0x0000FFu);
    EXPECT_NE(rgb_at(f->data, 1920, 300, 250), 0xFF0000u);
    for (size_t i = 3; i < f->data.size(); i += 4 * 997) ASSERT_EQ(f->data[i], 255) << "alpha at byte " << i;
    cap->stop();
    EXPECT_FALSE(cap->running());
}

TEST(StreamX11, WindowFramesHoldTheWindowEvenWhenCovered) {
    TestClient x;
    auto w = x.create(solid(50, 60, 300, 200, 0x2040C0));
    x.create(solid(200, 100, 300, 300, 0xFFFF00, "Cover"));  // covers the right part of w
    // Off the screen's left edge too.
    x.move_resize(w, -40, 60, 300, 200);
    auto cap = started_capture(options_for(window_target(w)));
    ASSERT_TRUE(cap);
    // Painted after the capture began, under the cover window.
    x.fill(w, 260, 10, 20, 20, 0x00FF00);
    x.fill(w, 5, 5, 10, 10, 0xFF00FF);
    auto f = frame_showing(*cap, [](const CapturedFrame& c) {
        return rgb_at(c.data, 300, 265, 15) == 0x00FF00u && rgb_at(c.data, 300, 8, 8) == 0xFF00FFu;
    });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 300u);
    EXPECT_EQ(f->height, 200u);
    EXPECT_EQ(rgb_at(f->data, 300, 150, 100), 0x2040C0u);
    EXPECT_EQ(rgb_at(f->data, 300, 290, 190), 0x2040C0u);  // under the cover
    EXPECT_EQ(rgb_at(f->data, 300, 265, 15), 0x00FF00u);   // painted under the cover
    EXPECT_EQ(rgb_at(f->data, 300, 8, 8), 0xFF00FFu);      // off screen
}

TEST(StreamX11, SourceCropOf101x75Gives102x76) {
    TestClient x;
    x.create(solid(10, 20, 51, 40, 0xFF0000));
    x.create(solid(61, 20, 200, 200, 0x0000FF));
    auto o = options_for(main_display());
    o.crop_area = capturer::Area{10, 20, 101, 75};
    auto cap = started_capture(o, true);
    ASSERT_TRUE(cap);
    EXPECT_TRUE(cap->crops_at_source());
    auto f = first_frame(*cap);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 102u);
    EXPECT_EQ(f->height, 76u);
    EXPECT_EQ(rgb_at(f->data, 102, 0, 0), 0xFF0000u);
    EXPECT_EQ(rgb_at(f->data, 102, 50, 39), 0xFF0000u);
    EXPECT_EQ(rgb_at(f->data, 102, 51, 0), 0x0000FFu);
    EXPECT_EQ(rgb_at(f->data, 102, 101, 75), 0x0000FFu);
}

TEST(StreamX11, CropBeyondTheScreenIsBlack) {
    TestClient x;
    x.create(solid(1820, 980, 100, 100, 0xFFFFFF));
    auto o = options_for(main_display());
    o.crop_area = capturer::Area{1870, 1030, 100, 100};
    auto f = frame_of(o, true);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 100u);
    EXPECT_EQ(rgb_at(f->data, 100, 10, 10), 0xFFFFFFu);
    EXPECT_EQ(rgb_at(f->data, 100, 49, 49), 0xFFFFFFu);
    EXPECT_EQ(rgb_at(f->data, 100, 50, 10), 0x000000u);
    EXPECT_EQ(rgb_at(f->data, 100, 99, 99), 0x000000u);
    EXPECT_EQ(f->data[(99 * 100 + 99) * 4 + 3], 255);
}

TEST(StreamX11, StaticScreenIsIdleUntilSomethingChanges) {
    TestClient x;
    auto w = x.create(solid(100, 100, 200, 200, 0x808080));
    auto cap = started_capture(options_for(main_display(), 30));
    ASSERT_TRUE(cap);
    ASSERT_TRUE(first_frame(*cap));
    // Every interval from now on is idle: no frame.
    ASSERT_NO_FATAL_FAILURE(expect_idle(*cap, 8));
    x.repaint(w, 0x10E010);
    auto f = first_frame(*cap);
    ASSERT_TRUE(f);
    EXPECT_EQ(rgb_at(f->data, 1920, 150, 150), 0x10E010u);
}

TEST(StreamX11, ResizedWindowKeepsTheFrameSize) {
    TestClient x;
    auto w = x.create(solid(100, 100, 300, 200, 0xC03030));
    auto cap = started_capture(options_for(window_target(w)));
    ASSERT_TRUE(cap);
    auto f = first_frame(*cap);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->width, 300u);
    ASSERT_EQ(f->height, 200u);

    x.resize(w, 500, 400);
    x.repaint(w, 0x30C030);
    f = frame_showing(*cap, [](const CapturedFrame& c) { return rgb_at(c.data, 300, 299, 199) == 0x30C030u; });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 300u);
    EXPECT_EQ(f->height, 200u);
    EXPECT_EQ(rgb_at(f->data, 300, 299, 199), 0x30C030u);

    x.resize(w, 150, 100);
    x.repaint(w, 0x3030C0);
    f = frame_showing(*cap, [](const CapturedFrame& c) { return rgb_at(c.data, 300, 149, 99) == 0x3030C0u; });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 300u);
    EXPECT_EQ(f->height, 200u);
    EXPECT_EQ(rgb_at(f->data, 300, 149, 99), 0x3030C0u);
    EXPECT_EQ(rgb_at(f->data, 300, 150, 99), 0x000000u);
    EXPECT_EQ(rgb_at(f->data, 300, 20, 150), 0x000000u);
}

TEST(StreamX11, HiddenWindowGivesNoFramesUntilShownAgain) {
    TestClient x;
    auto w = x.create(solid(100, 100, 300, 200, 0x123456));
    auto cap = started_capture(options_for(window_target(w)));
    ASSERT_TRUE(cap);
    ASSERT_TRUE(first_frame(*cap));
    x.unmap(w);
    ASSERT_NO_FATAL_FAILURE(expect_idle(*cap, 3));
    x.map(w);
    auto f = first_frame(*cap);
    ASSERT_TRUE(f);
    EXPECT_EQ(rgb_at(f->data, 300, 10, 10), 0x123456u);
}

TEST(StreamX11, DestroyedWindowEndsTheStreamWithItsNotice) {
    TestClient x;
    auto w = x.create(solid(100, 100, 300, 200, 0x654321));
    auto cap = started_capture(options_for(window_target(w), 10));
    ASSERT_TRUE(cap);
    ASSERT_TRUE(first_frame(*cap));

    const Ending end = ending_after(*cap, [&] { x.destroy(w); });
    ASSERT_FALSE(end.read);
    EXPECT_EQ(err_str(end.read.error()), "capture stream ended");
    EXPECT_NE(end.err.find("Screen capture error occurred.\n"), std::string::npos) << end.err;

    // Ended for good: every later call fails at once; stop still works.
    EXPECT_FALSE(cap->next_frame());
    EXPECT_FALSE(cap->take_latest_frame());
    cap->stop();
    EXPECT_FALSE(cap->running());
}

TEST(StreamX11, CursorIsDrawnWhenShown) {
    TestClient x;
    x.create(solid(400, 400, 300, 300, 0x40A040));
    x.warp_pointer(500, 500);
    auto region = [](const CapturedFrame& f) {
        std::vector<uint32_t> px;
        for (uint32_t y = 490; y < 520; ++y)
            for (uint32_t x0 = 490; x0 < 520; ++x0) px.push_back(rgb_at(f.data, f.width, x0, y));
        return px;
    };
    std::vector<uint32_t> with, without;
    for (bool shown : {false, true}) {
        auto f = frame_of(options_for(main_display(), 30, shown));
        ASSERT_TRUE(f);
        (shown ? with : without) = region(*f);
    }
    ASSERT_EQ(with.size(), without.size());
    for (uint32_t p : without) ASSERT_EQ(p, 0x40A040u);  // grabs never hold the cursor
    size_t differing = 0;
    for (size_t i = 0; i < with.size(); ++i) differing += with[i] != without[i];
    EXPECT_GT(differing, 10u);

    // A moved pointer is a change even on a static screen.
    auto cap = started_capture(options_for(main_display(), 30, true));
    ASSERT_TRUE(cap);
    ASSERT_TRUE(first_frame(*cap));
    x.warp_pointer(600, 600);
    auto f = first_frame(*cap);
    ASSERT_TRUE(f);
    std::vector<uint32_t> moved = region(*f);
    EXPECT_EQ(moved, without);
}

TEST(StreamX11, AtMostOneFramePerInterval) {
    TestClient x;
    auto w = x.create(solid(0, 0, 400, 400, 0x000010));
    auto o = options_for(main_display(), 10);
    auto built = capturer::build_capturer(o);
    ASSERT_TRUE(built);
    ASSERT_TRUE(built->stream->start());
    std::atomic<bool> done{false};
    std::thread painter([&] {
        TestClient p;
        uint32_t c = 0;
        while (!done.load()) {
            p.repaint(w, 0x000100u * (++c % 200));
            std::this_thread::sleep_for(5ms);
        }
    });
    // Presentation times of every sample, read as they come so that no pixel
    // buffer stays in use, until they span two seconds with three complete
    // frames among them (a busy machine may take longer; 30 s at most). The
    // count below is of presentation times, which load can thin out but
    // never crowd: a stream that caught up on missed intervals would.
    std::vector<double> times;
    int complete = 0;
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < 30s &&
           !(complete >= 3 && times.size() >= 2 && times.back() - times.front() >= 2.0)) {
        auto got = built->samples.recv_timeout(50ms);
        if (got.status != RecvStatus::Item) continue;
        times.push_back(got.item->sample.presentation_seconds);
        complete += got.item->sample.status == FrameStatus::Complete;
    }
    done.store(true);
    painter.join();
    ASSERT_TRUE(built->stream->stop());
    ASSERT_GE(times.size(), 2u);
    // Skip the first half second (set-up), then count in a one-second window.
    const double from = times.front() + 0.5;
    int in_window = 0;
    for (double t : times) in_window += t >= from && t < from + 1.0;
    EXPECT_LE(in_window, 11);
    EXPECT_GE(complete, 3);
}

TEST(StreamX11, TakeLatestFrameDrainsTheBacklog) {
    TestClient x;
    auto w = x.create(solid(0, 0, 200, 200, 0x100000));
    auto cap = started_capture(options_for(main_display(), 30));
    ASSERT_TRUE(cap);
    ASSERT_TRUE(first_frame(*cap));
    // Two changes while nobody reads; the stream queues each once it has
    // grabbed it, which a busy machine may put off for a while. So the test
    // takes the latest frame every 300 ms until the second change shows (10 s
    // at most). A take hands out the newest frame queued and drops the rest:
    // the first change, when seen at all, comes before the second, and after
    // the second nothing is left. (Taking the oldest frame and dropping the
    // rest loses the second change whenever both were queued by one take.)
    x.repaint(w, 0x200000);
    std::this_thread::sleep_for(300ms);
    x.repaint(w, 0x300000);
    std::vector<uint32_t> seen;
    const auto until = Clock::now() + 10s;
    while (Clock::now() < until && (seen.empty() || seen.back() != 0x300000u)) {
        std::this_thread::sleep_for(300ms);
        auto r = cap->take_latest_frame();
        ASSERT_TRUE(r);
        if (*r) seen.push_back(rgb_at((*r)->data, 1920, 100, 100));
    }
    std::string shown;
    for (uint32_t c : seen) shown += std::to_string(c) + " ";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 0x300000u) << "frames taken, colours: " << shown;
    EXPECT_LE(seen.size(), 2u) << shown;
    if (seen.size() == 2) {
        EXPECT_EQ(seen.front(), 0x200000u) << shown;
    }
    // Nothing is left.
    auto r = cap->take_latest_frame();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
}

TEST(StreamX11, StartStopAndStartAgain) {
    TestClient x;
    auto w = x.create(solid(0, 0, 200, 200, 0x0000AA));
    auto cap = open_capture(options_for(window_target(w)));
    ASSERT_TRUE(cap);
    cap->stop();  // not running: nothing to do
    ASSERT_TRUE(cap->start());
    ASSERT_TRUE(cap->start());
    ASSERT_TRUE(first_frame(*cap));
    cap->stop();
    EXPECT_FALSE(cap->running());
    x.repaint(w, 0x00AA00);
    ASSERT_TRUE(cap->start());
    auto f = first_frame(*cap);
    ASSERT_TRUE(f);
    EXPECT_EQ(rgb_at(f->data, 200, 50, 50), 0x00AA00u);
}

TEST(StreamX11, ResolutionCapScalesTheFrame) {
    TestClient x;
    x.create(solid(0, 0, 960, 1080, 0xE00000));
    x.create(solid(960, 0, 960, 1080, 0x0000E0));
    auto o = options_for(main_display());
    o.output_resolution = capturer::OutputResolution::Res480p;
    auto f = frame_of(o);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 640u);
    EXPECT_EQ(f->height, 360u);
    EXPECT_EQ(rgb_at(f->data, 640, 319, 180), 0xE00000u);
    EXPECT_EQ(rgb_at(f->data, 640, 320, 180), 0x0000E0u);
    EXPECT_EQ(rgb_at(f->data, 640, 639, 359), 0x0000E0u);
}

TEST(StreamX11, OtherOutputLayouts) {
    TestClient x;
    x.create(solid(0, 0, 400, 400, 0xFF0000));
    auto samples_of = [&](capturer::OutputType type) -> std::optional<frame::Frame> {
        auto o = options_for(main_display());
        o.output_type = type;
        o.crop_area = capturer::Area{0, 0, 64, 32};
        auto built = capturer::build_capturer(o);
        EXPECT_TRUE(built);
        if (!built) return std::nullopt;
        EXPECT_TRUE(built->stream->start());
        auto until = Clock::now() + 10s;
        while (Clock::now() < until) {
            auto got = built->samples.recv_timeout(100ms);
            if (got.status != RecvStatus::Item) continue;
            auto f = frame::process_sample_buffer(std::move(got.item->sample), got.item->type, type);
            if (f) return f;
        }
        return std::nullopt;
    };
    auto rgb = samples_of(capturer::OutputType::Rgb);
    ASSERT_TRUE(rgb);
    auto& r = std::get<frame::RgbFrame>(*rgb);
    ASSERT_EQ(r.data.size(), 64u * 32 * 3);
    EXPECT_EQ(r.data[0], 255);
    EXPECT_EQ(r.data[1], 0);
    EXPECT_EQ(r.data[2], 0);
    auto bgr = samples_of(capturer::OutputType::Bgr);
    ASSERT_TRUE(bgr);
    EXPECT_EQ(std::get<frame::BgrFrame>(*bgr).data[2], 255);
    auto yuv = samples_of(capturer::OutputType::Yuv);
    ASSERT_TRUE(yuv);
    auto& y = std::get<frame::YuvFrame>(*yuv);
    EXPECT_EQ(y.width, 64);
    EXPECT_EQ(y.luminance.size(), 64u * 32);
    EXPECT_EQ(y.chrominance.size(), 64u * 16);
    // Pure red in video-range BT.709.
    EXPECT_NEAR(y.luminance[0], 63, 1);
    EXPECT_NEAR(y.chrominance[0], 102, 1);
    EXPECT_NEAR(y.chrominance[1], 240, 1);
}

TEST(StreamX11, AbsentTargetIsTheMainDisplay) {
    TestClient x;
    x.create(solid(0, 0, 100, 100, 0xABCDEF));
    capturer::Options o;
    o.fps = 30;
    o.show_cursor = false;
    auto f = frame_of(o);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 1920u);
    EXPECT_EQ(rgb_at(f->data, 1920, 50, 50), 0xABCDEFu);
}

TEST(StreamX11, SecondDisplayAndItsDisconnection) {
    TestClient x;
    ASSERT_TRUE(x.add_monitor("SIDE", 1000, 100, 640, 480));
    x.create(solid(1000, 100, 100, 100, 0x00FFFF));
    auto all = targets::get_all_targets();
    ASSERT_TRUE(all);
    std::optional<targets::Target> side;
    for (const auto& t : *all) {
        if (t.title == "SIDE") side = t;
    }
    ASSERT_TRUE(side);
    auto cap = started_capture(options_for(*side, 30));
    ASSERT_TRUE(cap);
    auto f = first_frame(*cap);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 640u);
    EXPECT_EQ(f->height, 480u);
    EXPECT_EQ(rgb_at(f->data, 640, 50, 50), 0x00FFFFu);

    const Ending end = ending_after(*cap, [&] { x.remove_monitor("SIDE"); });
    ASSERT_FALSE(end.read);
    EXPECT_NE(end.err.find("Screen capture error occurred."), std::string::npos);
}

TEST(StreamX11, LostConnectionEndsTheStream) {
    velquin::testing::PrivateXvfb server;
    ASSERT_FALSE(server.display().empty());
    const std::string keep = getenv("DISPLAY");
    setenv("DISPLAY", server.display().c_str(), 1);
    // The stream connects when it starts, to the display named then.
    auto cap = started_capture(options_for(main_display(), 30));
    setenv("DISPLAY", keep.c_str(), 1);
    ASSERT_TRUE(cap);
    ASSERT_TRUE(first_frame(*cap));

    const Ending end = ending_after(*cap, [&] { server.kill_now(); });
    ASSERT_FALSE(end.read);
    EXPECT_EQ(err_str(end.read.error()), "capture stream ended");
    EXPECT_NE(end.err.find("Screen capture error occurred.\n"), std::string::npos) << end.err;
    cap->stop();
}

TEST(StreamX11, WithoutSharedMemoryOrComposite) {
    velquin::testing::PrivateXvfb server({"-extension", "MIT-SHM", "-extension", "Composite"});
    ASSERT_FALSE(server.display().empty());
    const std::string keep = getenv("DISPLAY");
    setenv("DISPLAY", server.display().c_str(), 1);
    ::testing::internal::CaptureStderr();
    std::optional<CapturedFrame> display, window, repainted;
    {
        TestClient x;
        auto w = x.create(solid(-20, 10, 200, 100, 0x3366CC));
        x.create(solid(150, 10, 100, 100, 0xEEEEEE, "Cover"));
        auto d = started_capture(options_for(main_display(), 30));
        if (d) {
            display = first_frame(*d);
            // Plain reads are compared for idleness as well.
            EXPECT_NO_FATAL_FAILURE(expect_idle(*d, 3));
            x.repaint(w, 0x33CC66);
            repainted = first_frame(*d);
        }
        auto c = started_capture(options_for(window_target(w), 30));
        if (c) window = first_frame(*c);
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    setenv("DISPLAY", keep.c_str(), 1);
    ASSERT_TRUE(display);
    EXPECT_EQ(display->width, 640u);
    EXPECT_EQ(rgb_at(display->data, 640, 100, 50), 0x3366CCu);
    EXPECT_EQ(rgb_at(display->data, 640, 200, 50), 0xEEEEEEu);
    ASSERT_TRUE(repainted);
    EXPECT_EQ(rgb_at(repainted->data, 640, 100, 50), 0x33CC66u);
    // Read from the screen: what covers the window is in its frame, and the
    // part beyond the screen's edge is black.
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width, 200u);
    EXPECT_EQ(rgb_at(window->data, 200, 100, 50), 0x33CC66u);  // repainted above
    EXPECT_EQ(rgb_at(window->data, 200, 190, 50), 0xEEEEEEu);
    EXPECT_EQ(rgb_at(window->data, 200, 5, 50), 0x000000u);
    EXPECT_NE(err.find("[WARN] velquin_lib::capture \xE2\x80\x94 the X server has no MIT-SHM extension"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("no Composite extension"), std::string::npos) << err;
}

TEST(StreamX11, BuildFailures) {
    // A window that does not exist.
    auto built = capturer::build_capturer(options_for(window_target(0x7fffff)));
    ASSERT_FALSE(built);
    EXPECT_EQ(err_str(built.error()), "window 8388607 can no longer be captured");

    const std::string keep = getenv("DISPLAY");
    setenv("DISPLAY", "", 1);
    built = capturer::build_capturer(capturer::Options{});
    ASSERT_FALSE(built);
    EXPECT_EQ(err_str(built.error()), "Screen capturing is not supported");
    // An X server that cannot be reached is no refused permission.
    setenv("DISPLAY", ":9999", 1);
    built = capturer::build_capturer(capturer::Options{});
    ASSERT_FALSE(built);
    EXPECT_EQ(err_str(built.error()), "cannot connect to the X server \":9999\": the connection failed");
    setenv("DISPLAY", keep.c_str(), 1);
}
