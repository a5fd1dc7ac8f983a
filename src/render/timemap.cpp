/*
 * Builds and queries the map from output time to source time. kept_ranges turns trim and cuts into
 * ascending, disjoint source ranges, and speed_pieces turns speed segments into constant-speed
 * pieces with stepped ramps. build splits each kept range at every piece boundary inside it and
 * gives each sub-span the speed a PieceSweep finds at its midpoint. It then lays the spans end to
 * end in output time. The queries scan spans_ linearly; source_at multiplies by a span's speed and
 * output_at divides by it, so within a span each undoes the other.
 */
#include "render/timemap.hpp"

#include <algorithm>
#include <cmath>
#include <queue>
#include <string>

#include "render/numeric.hpp"

namespace velquin::render::timemap {
namespace {

// Lengths in ms at or below this count as empty for segments, ramps, holds and spans.
constexpr double kEps = 1e-9;

struct Range {
    double start;
    double end;
};

struct Piece {
    double start;
    double end;
    double speed;
};

// Kept source ranges after trim and cuts: ascending, disjoint, positive.
std::vector<Range> kept_ranges(uint64_t trim_start, uint64_t trim_end, uint64_t duration,
                               std::span<const CutRange> cuts) {
    const uint64_t start = trim_start;
    // End is capped at the duration and never falls below start, so a trim end before the trim
    // start keeps nothing. Trim 1000..9000 on a 5000 ms recording keeps 1000..5000.
    const uint64_t end = std::max(std::min(duration, trim_end), start);

    struct Pair {
        uint64_t s, e;
    };
    std::vector<Pair> pairs;
    for (const CutRange& c : cuts) {
        // Cuts of zero or negative length are dropped.
        if (c.end_ms > c.start_ms) pairs.push_back({c.start_ms, c.end_ms});
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.s < b.s; });

