// The cinematic tilt (which segments tilt and by how much, the warp and its
// inverse, the limit near the vanishing line) and the camera operator's
// motion (the stated values, the presets, the transform of a point).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "render/camera_operator.hpp"
#include "render/cinematic.hpp"
#include "../support/zoom_segment.hpp"

namespace velquin::render {
namespace {

using cinematic::CinematicState;
using cinematic::CineWarp;

ZoomSegment cine_seg(uint64_t start, uint64_t end, ZoomVisualStyle style,
                     std::optional<CinematicZoom> settings = std::nullopt,
                     uint64_t transition = 100) {
    ZoomSegment s = seg(start, end, 2.0, 0.5, 0.5, transition);
    s.visual_style = style;
    s.cinematic = settings;
    return s;
}

constexpr auto kCine = ZoomVisualStyle::Cinematic;
constexpr auto kStd = ZoomVisualStyle::Standard;

TEST(EvalCinematic, WhichSegmentsTiltAndByHowMuch) {
    const CinematicZoom right{CinematicDirection::Right, 40.0, false};
    const CinematicZoom left{CinematicDirection::Left, 100.0, true};
    struct Case {
        const char* name;
        std::vector<ZoomSegment> segs;
        double t;
        std::optional<CinematicState> want;
    };
    const std::vector<Case> cases = {
        {"no segments", {}, 500, std::nullopt},
        {"defaults without settings", {cine_seg(0, 1000, kCine)}, 500,
         CinematicState{0.75, 1.0, true}},
        {"stored settings", {cine_seg(0, 1000, kCine, right)}, 500, CinematicState{0.4, 1.0, false}},
        {"left", {cine_seg(0, 1000, kCine, left)}, 500, CinematicState{1.0, -1.0, true}},
        {"intensity 150 is capped",
         {cine_seg(0, 1000, kCine, CinematicZoom{CinematicDirection::Right, 150.0, true})}, 500,
         CinematicState{1.0, 1.0, true}},
        {"intensity -5 gives none",
         {cine_seg(0, 1000, kCine, CinematicZoom{CinematicDirection::Right, -5.0, true})}, 500,
         std::nullopt},
        {"intensity 0 gives none",
         {cine_seg(0, 1000, kCine, CinematicZoom{CinematicDirection::Right, 0.0, true})}, 500,
         std::nullopt},
        {"standard segment", {cine_seg(0, 1000, kStd, left)}, 500, std::nullopt},
        {"at the start", {cine_seg(1000, 2000, kCine)}, 1000, std::nullopt},
        {"at the end", {cine_seg(1000, 2000, kCine)}, 2000, std::nullopt},
        {"midpoint of a 400 ms segment", {cine_seg(1000, 1400, kCine, left, 650)}, 1200,
         CinematicState{1.0, -1.0, true}},
        {"halfway up the ramp", {cine_seg(1000, 2000, kCine, left, 100)}, 1050,
         CinematicState{0.5, -1.0, true}},
        {"standard first in an overlap hides a cinematic one",
         {cine_seg(0, 2000, kStd), cine_seg(500, 1500, kCine)}, 1000, std::nullopt},
        {"cinematic first in an overlap",
         {cine_seg(0, 2000, kCine), cine_seg(500, 1500, kStd)}, 1000,
         CinematicState{0.75, 1.0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = cinematic::eval_cinematic(c.segs, c.t);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(got->amount, c.want->amount);
            EXPECT_EQ(got->direction, c.want->direction);
            EXPECT_EQ(got->blur, c.want->blur);
        }
    }
}

TEST(CineWarp, PerspectiveOfTheTurnedCard) {
    const CinematicState full{1.0, 1.0, true};
    const Point centre{960, 540};
    // Card of 1000 px at rest, unzoomed: depth 800, half width 500.
    CineWarp w = cinematic::tilt_warp(full, centre, 800.0, 500.0);
    EXPECT_DOUBLE_EQ(cinematic::tilt_angle(full, 800.0, 500.0), cinematic::kMaxTilt);
    EXPECT_DOUBLE_EQ(w.sin, std::sin(cinematic::kMaxTilt));
    EXPECT_NEAR(w.shrink, 0.6875, 1e-15);
    EXPECT_EQ(w.depth, 800.0);

    // The centre stays; columns stay vertical; the side turned towards the
    // viewer (dx * sin < 0: the left for a turn to the right) grows.
    EXPECT_EQ(w.map(centre), centre);
    Point top_left = w.map({460, 240}), bottom_left = w.map({460, 840});
    Point top_right = w.map({1460, 240});
    EXPECT_DOUBLE_EQ(top_left.x, bottom_left.x);
    const double left_height = bottom_left.y - top_left.y;
    const double right_height = 2 * (540 - top_right.y);
    EXPECT_GT(left_height, right_height);
    EXPECT_GT(left_height, 600 * w.shrink);
    EXPECT_LT(right_height, 600 * w.shrink);
    // Left: dx = -500, f = 0.6875 * 800 / (800 - 250).
    EXPECT_NEAR(top_left.y, 540 - 300 * (0.6875 * 800 / 550), 1e-9);

    // The inverse brings output points back onto the card.
    for (Point p : {Point{460, 240}, Point{1460, 840}, Point{700, 600}, Point{1300.5, 100}}) {
        Point back = w.unmap(w.map(p));
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
    }

    // Turning left mirrors it.
    CineWarp l = cinematic::tilt_warp({1.0, -1.0, true}, centre, 800.0, 500.0);
    Point mirrored = l.map({1460, 240});
    EXPECT_NEAR(mirrored.x - 960, 960 - top_left.x, 1e-9);
    EXPECT_NEAR(mirrored.y, top_left.y, 1e-9);
}

// With a strong zoom the magnified card reaches far past the vanishing line
// of a full 30-degree turn: depth + sin * dx falls to 0 and below, and the
// card's near edge would be mapped to infinity or flipped to the far side.
// The tilt is limited so that the divisor stays at a quarter of the depth.
TEST(CineWarp, StrongZoomAtFullIntensityStaysClearOfTheVanishingLine) {
    const double depth = 800.0;  // card of 1000 px at rest
    for (double zoom : {1.0, 2.0, 2.4, 3.0, 3.2, 3.5, 6.0, 40.0}) {
        SCOPED_TRACE(zoom);
        const double half = 500.0 * zoom;
        for (double dir : {1.0, -1.0}) {
            const CinematicState full{1.0, dir, true};
            const double theta = cinematic::tilt_angle(full, depth, half);
            if (zoom <= 2.4) {
                EXPECT_EQ(theta, dir * cinematic::kMaxTilt);  // untouched
            } else {
                EXPECT_LT(std::fabs(theta), cinematic::kMaxTilt);
                EXPECT_EQ(std::signbit(theta), dir < 0);
                EXPECT_NEAR(depth - std::fabs(std::sin(theta)) * half, 0.25 * depth, 1e-9);
            }
            CineWarp w = cinematic::tilt_warp(full, {960, 540}, depth, half);
            // Across the whole card the divisor stays positive and the
            // mapped columns keep their order: the card neither vanishes
            // nor folds over.
            double prev = -INFINITY;
            for (int i = 0; i <= 100; ++i) {
                const double x = 960 - half + 2 * half * i / 100.0;
                EXPECT_GE(depth + w.sin * (x - 960), 0.25 * depth - 1e-9);
                Point p = w.map({x, 100});
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
                EXPECT_GT(p.x, prev);
                prev = p.x;
                Point back = w.unmap(p);
                EXPECT_NEAR(back.x, x, 1e-6 * half);
            }
        }
    }
    // What the limit prevents: the unlimited 30-degree warp of a card
    // zoomed 3.5 times divides by a negative number at its near edge.
    EXPECT_LT(depth + std::sin(-cinematic::kMaxTilt) * (500.0 * 3.5), 0.0);
}

TEST(OperatorMotion, StatedValuesAndPresets) {
    using namespace camera_operator;
    OperatorMotion m = eval_operator_motion(preset_params(OperatorPreset::Cinematic), 1.0, 0.0);
    EXPECT_NEAR(m.scale, 1.040862, 5e-7);
    EXPECT_NEAR(m.angle, -0.0014967, 5e-8);
    EXPECT_NEAR(m.tx, 0.0020238, 5e-8);
    EXPECT_NEAR(m.ty, 0.0032296, 5e-8);

    // The table, row by row in the order of the presets.
    const double rows[7][10] = {
        {0.012, 0.85, 0.0035, 0.01, 0.018, 1.035, 0.3, 0.24, 0.16, 0.05},
        {0.013, 0.85, 0.006, 0.007, 0, 1.0, 0.75, 0.62, 0.45, 0.1},
        {0.027, 0.8, 0.016, 0.02, 0.012, 1.06, 1.7, 1.45, 1.05, 0.35},
        {0.022, 0.72, 0.01, 0.016, 0.02, 1.05, 2.1, 1.3, 1.4, 0.5},
        {0.016, 0.9, 0.007, 0.013, 0.01, 1.04, 1.05, 0.85, 0.7, 0.2},
        {0.018, 1.1, 0.012, 0.018, 0.03, 1.02, 0.18, 0.13, 0.09, 0.04},
        {0.03, 0.8, 0.02, 0.02, 0, 1.0, 1.1, 1.1, 1.1, 0.1},
    };
    for (int i = 0; i < 7; ++i) {
        const OperatorParams& p = preset_params(static_cast<OperatorPreset>(i));
        const double got[10] = {p.trans_amp,  p.trans_y_ratio, p.angle_amp,  p.breathe_amp,
                                p.push_amp,   p.punch_in,      p.trans_freq, p.angle_freq,
                                p.breathe_freq, p.push_freq};
        for (int j = 0; j < 10; ++j) EXPECT_EQ(got[j], rows[i][j]) << i << "," << j;
    }

    // Bounds over a minute of every preset at full intensity: the noises
    // stay in [-1, 1], the scale never below 1.
    for (int i = 0; i < 7; ++i) {
        const OperatorParams& p = preset_params(static_cast<OperatorPreset>(i));
        for (double t = 0; t < 60; t += 0.0173) {
            OperatorMotion o = eval_operator_motion(p, 1.0, t);
            ASSERT_GE(o.scale, 1.0);
            ASSERT_LE(o.scale, p.punch_in + p.push_amp + 2 * p.breathe_amp + 1e-12);
            ASSERT_LE(std::fabs(o.angle), p.angle_amp + 1e-15);
            ASSERT_LE(std::fabs(o.tx), p.trans_amp + 1e-15);
            ASSERT_LE(std::fabs(o.ty), p.trans_amp * p.trans_y_ratio + 1e-15);
        }
    }
}

TEST(OperatorMotion, IntensityAndTheExportLookup) {
    using namespace camera_operator;
    const OperatorParams& p = preset_params(OperatorPreset::Action);
    EXPECT_TRUE(eval_operator_motion(p, 0.0, 3.2).is_identity());
    EXPECT_TRUE(eval_operator_motion(p, -1.0, 3.2).is_identity());
    EXPECT_FALSE(eval_operator_motion(p, 0.3, 3.2).is_identity());

    EXPECT_TRUE(operator_motion(CameraOperator{std::nullopt, 100.0}, 1234).is_identity());
    EXPECT_TRUE(operator_motion(CameraOperator{OperatorPreset::Horror, 0.0}, 1234).is_identity());
    EXPECT_EQ(operator_motion(CameraOperator{OperatorPreset::Action, 30.0}, 3200),
              eval_operator_motion(p, 0.3, 3.2));
    EXPECT_EQ(operator_motion(CameraOperator{OperatorPreset::Action, 150.0}, 3200),
              eval_operator_motion(p, 1.0, 3.2));

    // Presets without a push have no punch-in: at a = 1 the scale is 1 plus
    // the breathing alone.
    const OperatorParams& hh = preset_params(OperatorPreset::Handheld);
    for (double t : {0.0, 0.7, 5.0}) {
        OperatorMotion o = eval_operator_motion(hh, 1.0, t);
        EXPECT_LE(o.scale, 1.0 + 2 * hh.breathe_amp);
    }
}

TEST(CardTransformMap, RotationScaleAndShiftAboutThePivot) {
    using camera_operator::CardTransform;
    CardTransform id{{500, 300}, {500, 300}, 1.0, 1.0, 0.0};
    EXPECT_EQ(id.map({123.5, 77.25}), (Point{123.5, 77.25}));

    // A quarter turn, doubled and moved: (pivot + (10, 0)) goes to
    // centre + 2 * (0, 10).
    CardTransform t{{500, 300}, {600, 350}, 2.0, 0.0, 1.0};
    EXPECT_EQ(t.map({510, 300}), (Point{600, 370}));
    EXPECT_EQ(t.map({500, 310}), (Point{580, 350}));
    EXPECT_EQ(t.map({500, 300}), (Point{600, 350}));
}

}  // namespace
}  // namespace velquin::render
