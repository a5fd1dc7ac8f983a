// Golden frames of whole projects: each background style at rest, a zoom
// on its ramp and on its plateau, motion blur, the cinematic tilt and the
// handheld camera operator, rendered the way the export renders a frame at
// a fixed output instant. Each must match its stored PNG byte for byte with
// the pool limited to 1, 2 and 8 threads. VELQUIN_UPDATE_GOLDENS=1 rewrites
// them (look at them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "golden.hpp"
#include "../support/zoom_segment.hpp"
#include "render/image_io.hpp"
#include "render/pool.hpp"
#include "render/still.hpp"

namespace velquin::render::still {
namespace {

// The source is 16:10 and the output is 16:9, so every scene has to fit a differently shaped
// recording into the output frame.
constexpr uint32_t kSrcW = 240, kSrcH = 150;
constexpr uint32_t kOutW = 192, kOutH = 108;

// A screen-like source: a gradient desktop, two windows with text-like
// stripes, a bright diagonal.
image::Rgba source() {
    // Row-major RGBA: pixel (x, y) starts at byte (y * kSrcW + x) * 4.
    image::Rgba s{kSrcW, kSrcH, std::vector<uint8_t>(kSrcW * kSrcH * 4)};
    for (uint32_t y = 0; y < kSrcH; ++y) {
        for (uint32_t x = 0; x < kSrcW; ++x) {
            uint8_t* p = &s.pixels[(y * kSrcW + x) * 4];
            // Integer division keeps both ramps inside a byte: red runs from 40 at x = 0 to 40 +
            // 239 * 120 / 240 = 159 at x = 239, and green runs from 60 to 159 over the 150 rows.
            p[0] = static_cast<uint8_t>(40 + x * 120 / kSrcW);
            p[1] = static_cast<uint8_t>(60 + y * 100 / kSrcH);
            p[2] = 150;
            const bool win1 = x >= 20 && x < 130 && y >= 15 && y < 95;
            const bool win2 = x >= 110 && x < 220 && y >= 70 && y < 140;
            if (win1 || win2) {
                // Dark stripes cover 3 of every 8 rows, broken into dashes by the (x * 5 + y) % 17
                // test. Where the windows overlap (x 110..129, y 70..94), win1's colours win.
                const bool text = (y % 8) < 3 && ((x * 5 + y) % 17) < 12;
                p[0] = text ? 30 : (win1 ? 245 : 230);
                p[1] = text ? 30 : (win1 ? 245 : 240);
                p[2] = text ? 40 : 250;
            }
            // x / 2 equals y or y + 1 for x from 2y to 2y + 3, so the line is four pixels wide. It
            // is drawn after the windows so it crosses them, and it leaves the source at y = 119.
            if (x / 2 == y || x / 2 == y + 1) p[0] = 255, p[1] = 60, p[2] = 0;
            p[3] = 255;
        }
    }
    return s;
}

// The background picture of the image style, written once per run.
std::string picture_path() {
    // The lambda runs once per process, so every image scene and every thread count reads the same
    // file.
    static const std::string path = [] {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "velquin-golden-XXXXXX").string();
        // The lambda has no way to return an error, so a failed mkdtemp ends the run. mkdtemp
        // rewrites the XXXXXX in the string's own buffer.
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        // std::atexit takes a plain function pointer, so its lambda cannot capture anything; it
        // reaches the directory through this static instead.
        static const std::string dir = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        // The picture has 8-pixel checker squares in red, with green x * 4 (at most 252) and blue
        // y * 5 (at most 235), so no channel wraps.
        image::Rgba p{64, 48, std::vector<uint8_t>(64 * 48 * 4)};
        for (uint32_t y = 0; y < 48; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                uint8_t* q = &p.pixels[(y * 64 + x) * 4];
                const bool check = ((x / 8) + (y / 8)) % 2 == 0;
                q[0] = check ? 220 : 30;
                q[1] = static_cast<uint8_t>(x * 4);
                q[2] = static_cast<uint8_t>(y * 5);
                q[3] = 255;
            }
        }
        const std::string file = dir + "/wall.png";
        if (!image::write_png_file(file, p)) std::abort();
        return file;
    }();
    return path;
}