    std::vector<Range> kept;
    // cursor marks where kept time resumes and only moves forward, so overlapping cuts merge. With
    // trim 0..10000 and cuts [2000, 3000) and [2500, 4000), the first cut keeps [0, 2000) and
    // moves cursor to 3000. The second starts before cursor and moves it to 4000, and [4000,
    // 10000) is kept at the end.
    uint64_t cursor = start;
    for (Pair p : pairs) {
        uint64_t e = std::min(p.e, end);
        uint64_t s = std::min(std::max(p.s, start), end);
        if (e <= cursor) continue;
        if (s > cursor) kept.push_back({static_cast<double>(cursor), static_cast<double>(s)});
        cursor = e;
    }
    if (end > cursor) kept.push_back({static_cast<double>(cursor), static_cast<double>(end)});
    return kept;
}

// Steps of a ramp of `len` ms: len / 60 rounded half away from zero, 1..24.
double ramp_steps(double len) {
    // For example, 500 ms gives 8 steps, 30 ms gives round(0.5) = 1, and 3000 ms caps at 24.
    return clamp_f(round_half_away(len / 60.0), 1.0, 24.0);
}

// m²(3 - 2m) eases from 0 to 1 as m goes from 0 to 1, so the speed eases from 1 to f. For f = 2
// and m = 0.5 it is 1.5, and the result stays within 0.25..4.
double ramp_speed(double f, double m) {
    return clamp_f(1.0 + (f - 1.0) * (m * m) * (3.0 - 2.0 * m), 0.25, 4.0);
}

// Speed pieces of the segments, in source time, segment after segment in
// start order: ramp-in steps, hold, ramp-out steps.
std::vector<Piece> speed_pieces(std::span<const SpeedSegment> segments) {
    std::vector<const SpeedSegment*> sorted;
    sorted.reserve(segments.size());
    for (const SpeedSegment& s : segments) sorted.push_back(&s);
    std::stable_sort(sorted.begin(), sorted.end(), [](const SpeedSegment* a, const SpeedSegment* b) {
        return a->start_ms < b->start_ms;
    });

    std::vector<Piece> pieces;
    for (const SpeedSegment* seg : sorted) {
        const double s = static_cast<double>(seg->start_ms);
        const double e = static_cast<double>(seg->end_ms);
        const double len = e - s;
        if (!(len > kEps)) continue;
        double in = static_cast<double>(seg->ramp_in_ms);
        double out = static_cast<double>(seg->ramp_out_ms);
        // Ramps that together exceed the segment shrink in proportion. Length 1000 with in 800 and
        // out 400 becomes in 666.7 and out 333.3.
        if (in + out > len) {
            const double k = len / (in + out);
            in = in * k;
            out = out * k;
        }
        // A factor that is not a number plays at normal speed; a map with a
        // NaN speed would have no usable output times.
        const double f = std::isnan(seg->factor) ? 1.0 : clamp_f(seg->factor, 0.25, 4.0);
        const double in_end = s + in;
        // The hold never starts before the ramp-in ends, so it may be empty.
        const double out_start = max_f(e - out, in_end);

        if (in > kEps) {
            const double n = ramp_steps(in);
            // Step k uses its midpoint m = (k + 0.5) / n, so the steps approach f without reaching
            // it; the ramp-out mirrors this with 1 - m. For f = 2 and a 120 ms ramp, n = 2 gives
            // speeds 1.15625 and 1.84375.
            for (double k = 0.0; k < n; k += 1.0) {
                pieces.push_back({s + k * in / n, s + (k + 1.0) * in / n,
                                  ramp_speed(f, (k + 0.5) / n)});
            }
        }
        if (out_start - in_end > kEps) pieces.push_back({in_end, out_start, f});
        if (out > kEps) {
            const double n = ramp_steps(out);
            for (double k = 0.0; k < n; k += 1.0) {
                pieces.push_back({out_start + k * out / n, out_start + (k + 1.0) * out / n,
                                  ramp_speed(f, 1.0 - (k + 0.5) / n)});
            }
        }
    }
    return pieces;
}

// Answers "speed of the first piece, in list order, that holds x" for
// ascending x: pieces enter a heap ordered by list index once they start at
// or before x and leave it once they end at or before x.
class PieceSweep {
public:
    // Indices are sorted by start, with ties in list order. active_ is a min-heap of list indices,
    // so its top is the earliest-listed piece that has started. Where segments overlap, the one
    // sorted first wins. speed_at needs non-decreasing x: pieces popped for an earlier x are never
    // pushed again.
    explicit PieceSweep(const std::vector<Piece>& pieces) : pieces_(pieces) {
        by_start_.resize(pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i) by_start_[i] = i;
        std::stable_sort(by_start_.begin(), by_start_.end(), [&](size_t a, size_t b) {
            return pieces_[a].start < pieces_[b].start;
        });
    }

    double speed_at(double x) {
        while (next_ < by_start_.size() && pieces_[by_start_[next_]].start <= x) {
            active_.push(by_start_[next_++]);
        }
        while (!active_.empty() && !(pieces_[active_.top()].end > x)) active_.pop();
        return active_.empty() ? 1.0 : pieces_[active_.top()].speed;
    }

private:
    // Held by reference: the pieces must outlive the sweep, as the local vector in build does.
    const std::vector<Piece>& pieces_;
    std::vector<size_t> by_start_;
    size_t next_ = 0;
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> active_;
};

}  // namespace

