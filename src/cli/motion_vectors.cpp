#include "cli/motion_vectors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "render/camera_operator.hpp"
#include "render/cinematic.hpp"
#include "render/compositor.hpp"
#include "render/effects/cursor_render.hpp"
#include "render/effects/film.hpp"
#include "render/effects/layers.hpp"
#include "render/timemap.hpp"
#include "render/zoom.hpp"
#include "types/cursor_data.hpp"
#include "types/film.hpp"
#include "types/style.hpp"
#include "types/timeline.hpp"
#include "types/zoom.hpp"

namespace velquin::cli {
namespace {

using json::Writer;
using render::Point;

ZoomSegment seg(uint64_t start, uint64_t end, double zoom, double cx, double cy, uint64_t transition,
                ZoomMode mode = ZoomMode::Fixed, std::vector<ZoomKeyframe> keys = {}) {
    ZoomSegment s;
    s.id = "z" + std::to_string(start) + "-" + std::to_string(end);
    s.start_ms = start;
    s.end_ms = end;
    s.zoom = zoom;
    s.cx = cx;
    s.cy = cy;
    s.transition_ms = transition;
    s.mode = mode;
    s.keyframes = std::move(keys);
    return s;
}

ZoomSegment cine(ZoomSegment s, std::optional<CinematicZoom> c) {
    s.visual_style = ZoomVisualStyle::Cinematic;
    s.cinematic = c;
    return s;
}

template <class T>
void write_list(Writer& w, std::string_view key, std::span<const T> items) {
    w.key(key);
    w.begin_array();
    for (const T& x : items) json::Codec<T>::write(w, x);
    w.end_array();
}

void write_point(Writer& w, std::optional<Point> p) {
    if (!p) {
        w.null();
        return;
    }
    w.begin_array();
    w.f64(p->x);
    w.f64(p->y);
    w.end_array();
}

void write_numbers(Writer& w, std::string_view key, std::span<const double> v) {
    w.key(key);
    w.begin_array();
    for (double x : v) w.f64(x);
    w.end_array();
}

// ------------------------------------------------------------------ zoom

struct ZoomProbe {
    double t;
    std::optional<Point> cursor;
};

struct ZoomCase {
    std::string_view name;
    double aspect;
    std::vector<ZoomSegment> segments;
    std::vector<ZoomProbe> probes;
};

std::vector<ZoomProbe> at(std::initializer_list<double> times, std::optional<Point> cursor = {}) {
    std::vector<ZoomProbe> v;
    for (double t : times) v.push_back({t, cursor});
    return v;
}

std::vector<ZoomCase> zoom_cases() {
    std::vector<ZoomCase> c;
    c.push_back({"zoom 2 on the centre, ramps of 650 ms", 1.0,
                 {seg(1000, 5000, 2.0, 0.5, 0.5, 650)},
                 at({0, 999, 1000, 1100, 1325, 1650, 1651, 3000, 4349, 4675, 4999.5, 5000})});
    c.push_back({"targets at the edges are kept inside the frame", 1.0,
                 {seg(0, 4000, 2.0, 1.0, 1.0, 650), seg(4000, 8000, 2.0, 0.02, 0.5, 650),
                  seg(8000, 12000, 3.0, -0.4, 1.7, 300)},
                 at({200, 2000, 4200, 6000, 8100, 10000, 11900})});
    c.push_back({"a segment shorter than two transitions has no plateau", 1.0,
                 {seg(0, 400, 2.5, 0.3, 0.7, 650), seg(1000, 1000, 2.0, 0.5, 0.5, 650),
                  seg(2000, 2600, 1.8, 0.6, 0.4, 0)},
                 at({0, 50, 199, 200, 201, 399, 1000, 2000, 2000.5, 2300, 2599.5})});
    c.push_back({"a fixed path eases between keyframes stored out of order", 1.0,
                 {seg(1000, 9000, 2.2, 0.2, 0.3, 650, ZoomMode::Fixed,
                      {{6000, 0.8, 0.7}, {1000, 0.25, 0.35}, {3000, 0.5, 0.5}, {3000, 0.55, 0.45},
                       {12000, 0.1, 0.9}})},
                 at({1000, 1500, 2000, 2999, 3000, 4500, 5999, 6000, 8999})});
    ZoomCase follow{"a follow segment aims at the cursor and ignores its keyframes", 1.0,
                    {seg(0, 6000, 2.0, 0.3, 0.3, 650, ZoomMode::Follow, {{3000, 0.9, 0.9}})},
                    {}};
    follow.probes = {{100, Point{0.7, 0.2}}, {1000, Point{0.72, 0.25}}, {3000, Point{0.95, 0.05}},
                     {3000, std::nullopt}, {5900, Point{0.1, 0.99}}};
    c.push_back(follow);
    c.push_back({"reframing to a wider output", 4.0 / 3.0,
                 {seg(1000, 5000, 2.0, 0.9, 0.1, 650), seg(6000, 9000, 1.0, 0.9, 0.5, 650)},
                 at({0, 1200, 3000, 6500, 7500})});
    c.push_back({"reframing to a taller output", 0.5,
                 {seg(1000, 5000, 2.5, 0.1, 0.8, 650), seg(6000, 9000, 1.0, 0.9, 0.5, 650)},
                 at({0, 1200, 3000, 6500, 7500})});
    c.push_back({"overlaps go to the first in list order; zoom below 1 acts as 1", 1.0,
                 {seg(2000, 6000, 1.6, 0.7, 0.6, 650), seg(0, 8000, 2.4, 0.2, 0.2, 650),
                  seg(9000, 12000, 0.5, 0.1, 0.1, 650)},
                 at({1000, 2000, 3000, 6000, 7500, 10000})});
    return c;
}

void write_zoom(Writer& w) {
    w.key("zoom");
    w.begin_array();
    for (const ZoomCase& c : zoom_cases()) {
        const auto prepared = render::zoom::prepare_segments(c.segments);
        w.begin_object();
        w.key("name");
        w.string(c.name);
        w.key("aspect");
        w.f64(c.aspect);
        write_list<ZoomSegment>(w, "segments", c.segments);
        w.key("probes");
        w.begin_array();
        for (const ZoomProbe& p : c.probes) {
            const auto win = render::zoom::eval_zoom_prepared(prepared, p.cursor, p.t, c.aspect);
            w.begin_object();
            w.key("t");
            w.f64(p.t);
            w.key("cursor");
            write_point(w, p.cursor);
            w.key("window");
            w.begin_array();
            for (double v : {win.x, win.y, win.w, win.h}) w.f64(v);
            w.end_array();
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
}

// --------------------------------------------------------------- time map

CutRange cut(uint64_t s, uint64_t e) { return {"c" + std::to_string(s), s, e}; }
SpeedSegment speed(uint64_t s, uint64_t e, double f, uint64_t in, uint64_t out) {
    return {"s" + std::to_string(s), s, e, f, in, out};
}

struct MapCase {
    std::string_view name;
    uint64_t trim_start, trim_end, duration;
    std::vector<CutRange> cuts;
    std::vector<SpeedSegment> speeds;
};

std::vector<MapCase> map_cases() {
    return {
        {"no edits", 0, 10000, 10000, {}, {}},
        {"a cut in the middle", 0, 10000, 10000, {cut(2000, 3000)}, {}},
        {"overlapping, reversed and outside cuts", 500, 9000, 10000,
         {cut(1000, 3000), cut(2000, 5000), cut(7000, 6000), cut(9500, 12000), cut(0, 800)},
         {}},
        {"speed 2 with ramps of 300 ms", 0, 6000, 6000, {}, {speed(1000, 5000, 2.0, 300, 300)}},
        {"ramps longer than the segment, slow motion", 0, 8000, 8000, {},
         {speed(1000, 3000, 0.1, 3000, 1000), speed(4000, 5000, 10.0, 800, 600)}},
        {"ramp step counts", 0, 20000, 20000, {},
         {speed(0, 2000, 3.0, 89, 90), speed(3000, 6000, 0.5, 1409, 1410), speed(8000, 11000, 1.5, 30, 0),
          speed(12000, 18000, 2.5, 3000, 2999)}},
        {"overlapping speed segments inside a cut", 0, 12000, 12000, {cut(4500, 6500)},
         {speed(2000, 7000, 2.0, 400, 400), speed(3000, 9000, 0.5, 250, 700)}},
        {"a trim end past the recording", 1000, 15000, 9000, {cut(7000, 7500)}, {speed(2000, 4000, 1.5, 200, 0)}},
        {"a trim that keeps nothing", 5000, 4000, 10000, {}, {}},
    };
}

void write_time_map(Writer& w) {
    w.key("timeMap");
    w.begin_array();
    for (const MapCase& c : map_cases()) {
        const auto map = render::timemap::TimeMap::build(c.trim_start, c.trim_end, c.duration, c.cuts, c.speeds);
        w.begin_object();
        w.key("name");
        w.string(c.name);
        w.key("trimStartMs");
        w.u64(c.trim_start);
        w.key("trimEndMs");
        w.u64(c.trim_end);
        w.key("durationMs");
        w.u64(c.duration);
        write_list<CutRange>(w, "cuts", c.cuts);
        write_list<SpeedSegment>(w, "speedSegments", c.speeds);
        w.key("spans");
        w.begin_array();
        for (const auto& s : map.spans()) {
            w.begin_array();
            for (double v : {s.src_start_ms, s.src_end_ms, s.speed, s.out_start_ms}) w.f64(v);
            w.end_array();
        }
        w.end_array();
        w.key("outputDurationMs");
        w.f64(map.total_out_ms());
        // Output instants: before, on and between span edges and past the end.
        std::vector<double> outs{-10.0, 0.0, 0.5};
        const double total = map.total_out_ms();
        for (double f : {0.1, 0.25, 1.0 / 3.0, 0.5, 0.77, 0.999}) outs.push_back(total * f);
        for (const auto& s : map.spans()) outs.push_back(s.out_start_ms);
        outs.push_back(total);
        outs.push_back(total + 100.0);
        w.key("toSource");
        w.begin_array();
        for (double t : outs) {
            w.begin_array();
            w.f64(t);
            w.f64(map.source_at(t));
            w.end_array();
        }
        w.end_array();
        // Source instants: every 250 ms over the recording and each span edge.
        std::vector<double> srcs{-5.0};
        for (double x = 0.0; x <= static_cast<double>(c.duration) + 1000.0; x += 250.0) srcs.push_back(x);
        for (const auto& s : map.spans()) {
            srcs.push_back(s.src_start_ms);
            srcs.push_back(s.src_end_ms);
            srcs.push_back((s.src_start_ms + s.src_end_ms) / 2.0);
        }
        w.key("toOutput");
        w.begin_array();
        for (double x : srcs) {
            w.begin_array();
            w.f64(x);
            w.f64(map.output_at(x));
            w.boolean(map.keeps(x));
            w.f64(map.speed_at(x));
            w.end_array();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
}

// ------------------------------------------------------------------ tilt

void write_tilt(Writer& w) {
    using render::cinematic::CinematicState;
    const std::vector<ZoomSegment> segments{
        cine(seg(0, 4000, 2.0, 0.5, 0.5, 650), std::nullopt),
        cine(seg(5000, 5400, 2.0, 0.5, 0.5, 650), CinematicZoom{CinematicDirection::Left, 60.0, false}),
        cine(seg(6000, 9000, 2.0, 0.5, 0.5, 500), CinematicZoom{CinematicDirection::Right, 150.0, true}),
        cine(seg(10000, 12000, 2.0, 0.5, 0.5, 500), CinematicZoom{CinematicDirection::Left, -5.0, true}),
        seg(13000, 15000, 2.0, 0.5, 0.5, 650),
        cine(seg(14000, 16000, 2.0, 0.5, 0.5, 650), std::nullopt),
    };
    w.key("tilt");
    w.begin_object();
    write_list<ZoomSegment>(w, "segments", segments);
    w.key("states");
    w.begin_array();
    for (double t : {0.0, 100.0, 650.0, 2000.0, 3999.0, 4000.0, 5000.0, 5100.0, 5200.0, 5399.0, 6250.0,
                     7000.0, 11000.0, 14500.0, 15500.0}) {
        const auto st = render::cinematic::eval_cinematic(segments, t);
        w.begin_array();
        w.f64(t);
        if (st) {
            w.begin_object();
            w.key("amount");
            w.f64(st->amount);
            w.key("dir");
            w.f64(st->direction);
            w.key("blur");
            w.boolean(st->blur);
            w.end_object();
        } else {
            w.null();
        }
        w.end_array();
    }
    w.end_array();

    // Warps of a card (magnified rectangle, width at rest) and points through them.
    struct WarpCase {
        CinematicState state;
        double x, y, w, h, rest_w;
    };
    const std::vector<WarpCase> warps{
        {{1.0, 1.0, true}, 160, 90, 960, 540, 960},
        {{0.4, -1.0, true}, 100, 50, 1100, 620, 900},
        {{0.75, 1.0, false}, -600, -300, 3000, 1700, 1000},
        {{1.0, -1.0, true}, -1500, -800, 5000, 2800, 1000},
    };
    w.key("warps");
    w.begin_array();
    for (const WarpCase& c : warps) {
        const Point centre{c.x + c.w / 2.0, c.y + c.h / 2.0};
        const auto warp = render::cinematic::tilt_warp(c.state, centre, 0.8 * c.rest_w, c.w / 2.0);
        w.begin_object();
        w.key("state");
        w.begin_object();
        w.key("amount");
        w.f64(c.state.amount);
        w.key("dir");
        w.f64(c.state.direction);
        w.key("blur");
        w.boolean(c.state.blur);
        w.end_object();
        write_numbers(w, "card", std::vector<double>{c.x, c.y, c.w, c.h});
        w.key("restWidth");
        w.f64(c.rest_w);
        write_numbers(w, "warp", std::vector<double>{warp.centre.x, warp.centre.y, warp.sin, warp.cos,
                                                     warp.depth, warp.shrink});
        w.key("points");
        w.begin_array();
        for (double fx : {0.0, 0.1, 0.5, 0.93, 1.0}) {
            for (double fy : {0.0, 0.6, 1.0}) {
                const Point p{c.x + fx * c.w, c.y + fy * c.h};
                const Point q = warp.map(p);
                const Point back = warp.unmap(q);
                w.begin_array();
                for (double v : {p.x, p.y, q.x, q.y, back.x, back.y}) w.f64(v);
                w.end_array();
            }
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

// --------------------------------------------------------------- operator

void write_operator(Writer& w) {
    w.key("operator");
    w.begin_array();
    for (OperatorPreset p : {OperatorPreset::Cinematic, OperatorPreset::Documentary, OperatorPreset::Action,
                             OperatorPreset::Sports, OperatorPreset::Vlog, OperatorPreset::Horror,
                             OperatorPreset::Handheld}) {
        for (double intensity : {100.0, 35.0, 0.0, 180.0}) {
            CameraOperator op{p, intensity};
            w.begin_object();
            w.key("preset");
            json::Codec<OperatorPreset>::write(w, p);
            w.key("intensity");
            w.f64(intensity);
            w.key("motion");
            w.begin_array();
            for (double t_ms : {0.0, 250.0, 1700.0, 12345.0, 600000.0}) {
                const auto m = render::camera_operator::operator_motion(op, t_ms);
                w.begin_array();
                for (double v : {t_ms / 1000.0, m.scale, m.angle, m.tx, m.ty}) w.f64(v);
                w.end_array();
            }
            w.end_array();
            w.end_object();
        }
    }
    w.end_array();
}

// ----------------------------------------------------------------- cursor

void write_cursor(Writer& w) {
    namespace cr = render::cursor_render;
    // Irregular times, two samples at the same instant, a rest from 3000 ms.
    const std::vector<CursorSample> samples{
        {1000, 0.1, 0.2},  {1016, 0.12, 0.21}, {1033, 0.15, 0.25}, {1050, 0.19, 0.3},  {1100, 0.3, 0.31},
        {1100, 0.31, 0.32}, {1250, 0.5, 0.5},  {1400, 0.52, 0.48}, {2000, 0.8, 0.1},  {2500, 0.79, 0.12},
        {3000, 0.6, 0.6},  {3500, 0.6, 0.6},   {4000, 0.60005, 0.6}, {6000, 0.6, 0.6},
    };
    ClickEvent drag;
    drag.t_ms = 3200;
    drag.x = 0.6;
    drag.y = 0.6;
    drag.is_drag = true;
    drag.end_t_ms = 3900;
    drag.end_x = 0.6;
    drag.end_y = 0.6;
    ClickEvent tap;
    tap.t_ms = 1250;
    tap.x = 0.5;
    tap.y = 0.5;
    ClickEvent again = tap;
    again.t_ms = 1400;
    const std::vector<ClickEvent> clicks{tap, again, drag};

    w.key("cursor");
    w.begin_object();
    write_list<CursorSample>(w, "samples", samples);
    write_list<ClickEvent>(w, "clicks", clicks);
    const std::vector<double> times{0,    999,  1000, 1008, 1100, 1101, 1175, 1250, 1316.5, 1337.5,
                                    1425, 1520, 1600, 1750, 2250, 3000, 4000, 5899, 5950, 6000,
                                    6100, 6500, 7000};
    w.key("points");
    w.begin_array();
    for (double t : times) {
        w.begin_object();
        w.key("t");
        w.f64(t);
        w.key("raw");
        write_point(w, cr::raw_cursor_at(samples, t));
        w.key("smooth");
        w.begin_array();
        for (double s : {0.0, 0.003, 0.2, 0.5, 1.0, 1.7}) write_point(w, cr::smooth_cursor_at(samples, t, s));
        w.end_array();
        w.key("pressScale");
        w.f64(cr::press_scale_at(clicks, t));
        w.key("idleAlpha");
        w.f64(cr::idle_alpha_at(samples, clicks, t));
        w.end_object();
    }
    w.end_array();
    write_numbers(w, "smoothings", std::vector<double>{0.0, 0.003, 0.2, 0.5, 1.0, 1.7});
    w.end_object();
}

// -------------------------------------------------------------- compositor

// The card's layout and window chrome at rest, magnified for zoom windows
// and moved by the camera operator, for several canvases, sources, reframing aspects and
// styles (the page lays out its preview card with the same numbers).
struct CardCase {
    std::string_view name;
    uint32_t out_w, out_h, src_w, src_h;
    double aspect;
    double padding_pct, corner_radius_pct;
    FrameStyle frame;
};

void write_rect(Writer& w, std::string_view key, double x, double y, double wd, double ht) {
    write_numbers(w, key, std::vector<double>{x, y, wd, ht});
}

void write_card(Writer& w, std::string_view key, const render::compositor::CardLayout& c) {
    w.key(key);
    w.begin_object();
    write_rect(w, "card", c.x, c.y, c.w, c.h);
    write_rect(w, "video", c.content_x, c.content_y, c.content_w, c.content_h);
    w.key("radius");
    w.f64(c.radius);
    w.key("barH");
    w.f64(c.chrome_h);
    w.end_object();
}

// The card's window chrome (null without): bar [x, y, w, h], each light
// [x, y, r], the pill [x, y, w, h] (null without) and its corner radius.
void write_chrome(Writer& w, const render::compositor::CardLayout& card, FrameStyle frame) {
    const auto g = render::compositor::chrome_geometry(card, frame);
    w.key("chrome");
    if (!g) {
        w.null();
        return;
    }
    w.begin_object();
    write_rect(w, "bar", g->bar.x, g->bar.y, g->bar.w, g->bar.h);
    w.key("lights");
    w.begin_array();
    for (const auto& d : g->lights) {
        w.begin_array();
        for (double v : {d.centre.x, d.centre.y, d.r}) w.f64(v);
        w.end_array();
    }
    w.end_array();
    if (g->pill) {
        write_rect(w, "pill", g->pill->x, g->pill->y, g->pill->w, g->pill->h);
    } else {
        w.key("pill");
        w.null();
    }
    w.key("pillRadius");
    w.f64(g->pill_radius);
    w.end_object();
}

void write_compositor(Writer& w) {
    namespace cp = render::compositor;
    const std::vector<CardCase> cases{
        {"padding 6, radius 2.5, no chrome", 1280, 720, 1920, 1080, 1.0, 6.0, 2.5, FrameStyle::None},
        {"padding 6, radius 2.5, macos chrome", 1280, 720, 1920, 1080, 1.0, 6.0, 2.5, FrameStyle::Macos},
        {"browser chrome on a taller source", 1280, 720, 1440, 1080, 1.0, 12.0, 8.0, FrameStyle::Browser},
        {"reframed to a portrait output", 1080, 1920, 1920, 1080, 9.0 / 16.0, 4.0, 3.0, FrameStyle::Macos},
        {"padding and radius above their limits", 640, 480, 2560, 1440, 4.0 / 3.0, 55.0, 70.0,
         FrameStyle::Browser},
        {"a canvas too small for its padding", 20, 20, 1920, 1080, 1.0, 40.0, -3.0, FrameStyle::None},
    };
    const std::vector<render::camera_operator::OperatorMotion> motions{
        {1.0, 0.0, 0.0, 0.0},
        {1.1, 0.05, 0.02, -0.01},
        {1.6, 0.3, 0.4, 0.3},
        {0.9, -0.2, -0.1, 0.05},
    };
    w.key("compositor");
    w.begin_array();
    for (const CardCase& c : cases) {
        StyleSettings style;
        style.background.kind = BackgroundStyle::Solid{"#101018"};
        style.padding_pct = c.padding_pct;
        style.corner_radius_pct = c.corner_radius_pct;
        style.frame = c.frame;
        style.shadow = 0.0;
        auto made = cp::Compositor::create(c.out_w, c.out_h, c.src_w, c.src_h, style, c.aspect);
        if (!made) continue;
        const cp::Compositor& comp = *made;
        const render::zoom::ZoomWindow base = render::zoom::base_crop(c.aspect);
        w.begin_object();
        w.key("name");
        w.string(c.name);
        write_numbers(w, "canvas", std::vector<double>{double(c.out_w), double(c.out_h)});
        write_numbers(w, "source", std::vector<double>{double(c.src_w), double(c.src_h)});
        w.key("aspect");
        w.f64(c.aspect);
        w.key("style");
        w.begin_object();
        w.key("paddingPct");
        w.f64(c.padding_pct);
        w.key("cornerRadiusPct");
        w.f64(c.corner_radius_pct);
        w.key("frame");
        json::Codec<FrameStyle>::write(w, c.frame);
        w.end_object();
        write_card(w, "layout", comp.card());
        write_chrome(w, comp.card(), c.frame);

        // Zoom windows: the crop itself, one of its size elsewhere (no
        // magnification), and zooms in the middle and near the edges.
        std::vector<render::zoom::ZoomWindow> windows{base, {0.0, 0.0, base.w, base.h}};
        for (auto [cx, cy, z] : {std::array<double, 3>{0.5, 0.5, 2.0}, {0.97, 0.92, 2.5}, {0.08, 0.03, 1.6}}) {
            const double ww = base.w / z, hh = base.h / z;
            windows.push_back({std::clamp(cx - ww / 2.0, 0.0, 1.0 - ww), std::clamp(cy - hh / 2.0, 0.0, 1.0 - hh), ww, hh});
        }
        w.key("windows");
        w.begin_array();
        for (const auto& win : windows) {
            const auto outer = comp.outer_window(win);
            w.begin_object();
            write_rect(w, "window", win.x, win.y, win.w, win.h);
            write_rect(w, "cardWindow", outer.x, outer.y, outer.w, outer.h);
            const cp::CardLayout zoomed = comp.zoomed_card(win, outer);
            write_chrome(w, zoomed, c.frame);
            write_card(w, "layout", zoomed);
            w.end_object();
        }
        w.end_array();

        const cp::CardLayout& card = comp.card();
        const std::vector<Point> probes{{card.x, card.y},
                                        {card.x + card.w, card.y + card.h},
                                        {card.content_x + card.content_w / 2.0, card.content_y + card.content_h / 2.0},
                                        {card.x + 0.3 * card.w, card.y + 0.8 * card.h}};
        w.key("motions");
        w.begin_array();
        for (const auto& m : motions) {
            const auto t = comp.card_transform(m);
            w.begin_object();
            write_numbers(w, "motion", std::vector<double>{m.scale, m.angle, m.tx, m.ty});
            w.key("fit");
            w.f64(t.scale / m.scale);
            w.key("points");
            w.begin_array();
            for (const Point& p : probes) {
                const Point q = t.map(p);
                w.begin_array();
                w.f64(p.x);
                w.f64(p.y);
                w.f64(q.x);
                w.f64(q.y);
                w.end_array();
            }
            w.end_array();
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
}


// ------------------------------------------------------------------- film

// Bytes as lower-case hex, two digits each: a graded picture stays one line.
std::string hex_bytes(std::span<const uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// A picture with every kind of pixel the grade treats apart: black, white,
// greys, saturated and mixed colours, and alphas that must come out as they
// went in. Pixel (x, y) depends only on x, y and the size.
std::vector<uint8_t> film_picture(size_t width, size_t height) {
    static const uint8_t fixed[][4] = {
        {0, 0, 0, 255},     {255, 255, 255, 255}, {128, 128, 128, 255}, {255, 0, 0, 255},
        {0, 255, 0, 128},   {0, 0, 255, 0},       {12, 8, 4, 255},      {250, 245, 240, 200},
        {64, 128, 192, 255}, {200, 120, 40, 17},  {1, 2, 3, 4},         {127, 128, 129, 255},
    };
    std::vector<uint8_t> px(width * height * 4);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const size_t i = y * width + x;
            uint8_t* p = &px[i * 4];
            if (i < std::size(fixed)) {
                for (int k = 0; k < 4; ++k) p[k] = fixed[i][k];
            } else {
                p[0] = static_cast<uint8_t>((x * 53 + y * 29 + i * 7) % 256);
                p[1] = static_cast<uint8_t>((x * 17 + y * 71 + 40) % 256);
                p[2] = static_cast<uint8_t>((i * 97 + 13) % 256);
                p[3] = static_cast<uint8_t>(255 - (i * 31) % 64);
            }
        }
    }
    return px;
}

struct FilmCase {
    std::string_view preset;  // as a project stores it; unknown strings read as classic
    double intensity;
    double t;  // output seconds
    size_t width, height;
};

std::vector<FilmCase> film_cases() {
    std::vector<FilmCase> c;
    for (std::string_view p : json::PresetNames<FilmPreset>::names) {
        c.push_back({p, 100.0, 0.0, 9, 7});
        c.push_back({p, 100.0, 2.51, 9, 7});  // another grain pattern
        c.push_back({p, 50.0, 0.0, 9, 7});
    }
    c.push_back({"classic", 0.0, 0.0, 9, 7});
    c.push_back({"noir", 33.0, 1.0, 9, 7});
    c.push_back({"vintage", 250.0, 0.75, 9, 7});  // above 100 grades fully
    c.push_back({"sepia", 100.0, 0.0, 9, 7});
    c.push_back({"vintage", 100.0, 0.3, 1, 7});
    c.push_back({"noir", 100.0, 0.3, 9, 1});
    c.push_back({"cinema", 100.0, 0.3, 1, 1});
    // Taller than the grain grid: one grain cell spans several rows.
    c.push_back({"vintage", 100.0, 4.2, 3, 1500});
    return c;
}

void write_film(Writer& w) {
    w.key("film");
    w.begin_object();
    w.key("luts");
    w.begin_array();
    for (uint8_t i = 0; i < 6; ++i) {
        const auto grade = render::film::FilmGrade::resolve(i, 100.0);
        w.begin_object();
        w.key("preset");
        w.string(json::PresetNames<FilmPreset>::names[i]);
        w.key("tables");
        w.begin_array();
        for (const auto& table : grade->tables) {
            w.begin_array();
            for (double v : table) w.f64(v);
            w.end_array();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();

    w.key("grainHash");
    w.begin_array();
    const uint32_t top = UINT32_MAX;
    const uint32_t cells[][3] = {{0, 0, 0},     {1, 0, 0},         {0, 1, 0},        {0, 0, 1},
                                 {5, 7, 24},    {1919, 1079, 240}, {123, 456, 789},  {top, 0, 0},
                                 {0, top, top}, {top, top, top},   {65535, 65536, 7}, {2147483648u, 3, 99}};
    for (const auto& k : cells) {
        w.begin_array();
        for (uint32_t v : k) w.u64(v);
        w.f64(render::film::grain_hash(k[0], k[1], k[2]));
        w.end_array();
    }
    w.end_array();

    w.key("grades");
    w.begin_array();
    for (const FilmCase& c : film_cases()) {
        const std::vector<uint8_t> input = film_picture(c.width, c.height);
        std::vector<uint8_t> output = input;
        const FilmPreset preset = json::CatchAllPresetCodec<FilmPreset>::lookup(c.preset);
        const auto grade =
            render::film::FilmGrade::resolve(render::effects::film_preset_index(preset), c.intensity);
        if (grade) grade->apply_to(output, c.width, c.height, c.t);
        w.begin_object();
        w.key("preset");
        w.string(c.preset);
        w.key("intensity");
        w.f64(c.intensity);
        w.key("t");
        w.f64(c.t);
        w.key("width");
        w.u64(c.width);
        w.key("height");
        w.u64(c.height);
        w.key("input");
        w.string(hex_bytes(input));
        w.key("output");
        w.string(hex_bytes(output));
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

}  // namespace

std::string motion_vectors_json() {
    Writer w(json::Form::Pretty);
    w.begin_object();
    w.key("about");
    w.string("Generated by `velquin-cli motion-vectors`; do not edit.");
    write_zoom(w);
    write_time_map(w);
    write_tilt(w);
    write_operator(w);
    write_cursor(w);
    write_compositor(w);
    write_film(w);
    w.end_object();
    return w.take() + "\n";
}

}  // namespace velquin::cli
