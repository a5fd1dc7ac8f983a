#include "render/camera_operator.hpp"

#include <array>
#include <cmath>

#include "render/numeric.hpp"

namespace velquin::render::camera_operator {
namespace {

// One row per preset, in the order of OperatorPreset.
constexpr std::array<OperatorParams, 7> kPresets = {{
    // trans_amp trans_y angle_amp breathe push punch  trans_f angle_f breathe_f push_f
    {0.012, 0.85, 0.0035, 0.01, 0.018, 1.035, 0.3, 0.24, 0.16, 0.05},   // cinematic
    {0.013, 0.85, 0.006, 0.007, 0.0, 1.0, 0.75, 0.62, 0.45, 0.1},       // documentary
    {0.027, 0.8, 0.016, 0.02, 0.012, 1.06, 1.7, 1.45, 1.05, 0.35},      // action
    {0.022, 0.72, 0.01, 0.016, 0.02, 1.05, 2.1, 1.3, 1.4, 0.5},         // sports
    {0.016, 0.9, 0.007, 0.013, 0.01, 1.04, 1.05, 0.85, 0.7, 0.2},       // vlog
    {0.018, 1.1, 0.012, 0.018, 0.03, 1.02, 0.18, 0.13, 0.09, 0.04},     // horror
    {0.03, 0.8, 0.02, 0.02, 0.0, 1.0, 1.1, 1.1, 1.1, 0.1},              // handheld
}};

constexpr double kTau = 6.283185307179586;

// Four octaves of sines, each 1.87 times the frequency, 1.7 further in phase
// and half the weight of the one before, normalised to [-1, 1].
double noise(double freq, double phase, double t) {
    double sum = 0.0;
    double weight = 1.0;
    for (int k = 0; k < 4; ++k) {
        sum += weight * std::sin(kTau * freq * t + phase);
        freq = freq * 1.87;
        phase = phase + 1.7;
        weight = weight * 0.5;
    }
    return sum / 1.875;
}

}  // namespace

const OperatorParams& preset_params(OperatorPreset preset) {
    return kPresets[static_cast<size_t>(preset)];
}

OperatorMotion eval_operator_motion(const OperatorParams& p, double a, double t) {
    if (!(a > 0.0)) return {};
    const double nx = noise(1.0 * p.trans_freq, 0.0, t);
    const double ny = noise(1.07 * p.trans_freq, 1.91, t);
    const double nangle = noise(0.83 * p.angle_freq, 4.21, t);
    const double nbreathe = noise(0.61 * p.breathe_freq, 2.73, t);
    const double npush = noise(0.41 * p.push_freq, 5.31, t);
    OperatorMotion m;
    m.scale = max_f(1.0 + (p.punch_in - 1.0) * a + p.push_amp * a * npush, 1.0) +
              p.breathe_amp * a * (1.0 + nbreathe);
    m.angle = p.angle_amp * a * nangle;
    m.tx = p.trans_amp * a * nx;
    m.ty = p.trans_amp * a * p.trans_y_ratio * ny;
    return m;
}

OperatorMotion operator_motion(const CameraOperator& op, double t_out_ms) {
    if (!op.preset) return {};
    const double a = clamp_f(op.intensity / 100.0, 0.0, 1.0);
    return eval_operator_motion(preset_params(*op.preset), a, t_out_ms / 1000.0);
}

Point CardTransform::map(Point p) const {
    const double u = p.x - pivot.x;
    const double v = p.y - pivot.y;
    return {centre.x + scale * (u * cos - v * sin), centre.y + scale * (u * sin + v * cos)};
}

}  // namespace velquin::render::camera_operator