TimeMap TimeMap::build(uint64_t trim_start_ms, uint64_t trim_end_ms, uint64_t duration_ms,
                       std::span<const CutRange> cuts,
                       std::span<const SpeedSegment> speed_segments) {
    const std::vector<Range> kept = kept_ranges(trim_start_ms, trim_end_ms, duration_ms, cuts);
    const std::vector<Piece> pieces = speed_pieces(speed_segments);

    // Every piece boundary once, ascending; each kept range takes those
    // strictly inside it.
    std::vector<double> marks;
    marks.reserve(pieces.size() * 2);
    for (const Piece& p : pieces) {
        marks.push_back(p.start);
        marks.push_back(p.end);
    }
    std::sort(marks.begin(), marks.end());
    // Duplicates are removed so a boundary shared by two pieces splits a range only once.
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());

    // Midpoints ascend across all kept ranges, so one sweep serves them all.
    PieceSweep sweep(pieces);
    TimeMap map;
    double cursor = 0.0;
    std::vector<double> bounds;
    for (const Range& r : kept) {
        bounds.clear();
        bounds.push_back(r.start);
        // Takes only the marks strictly between r.start and r.end; the range's own ends are added
        // around them.
        auto first = std::upper_bound(marks.begin(), marks.end(), r.start);
        auto last = std::lower_bound(first, marks.end(), r.end);
        bounds.insert(bounds.end(), first, last);
        bounds.push_back(r.end);
        for (size_t i = 0; i + 1 < bounds.size(); ++i) {
            const double a = bounds[i];
            const double b = bounds[i + 1];
            if (!(b - a > kEps)) continue;
            const double mid = (a + b) / 2.0;
            // No boundary falls inside (a, b), so the one piece holding the midpoint holds the
            // whole sub-span; with no such piece the speed is 1.
            const double speed = sweep.speed_at(mid);
            map.spans_.push_back({a, b, speed, cursor});
            // Output length is source length divided by speed: 1000 source ms at speed 2 take 500
            // output ms.
            cursor += (b - a) / speed;
        }
    }
    map.total_out_ms_ = cursor;
    return map;
}

TimeMap TimeMap::build(const Project& project) {
    return build(project.trim_start_ms, project.trim_end_ms, project.recording.duration_ms,
                 project.cuts, project.speed_segments);
}

// Takes the first span whose output end is past t. With spans [0, 1000) at speed 1 and [1000,
// 2000) at speed 2 (output start 1000), t = 1250 skips the first span because its end is 1000. It
// lands in the second, giving 1000 + 250 × 2 = 1500.
double TimeMap::source_at(double t) const {
    if (spans_.empty()) return 0.0;
    if (t <= 0.0) return spans_.front().src_start_ms;
    for (const TimeSpan& s : spans_) {
        const double out_end = s.out_start_ms + (s.src_end_ms - s.src_start_ms) / s.speed;
        if (out_end > t) return s.src_start_ms + (t - s.out_start_ms) * s.speed;
    }
    return spans_.back().src_end_ms;
}

// Spans are disjoint, so the first span holding x is the only one.
double TimeMap::speed_at(double x) const {
    for (const TimeSpan& s : spans_) {
        if (s.src_start_ms <= x && x < s.src_end_ms) return s.speed;
    }
    return 1.0;
}

bool TimeMap::keeps(double x) const {
    for (const TimeSpan& s : spans_) {
        if (s.src_start_ms <= x && x < s.src_end_ms) return true;
    }
    return false;
}

// A source instant inside a cut falls before the next span's start and gets that span's output
// start. With the spans above, x = 1500 gives 1000 + 500 / 2 = 1250, the inverse of source_at.
double TimeMap::output_at(double x) const {
    if (spans_.empty() || x <= spans_.front().src_start_ms) return 0.0;
    for (const TimeSpan& s : spans_) {
        if (s.src_start_ms > x) return s.out_start_ms;
        if (s.src_end_ms > x) return s.out_start_ms + (x - s.src_start_ms) / s.speed;
    }
    return total_out_ms_;
}

uint64_t TimeMap::frame_count(uint32_t fps) const {
    // A total of 1000.5 ms at 30 fps gives ceil(30.015) = 31. The floor of 1 gives even an empty
    // map one frame.
    const uint64_t n = sat_u64(std::ceil(total_out_ms_ * static_cast<double>(fps) / 1000.0));
    return std::max<uint64_t>(n, 1);
}

Status check_for_export(const TimeMap& map) {
    // The empty check comes first, so an edit that keeps nothing always reports that rather than a
    // span count.
    if (map.spans().empty()) return fail("nothing to export: the edit removes the entire recording");
    if (map.spans().size() > kMaxExportSpans) {
        return fail("this edit has too many speed ramps to export (" +
                    std::to_string(map.spans().size()) +
                    " segments); shorten or remove some speed ramps and try again");
    }
    return {};
}

}  // namespace velquin::render::timemap