ZoomSegment zoom_segment() {
    ZoomSegment z = seg(1000, 5000, 2.0, 0.3, 0.35, 800);
    z.id = "zoom";
    return z;
}

ZoomSegment cinematic_segment() {
    ZoomSegment z = seg(6000, 9000, 1.5, 0.7, 0.6, 600);
    z.id = "tilt";
    z.visual_style = ZoomVisualStyle::Cinematic;
    z.cinematic = CinematicZoom{CinematicDirection::Right, 80.0, true};
    return z;
}

Project base_project() {
    // The recording is 10 s at 30 fps, and the trim end equals the full duration so the whole
    // recording stays in the edit. The test at the end sets it to 0 and gets an error.
    Project p;
    p.name = "golden";
    p.recording.width = kSrcW;
    p.recording.height = kSrcH;
    p.recording.fps = 30;
    p.recording.duration_ms = 10000;
    p.trim_end_ms = 10000;
    p.zoom_segments = {zoom_segment(), cinematic_segment()};
    p.style.background.kind = BackgroundStyle::Solid{"#2b3a55"};
    p.style.padding_pct = 9.0;
    p.style.corner_radius_pct = 4.0;
    p.style.shadow = 60.0;
    p.style.frame = FrameStyle::Macos;
    p.export_settings.fps = 30;
    return p;
}

// name becomes the golden file compositor_<name>.png, edit changes a fresh base project, and
// t_out_ms is the output instant that gets rendered.
struct Scene {
    std::string name;
    std::function<void(Project&)> edit;
    double t_out_ms;
};

std::vector<Scene> scenes() {
    auto gradient = [](Project& p) {
        p.style.background.kind = BackgroundStyle::Gradient{"#1e3c72", "#e96443", 135.0};
    };
    auto gradient_browser = [gradient](Project& p) {
        gradient(p);
        p.style.frame = FrameStyle::Browser;
    };
    return {
        {"solid_rest", [](Project&) {}, 500},
        {"gradient_rest_browser", gradient_browser, 500},
        {"image_rest",
         [](Project& p) {
             // picture_path() runs only when this edit is applied, so the temporary picture is
             // written the first time the image scene is built.
             p.style.background.kind = BackgroundStyle::Image{picture_path()};
             p.style.background_blur = 40.0;
             p.style.frame = FrameStyle::None;
             p.style.corner_radius_pct = 8.0;
         },
         500},
        {"ambient_rest",
         [](Project& p) { p.style.background.kind = BackgroundStyle::Ambient{75.0}; }, 500},
        {"zoom_ramp", [](Project&) {}, 1400},
        {"zoom_plateau_browser", gradient_browser, 3000},
        {"motion_blur", [](Project& p) { p.style.motion_blur = true; }, 1400},
        {"tilt_plateau", gradient, 7500},
        {"tilt_ramp_ambient",
         [](Project& p) { p.style.background.kind = BackgroundStyle::Ambient{60.0}; }, 6300},
        {"handheld",
         [](Project& p) {
             p.camera_operator = {OperatorPreset::Handheld, 100.0};
         },
         500},
        {"handheld_zoom_tilt",
         [gradient](Project& p) {
             gradient(p);
             p.camera_operator = {OperatorPreset::Handheld, 100.0};
         },
         7500},
    };
}

