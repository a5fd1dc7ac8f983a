// The film look of exported video: per-channel tone curves, saturation, a
// split tone that tints shadows and highlights, a vignette and animated grain,
// blended with the untouched frame by an intensity. The project's film
// setting is resolved once per export into a `FilmGrade`; `apply_to` grades
// each output frame after compositing and before the blur, cursor, camera
// bubble and overlays. Rows are split over the renderer's pool; the result
// does not depend on the split. The alpha channel is never touched.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace velquin::render::film {

struct FilmLook {
    double black_point;
    double contrast;
    double rolloff;
    double gamma;
    std::array<double, 3> gain;
    std::array<double, 3> channel_gamma;
    double saturation;
    std::array<double, 3> shadow_tint;
    double shadow_amt;
    std::array<double, 3> highlight_tint;
    double highlight_amt;
    double grain;
    double vignette;
};

// The six looks in preset order: classic, vintage, noir, technicolor,
// cinema, bleach.
const std::array<FilmLook, 6>& film_looks();

struct FilmGrade {
    std::array<std::array<double, 256>, 3> tables;  // R, G, B tone curves, in [0, 1]
    FilmLook look;
    std::array<double, 3> shadow_offset;
    std::array<double, 3> highlight_offset;
    double intensity;  // (0, 1]

    // The grade of preset index 0..5 (any other index reads as classic) at
    // intensity 0..100 (percent); nothing when the intensity is not above 0.
    static std::optional<FilmGrade> resolve(uint8_t preset, double intensity);

    // Grades the RGBA frame in place; t is the frame's output time in
    // seconds (it picks the grain pattern, which changes 24 times a second).
    void apply_to(std::span<uint8_t> frame, size_t width, size_t height, double t) const;
};

// How apply_to walks a row: Auto picks the widest form the processor runs;
// Portable is the form for any x86-64 and Scalar one pixel at a time. All
// give the same bytes; tests and benchmarks pin one to compare them.
enum class GradeKernel { Auto, Portable, Scalar };
void set_grade_kernel(GradeKernel k);

// Grain value in [0, 1) of grain cell (cx, cy) at phase ph.
double grain_hash(uint32_t cx, uint32_t cy, uint32_t ph);

}  // namespace velquin::render::film
