// The time map: the stated examples as span tables, lookups at and around
// span boundaries, the export's refusals, and random edits checked against
// the map's invariants and a literal, unoptimised construction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "render/timemap.hpp"

namespace velquin::render::timemap {
namespace {

// The leading string field is fixed, because nothing in these tests depends on it.
CutRange cut(uint64_t s, uint64_t e) { return {"c", s, e}; }
// Ramps default to 0, so the segment jumps straight to its factor.
SpeedSegment speed(uint64_t s, uint64_t e, double f, uint64_t in = 0, uint64_t out = 0) {
    return {"s", s, e, f, in, out};
}

TimeMap build(uint64_t trim_start, uint64_t trim_end, uint64_t duration,
              std::vector<CutRange> cuts = {}, std::vector<SpeedSegment> speeds = {}) {
    return TimeMap::build(trim_start, trim_end, duration, cuts, speeds);
}

// Expected span: source bounds, speed (to 1e-12) and output start (to 1e-9).
struct Want {
    double start, end, speed, out;
};

// The span count is checked with ASSERT before any indexing. Source bounds are compared with
// DOUBLE_EQ, and speed and output start within the stated tolerances.
void expect_spans(const TimeMap& map, const std::vector<Want>& want) {
    ASSERT_EQ(map.spans().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const TimeSpan& s = map.spans()[i];
        EXPECT_DOUBLE_EQ(s.src_start_ms, want[i].start);
        EXPECT_DOUBLE_EQ(s.src_end_ms, want[i].end);
        EXPECT_NEAR(s.speed, want[i].speed, 1e-12);
        EXPECT_NEAR(s.out_start_ms, want[i].out, 1e-9);
    }
}

TEST(TimeMapBuild, RampedSegmentExample) {
    // Trim [0, 6000], one segment [1000, 5000] at 2 with 300 ms ramps.
    TimeMap map = build(0, 6000, 6000, {}, {speed(1000, 5000, 2.0, 300, 300)});
    // Each 300 ms ramp is round(300 / 60) = 5 steps of 60 ms. The speeds are 1 + (2 - 1) * m * m *
    // (3 - 2m) at midpoints m = 0.1, 0.3, ..., 0.9. For example, m = 0.1 gives 1 + 0.01 * 2.8 =
    // 1.028.
    const double up[] = {1.028, 1.216, 1.5, 1.784, 1.972};
    std::vector<Want> want{{0, 1000, 1, 0}};
    // Output time adds source length divided by speed. The first second plays at 1, so the ramp
    // begins at output 1000, and each step adds 60 / speed.
    double out = 1000;
    for (int k = 0; k < 5; ++k) {
        want.push_back({1000.0 + 60 * k, 1060.0 + 60 * k, up[k], out});
        out += 60 / up[k];
    }
    // The hold covers 1300 to 4700 at speed 2, which adds 3400 / 2 = 1700 ms of output.
    want.push_back({1300, 4700, 2, out});
    out += 1700;
    for (int k = 0; k < 5; ++k) {
        // The ramp-out reuses the ramp-in speeds in reverse order.
        want.push_back({4700.0 + 60 * k, 4760.0 + 60 * k, up[4 - k], out});
        out += 60 / up[4 - k];
    }
    want.push_back({5000, 6000, 1, out});
    expect_spans(map, want);
    EXPECT_EQ(map.spans().size(), 13u);
    // The total is 1000 + 211.77 (ramp-in) + 1700 (hold) + 211.77 (ramp-out) + 1000 = 4123.53 ms.
    EXPECT_NEAR(map.total_out_ms(), 4123.53, 0.005);
    EXPECT_NEAR(map.total_out_ms(), out + 1000, 1e-9);
}

TEST(TimeMapBuild, TrimAndCutTables) {
    struct Case {
        const char* name;
        TimeMap map;
        std::vector<Want> spans;
        double total;
    };
    // The trim end is clamped to the duration, and an end at or before the start leaves no spans.
    // Cuts are clipped to the trim and remove their union. Factors are clamped to [0.25, 4], so
    // 10000 ms at factor 10 plays in 2500 ms.
    const Case cases[] = {
        {"whole recording", build(0, 10000, 10000), {{0, 10000, 1, 0}}, 10000},
        {"trim end beyond the recording", build(500, 99999, 10000), {{500, 10000, 1, 0}}, 9500},
        {"trim end 0", build(0, 0, 10000), {}, 0},
        {"trim end before trim start", build(4000, 3000, 10000), {}, 0},
        {"trim end equal to trim start", build(4000, 4000, 10000), {}, 0},
        {"cut over the whole trim", build(1000, 5000, 10000, {cut(0, 8000)}), {}, 0},
        {"one cut", build(0, 10000, 10000, {cut(2000, 3000)}),
         {{0, 2000, 1, 0}, {3000, 10000, 1, 2000}}, 9000},
        {"overlapping cuts act as their union",
         build(0, 10000, 10000, {cut(2000, 4000), cut(1000, 3000)}),
         {{0, 1000, 1, 0}, {4000, 10000, 1, 1000}}, 7000},
        {"nested cut", build(0, 10000, 10000, {cut(1000, 6000), cut(2000, 3000)}),
         {{0, 1000, 1, 0}, {6000, 10000, 1, 1000}}, 5000},
        {"reversed and empty cuts are ignored",
         build(0, 10000, 10000, {cut(3000, 2000), cut(5000, 5000)}), {{0, 10000, 1, 0}}, 10000},
        {"cut after the trim end removes nothing",
         build(0, 6000, 10000, {cut(7000, 8000)}), {{0, 6000, 1, 0}}, 6000},
        {"cut across the trim end",
         build(0, 6000, 10000, {cut(5000, 8000)}), {{0, 5000, 1, 0}}, 5000},
        {"cut across the trim start",
         build(2000, 6000, 10000, {cut(1000, 3000)}), {{3000, 6000, 1, 0}}, 3000},
        {"touching cuts", build(0, 10000, 10000, {cut(1000, 2000), cut(2000, 3000)}),
         {{0, 1000, 1, 0}, {3000, 10000, 1, 1000}}, 8000},
        {"factor above 4 plays at 4", build(0, 10000, 10000, {}, {speed(0, 10000, 10.0)}),
         {{0, 10000, 4, 0}}, 2500},
        {"factor below 0.25 plays at 0.25", build(0, 1000, 1000, {}, {speed(0, 1000, 0.1)}),
         {{0, 1000, 0.25, 0}}, 4000},
        {"reversed speed segment ignored", build(0, 1000, 1000, {}, {speed(800, 200, 2.0)}),
         {{0, 1000, 1, 0}}, 1000},
        {"speed segment outside the trim", build(0, 1000, 5000, {}, {speed(2000, 3000, 2.0)}),
         {{0, 1000, 1, 0}}, 1000},
        {"equal speeds are not merged",
         build(0, 3000, 3000, {}, {speed(0, 1000, 2.0), speed(1000, 2000, 2.0)}),
         {{0, 1000, 2, 0}, {1000, 2000, 2, 500}, {2000, 3000, 1, 1000}}, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_spans(c.map, c.spans);
        EXPECT_NEAR(c.map.total_out_ms(), c.total, 1e-9);
    }
}

TEST(TimeMapBuild, RampsLongerThanTheSegmentAreScaledToFillIt) {
    // 3000 + 1000 on a 2000 ms segment become 1500 + 500: 24 + 8 steps and
    // no hold.
    TimeMap map = build(0, 4000, 4000, {}, {speed(1000, 3000, 3.0, 3000, 1000)});
    // round(1500 / 60) = 25 is capped at 24, and round(500 / 60) = 8. With no hold, the spans are
    // before, 24 up, 8 down and after.
    ASSERT_EQ(map.spans().size(), 1u + 24u + 8u + 1u);
    // The scaled ramp-in ends at 1000 + 1500 = 2500, which is exactly where the ramp-out starts.
    EXPECT_DOUBLE_EQ(map.spans()[24].src_end_ms, 2500.0);
    EXPECT_DOUBLE_EQ(map.spans()[25].src_start_ms, 2500.0);
    EXPECT_DOUBLE_EQ(map.spans()[32].src_end_ms, 3000.0);
    // Every speed is taken at a step midpoint and there is no hold, so no span reaches the factor
    // 3.
    for (const TimeSpan& s : map.spans()) EXPECT_LT(s.speed, 3.0);
}

TEST(TimeMapBuild, RampStepCounts) {
    // Steps are round(ramp / 60) clamped to [1, 24]. 89 gives 1.48, which rounds to 1. 90 gives
    // 1.5, which rounds up to 2. 1409 gives 23.48, so 23 steps. 1410 gives 23.5, so 24 steps. 1
    // rounds to 0 and is raised to 1.
    const std::pair<uint64_t, size_t> cases[] = {
        {1, 1}, {59, 1}, {89, 1}, {90, 2}, {149, 2}, {150, 3}, {1409, 23}, {1410, 24}, {5000, 24}};
    for (auto [ramp, steps] : cases) {
        SCOPED_TRACE(ramp);
        // The segment is 10000 ms long, so even a 5000 ms ramp fits without scaling.
        TimeMap in = build(0, 20000, 20000, {}, {speed(1000, 11000, 2.0, ramp, 0)});
        // before, ramp steps, hold, after
        EXPECT_EQ(in.spans().size(), 1 + steps + 1 + 1);
        TimeMap out = build(0, 20000, 20000, {}, {speed(1000, 11000, 2.0, 0, ramp)});
        EXPECT_EQ(out.spans().size(), 1 + 1 + steps + 1);
    }
}

TEST(TimeMapBuild, OverlappingSegmentsTakeTheEarlierStartingSegmentsSpeed) {
    // A [1000, 3000] at 2; B [2000, 4000] at 0.5 with a 120 ms ramp-in (two
    // steps). Inside both, A's speed; B's ramp still splits the stretch.
    TimeMap map = build(0, 5000, 5000, {},
                        {speed(2000, 4000, 0.5, 120, 0), speed(1000, 3000, 2.0)});
    // B's ramp-in adds boundaries at 2060 and 2120 inside A. Those stretches still take A's speed.
    // At 2000 the output is 1000 + 1000 / 2 = 1500, and each 60 ms step at speed 2 adds 30.
    expect_spans(map, {{0, 1000, 1, 0},
                       {1000, 2000, 2, 1000},
                       {2000, 2060, 2, 1500},
                       {2060, 2120, 2, 1530},
                       {2120, 3000, 2, 1560},
                       {3000, 4000, 0.5, 2000},
                       {4000, 5000, 1, 4000}});
    // Equal starts: the one earlier in the project wins.
    TimeMap tie = build(0, 2000, 2000, {}, {speed(0, 1000, 3.0), speed(0, 2000, 0.5)});
    // The first segment in the list wins the tie, so [0, 1000] plays at 3 and takes 1000 / 3 ms of
    // output.
    expect_spans(tie, {{0, 1000, 3, 0}, {1000, 2000, 0.5, 1000.0 / 3.0}});
}

TEST(TimeMapBuild, RampCutByARemovedRangeKeepsItsShape) {
    // Segment [1000, 2300] at 2 with a 600 ms ramp-out (10 steps from 1700);
    // the cut [2000, 5000] removes the last five steps.
    TimeMap map = build(0, 10000, 10000, {cut(2000, 5000)}, {speed(1000, 2300, 2.0, 0, 600)});
    // The spans are: before 1000, the hold from 1000 to 1700, five ramp steps ending at the cut,
    // and the stretch after 5000.
    ASSERT_EQ(map.spans().size(), 1u + 1u + 5u + 1u);
    for (int k = 0; k < 5; ++k) {
        const TimeSpan& s = map.spans()[2 + k];
        // The ramp-out uses m = 1 - (k + 0.5) / 10, so the speed falls from 1.99275 towards 1. The
        // midpoints are those of the full 10-step ramp, unchanged by the cut.
        const double m = 1.0 - (k + 0.5) / 10.0;
        EXPECT_DOUBLE_EQ(s.src_start_ms, 1700.0 + 60 * k);
        EXPECT_NEAR(s.speed, 1.0 + m * m * (3.0 - 2.0 * m), 1e-12);
    }
    EXPECT_DOUBLE_EQ(map.spans()[6].src_end_ms, 2000.0);
    EXPECT_DOUBLE_EQ(map.spans()[7].src_start_ms, 5000.0);
}

TEST(TimeMapLookup, CutExample) {
    TimeMap map = build(0, 10000, 10000, {cut(2000, 3000)});
    struct Case {
        double t;
        double source;
    };
    // An output instant on a span boundary belongs to the later span.
    for (Case c : {Case{-5, 0}, Case{0, 0}, Case{1999, 1999}, Case{2000, 3000},
                   Case{2500, 3500}, Case{8999, 9999}, Case{9000, 10000}, Case{1e9, 10000}}) {
        // Output times are clamped at both ends. Before 0 reads source 0, and anything past the
        // total of 9000 reads the source end 10000.
        EXPECT_DOUBLE_EQ(map.source_at(c.t), c.source) << c.t;
    }
    // A source time inside a cut maps to the output instant where the cut was, the same as source
    // 3000.
    EXPECT_DOUBLE_EQ(map.output_at(2500), 2000);
    // keeps is half-open: 2000 is the cut start and 10000 is the trim end, so both are outside,
    // while 3000 is inside.
    EXPECT_FALSE(map.keeps(2500));
    EXPECT_FALSE(map.keeps(2000));
    EXPECT_TRUE(map.keeps(3000));
    EXPECT_TRUE(map.keeps(1999.5));
    EXPECT_FALSE(map.keeps(10000));
    EXPECT_DOUBLE_EQ(map.output_at(-1), 0);
    EXPECT_DOUBLE_EQ(map.output_at(1000), 1000);
    EXPECT_DOUBLE_EQ(map.output_at(3000), 2000);
    EXPECT_DOUBLE_EQ(map.output_at(4000), 3000);
    EXPECT_DOUBLE_EQ(map.output_at(10000), 9000);
    EXPECT_DOUBLE_EQ(map.output_at(20000), 9000);
    // 9000 ms of output at 30 fps gives 270 frames.
    EXPECT_EQ(map.frame_count(30), 270u);
}

TEST(TimeMapLookup, SpeedAndBoundariesWithATrimStart) {
    TimeMap map = build(1000, 5000, 8000, {}, {speed(2000, 3000, 2.0)});
    expect_spans(map, {{1000, 2000, 1, 0}, {2000, 3000, 2, 1000}, {3000, 5000, 1, 1500}});
    // Output counts from the trim start, so output 1000 is source 2000. 250 ms of output in the 2x
    // span covers 500 ms of source.
    EXPECT_DOUBLE_EQ(map.source_at(-1), 1000);
    EXPECT_DOUBLE_EQ(map.source_at(1000), 2000);
    EXPECT_DOUBLE_EQ(map.source_at(1250), 2500);
    EXPECT_DOUBLE_EQ(map.source_at(1500), 3000);
    EXPECT_DOUBLE_EQ(map.source_at(3500), 5000);
    EXPECT_DOUBLE_EQ(map.speed_at(1999), 1);
    EXPECT_DOUBLE_EQ(map.speed_at(2000), 2);
    EXPECT_DOUBLE_EQ(map.speed_at(2999.9), 2);
    EXPECT_DOUBLE_EQ(map.speed_at(3000), 1);
    EXPECT_DOUBLE_EQ(map.speed_at(500), 1);  // before the trim: no span
    // A source time before the trim maps to output 0, and one past the trim end maps to the total
    // of 3500.
    EXPECT_DOUBLE_EQ(map.output_at(500), 0);
    EXPECT_DOUBLE_EQ(map.output_at(2500), 1250);
    EXPECT_DOUBLE_EQ(map.output_at(6000), 3500);
}

TEST(TimeMapLookup, EmptyMapAndFrameCounts) {
    TimeMap empty = build(0, 0, 10000);
    EXPECT_TRUE(empty.spans().empty());
    EXPECT_DOUBLE_EQ(empty.source_at(100), 0);
    EXPECT_DOUBLE_EQ(empty.output_at(100), 0);
    EXPECT_DOUBLE_EQ(empty.speed_at(100), 1);
    EXPECT_FALSE(empty.keeps(0));
    // An empty map still counts one frame.
    EXPECT_EQ(empty.frame_count(30), 1u);

    struct Case {
        uint64_t duration;
        uint32_t fps;
        uint64_t frames;
    };
    // The cases match rounding up with a minimum of one frame. 10001 ms at 30 fps is 300.03
    // frames, giving 301. 999 ms at 5 fps gives 5. 0 fps gives 1.
    for (Case c : {Case{10000, 30, 300}, Case{10001, 30, 301}, Case{1, 60, 1}, Case{999, 5, 5},
                   Case{10000, 0, 1}}) {
        EXPECT_EQ(build(0, c.duration, c.duration).frame_count(c.fps), c.frames)
            << c.duration << " at " << c.fps;
    }
}

TEST(TimeMapExportCheck, RefusesEmptyAndTooFineMaps) {
    auto message = [](const TimeMap& m) {
        Status st = check_for_export(m);
        // Status converts to true on success. The lambda turns a refusal into its message, so the
        // expectations compare strings.
        return st ? std::string() : err_str(st.error());
    };
    EXPECT_EQ(message(build(0, 0, 10000)),
              "nothing to export: the edit removes the entire recording");
    EXPECT_EQ(message(build(0, 10000, 10000, {cut(0, 10000)})),
              "nothing to export: the edit removes the entire recording");
    // n kept stretches of 10 ms between n cuts of 10 ms.
    auto stretches = [](size_t n) {
        std::vector<CutRange> cuts;
        // Cuts [10, 20], [30, 40] and so on each remove 10 ms, leaving n kept stretches of one
        // span each.
        for (size_t i = 0; i < n; ++i) cuts.push_back(cut(20 * i + 10, 20 * i + 20));
        return build(0, 20 * n, 20 * n, cuts);
    };
    // 1500 spans is accepted, while 1501 is refused with the count in the message.
    TimeMap ok = stretches(1500);
    EXPECT_EQ(ok.spans().size(), 1500u);
    EXPECT_EQ(message(ok), "");
    TimeMap too_many = stretches(1501);
    EXPECT_EQ(too_many.spans().size(), 1501u);
    EXPECT_EQ(message(too_many),
              "this edit has too many speed ramps to export (1501 segments); shorten or remove "
              "some speed ramps and try again");
}

// The construction exactly as written: per kept range, boundaries from every
// piece inside it, sorted and deduplicated; each stretch's speed from a
// linear search for the first piece holding its midpoint.
TimeMap literal_build(uint64_t ts, uint64_t te, uint64_t dur, const std::vector<CutRange>& cuts,
                      const std::vector<SpeedSegment>& segs, std::vector<TimeSpan>& spans) {
    // The kept range runs from the trim start to the trim end clamped to the duration, and it
    // never ends before it starts. For example, ts 500, te 99999, dur 10000 gives [500, 10000].
    uint64_t start = ts, end = std::max(std::min(dur, te), ts);
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    for (auto& c : cuts)
        if (c.end_ms > c.start_ms) pairs.push_back({c.start_ms, c.end_ms});
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> kept;
    uint64_t cur = start;
    // The sweep takes cuts in start order and clips each to the range. A cut ending at or before
    // the cursor is already covered. Otherwise any gap before it is kept and the cursor jumps to
    // its end. For example, (2000, 4000) and (1000, 3000) keep [0, 1000] and then [4000, 10000].
    for (auto [s, e] : pairs) {
        e = std::min(e, end);
        s = std::min(std::max(s, start), end);
        if (e <= cur) continue;
        if (s > cur) kept.push_back({double(cur), double(s)});
        cur = e;
    }
    // Whatever follows the last cut up to the range end is kept.
    if (end > cur) kept.push_back({double(cur), double(end)});

    std::vector<SpeedSegment> sorted = segs;
    // After the stable sort, the first piece found for a midpoint belongs to the earliest-starting
    // segment, and ties go to list order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](auto& a, auto& b) { return a.start_ms < b.start_ms; });
    struct P {
        double s, e, v;
    };
    std::vector<P> pieces;
    for (auto& g : sorted) {
        double s = double(g.start_ms), e = double(g.end_ms), L = e - s;
        // The negated test also drops reversed segments, whose length is negative once the times
        // are doubles.
        if (!(L > 1e-9)) continue;
        double in = double(g.ramp_in_ms), out = double(g.ramp_out_ms);
        // Both ramps are scaled by the same factor. 3000 + 1000 on a 2000 ms segment gives k =
        // 0.5.
        if (in + out > L) {
            double k = L / (in + out);
            in *= k;
            out *= k;
        }
        double f = std::clamp(g.factor, 0.25, 4.0);
        // out_start is kept at or after in_end, so the ramp pieces never overlap.
        double in_end = s + in, out_start = std::max(e - out, in_end);
        // Smoothstep blends from 1 to the factor and is clamped again to [0.25, 4].
        auto sp = [f](double m) { return std::clamp(1.0 + (f - 1.0) * (m * m) * (3.0 - 2.0 * m), 0.25, 4.0); };
        if (in > 1e-9) {
            // The ramp uses round(in / 60) steps, clamped to 1..24, and each step takes the speed
            // at its midpoint.
            int n = int(std::clamp(std::round(in / 60.0), 1.0, 24.0));
            for (int k = 0; k < n; ++k)
                pieces.push_back({s + k * in / n, s + (k + 1) * in / n, sp((k + 0.5) / n)});
        }
        // A hold piece exists only when the ramps leave room for one.
        if (out_start - in_end > 1e-9) pieces.push_back({in_end, out_start, f});
        if (out > 1e-9) {
            int n = int(std::clamp(std::round(out / 60.0), 1.0, 24.0));
            // Ramp-out midpoints are mirrored as 1 - (k + 0.5) / n, so the speed descends towards
            // 1.
            for (int k = 0; k < n; ++k)
                pieces.push_back({out_start + k * out / n, out_start + (k + 1) * out / n,
                                  sp(1.0 - (k + 0.5) / n)});
        }
    }
    double cursor = 0;
    for (auto [ks, ke] : kept) {
        // Boundaries are the range ends plus every piece edge strictly inside the range. sort and
        // unique merge equal edges.
        std::vector<double> b{ks};
        for (auto& p : pieces) {
            if (p.s > ks && p.s < ke) b.push_back(p.s);
            if (p.e > ks && p.e < ke) b.push_back(p.e);
        }
        b.push_back(ke);
        std::sort(b.begin(), b.end());
        b.erase(std::unique(b.begin(), b.end()), b.end());
        for (size_t i = 0; i + 1 < b.size(); ++i) {
            double a = b[i], c = b[i + 1];
            if (!(c - a > 1e-9)) continue;
            double mid = (a + c) / 2, v = 1;
            // The first piece covering the midpoint gives the speed. A midpoint covered by no
            // piece plays at 1.
            for (auto& p : pieces) {
                if (p.s <= mid && p.e > mid) {
                    v = p.v;
                    break;
                }
            }
            spans.push_back({a, c, v, cursor});
            cursor += (c - a) / v;
        }
    }
    // The real map is returned, so the caller can compare it with the spans built alongside.
    return TimeMap::build(ts, te, dur, cuts, segs);
}

TEST(TimeMapBuild, RandomEditsMatchTheLiteralConstructionAndKeepTheInvariants) {
    // The fixed seed makes every run draw the same edits.
    std::mt19937_64 rng(20240611);
    auto pick = [&](uint64_t lo, uint64_t hi) {
        return std::uniform_int_distribution<uint64_t>(lo, hi)(rng);
    };
    int rich = 0;  // rounds whose map has several speeds
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const uint64_t dur = pick(0, 20000);
        // The trim ranges reach past the duration and can be reversed.
        const uint64_t ts = pick(0, 6000), te = pick(0, 24000);
        std::vector<CutRange> cuts;
        for (uint64_t i = 0, n = pick(0, 6); i < n; ++i) {
            uint64_t s = pick(0, 20000);
            cuts.push_back(cut(s, s + pick(0, 3000) - (pick(0, 5) == 0 ? 1000 : 0)));
        }
        std::vector<SpeedSegment> segs;
        for (uint64_t i = 0, n = pick(0, 6); i < n; ++i) {
            uint64_t s = pick(0, 20000);
            // Factors are k / 8 for k in 1..64. Both 0.125 and 8 lie outside the clamp range.
            double f = std::ldexp(double(pick(1, 64)), -3);  // 0.125 .. 8
            segs.push_back(speed(s, s + pick(0, 4000), f, pick(0, 2000), pick(0, 2000)));
        }
        std::vector<TimeSpan> literal;
        TimeMap map = literal_build(ts, te, dur, cuts, segs, literal);
        // Spans are compared with == on doubles, so the real construction must reproduce the
        // literal one exactly.
        ASSERT_EQ(map.spans(), literal);

        const uint64_t lo = ts, hi = std::max(std::min(dur, te), ts);
        double total = 0;
        for (size_t i = 0; i < map.spans().size(); ++i) {
            const TimeSpan& s = map.spans()[i];
            ASSERT_GT(s.src_end_ms - s.src_start_ms, 1e-9);
            ASSERT_GE(s.src_start_ms, double(lo));
            ASSERT_LE(s.src_end_ms, double(hi));
            ASSERT_GE(s.speed, 0.25);
            ASSERT_LE(s.speed, 4.0);
            // Exact equality here requires the map to accumulate output in the same order as this
            // sum.
            ASSERT_EQ(s.out_start_ms, total);
            if (i > 0) {
                // Spans are ordered and never overlap in source time.
                ASSERT_LE(map.spans()[i - 1].src_end_ms, s.src_start_ms);
            }
            total += (s.src_end_ms - s.src_start_ms) / s.speed;
            // Round trip through the middle of each span.
            const double mid = (s.src_start_ms + s.src_end_ms) / 2;
            ASSERT_TRUE(map.keeps(mid));
            // The midpoint stays clear of boundaries, where an output instant belongs to the next
            // span.
            ASSERT_NEAR(map.source_at(map.output_at(mid)), mid, 1e-6);
        }
        ASSERT_EQ(map.total_out_ms(), total);
        // This counts rounds with more than 10 spans. Over 100 of the 400 rounds must have them,
        // so ramps get exercised.
        rich += map.spans().size() > 10;
    }
    EXPECT_GT(rich, 100);
}

}  // namespace
}  // namespace velquin::render::timemap