// Compares with a golden PNG under tests/fixtures/render/ (or rewrites it).
std::string compare_png(const std::string& name, const image::Rgba& frame) {
    const std::string path = std::string(VELQUIN_FIXTURES) + "/render/" + name + ".png";
    // In update mode the frame is written instead of compared, and an empty string means success,
    // so the test passes while it rewrites the goldens.
    if (test::updating_goldens()) {
        auto written = image::write_png_file(path, frame);
        return written ? std::string() : err_str(written.error());
    }
    auto golden = image::load_file(path);
    if (!golden) return err_str(golden.error());
    // Matching sizes mean both buffers have the same length before the loop indexes the golden
    // pixels with frame indices.
    if (golden->width != frame.width || golden->height != frame.height)
        return "size differs from " + path;
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        if (golden->pixels[i] != frame.pixels[i]) {
            std::ostringstream msg;
            // Only the first differing byte is reported. Byte i belongs to pixel i / 4; for
            // example, at width 192, i = 800 is pixel 200, which is (8, 1), channel 0.
            msg << name << ": pixel (" << (i / 4) % frame.width << ", " << (i / 4) / frame.width
                << ") channel " << i % 4 << " is " << int(frame.pixels[i]) << ", golden "
                << int(golden->pixels[i]);
            return msg.str();
        }
    }
    return {};
}

TEST(CompositorGolden, ProjectsAtFixedInstants) {
    const image::Rgba src = source();
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        // Each scene starts from its own copy of the base project, so one scene's edits never
        // reach the next.
        Project p = base_project();
        scene.edit(p);
        std::vector<uint8_t> first;
        for (size_t threads : {1, 2, 8}) {
            // The limit is a local of this iteration, so it lasts exactly for the one render
            // below.
            ThreadLimit limit(threads);
            auto frame = render_frame(p, src, {kOutW, kOutH}, scene.t_out_ms);
            ASSERT_TRUE(frame.has_value()) << err_str(frame.error());
            if (first.empty()) {
                // Only the first render, made with one thread, is checked against the golden PNG;
                // the 2- and 8-thread renders must reproduce those exact bytes, so a result that
                // depends on thread count fails with the thread count in the message instead of as
                // a golden mismatch.
                first = frame->pixels;
                EXPECT_EQ(compare_png("compositor_" + scene.name, *frame), "");
            } else {
                EXPECT_TRUE(frame->pixels == first) << threads << " threads";
            }
        }
    }
}

TEST(RenderFrame, RefusesAnEmptyEditAndABadColour) {
    const image::Rgba src = source();
    Project p = base_project();
    p.trim_end_ms = 0;
    auto empty = render_frame(p, src, {kOutW, kOutH}, 0);
    ASSERT_FALSE(empty.has_value());
    // With the trim end at 0 nothing of the recording is left, so no frame can be made.
    EXPECT_EQ(err_str(empty.error()), "nothing to export: the edit removes the entire recording");
    p = base_project();
    // A four-digit hex colour must be rejected while the compositor is being prepared.
    p.style.background.kind = BackgroundStyle::Solid{"#abcd"};
    auto bad = render_frame(p, src, {kOutW, kOutH}, 0);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(err_str(bad.error()), "preparing compositor: invalid color \"#abcd\"");
}

TEST(RenderFrame, CropAspectOfReframing) {
    Project p = base_project();
    // Without auto_reframe the crop keeps the recording's shape, so the aspect is 1.0.
    EXPECT_EQ(reframe_crop_aspect(p, 1920, 1080), 1.0);
    p.style.auto_reframe = true;
    p.recording.width = 1440;
    p.recording.height = 1080;
    // The expected value is output aspect over recording aspect: 1.7778 / 1.3333 = 1.3333.
    EXPECT_DOUBLE_EQ(reframe_crop_aspect(p, 1920, 1080), (1920.0 / 1080.0) / (1440.0 / 1080.0));
    // Odd sides round down to even; the result stays within 0.05..20.
    EXPECT_DOUBLE_EQ(reframe_crop_aspect(p, 1921, 1081), (1920.0 / 1080.0) / (1440.0 / 1080.0));
    p.recording.height = 0;
    // A zero height makes the recording aspect unbounded and the ratio 0, which is clamped up to
    // 0.05; a zero width below makes the ratio unbounded, which is clamped down to 20.
    EXPECT_DOUBLE_EQ(reframe_crop_aspect(p, 100, 100), 0.05);
    p.recording.width = 0;
    p.recording.height = 100;
    EXPECT_DOUBLE_EQ(reframe_crop_aspect(p, 100, 100), 20.0);
}

}  // namespace
}  // namespace velquin::render::still
