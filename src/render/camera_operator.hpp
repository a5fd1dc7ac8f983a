// The simulated camera operator: a continuous hand-held drift, sway,
// breathing and push-in of the whole card, with the character of one of
// seven presets. It depends only on output time, so it runs on through cuts,
// speed changes and zoom segments. `CardTransform` carries it into the
// output (made by the compositor from the card at rest). Pure functions.
#pragma once

#include "render/geometry.hpp"
#include "types/film.hpp"

namespace velquin::render::camera_operator {

struct OperatorMotion {
    double scale = 1.0;
    double angle = 0.0;  // radians
    double tx = 0.0;     // shift in content heights at rest
    double ty = 0.0;
    bool operator==(const OperatorMotion&) const = default;
    bool is_identity() const { return *this == OperatorMotion{}; }
};

// The character of a preset: amplitudes in the units of the motion field
// they drive, frequencies in cycles per second.
struct OperatorParams {
    double trans_amp;
    double trans_y_ratio;
    double angle_amp;
    double breathe_amp;
    double push_amp;
    double punch_in;
    double trans_freq;
    double angle_freq;
    double breathe_freq;
    double push_freq;
};

const OperatorParams& preset_params(OperatorPreset preset);

// Motion at output time t (seconds) with intensity a in 0..1; a <= 0 gives
// the identity.
OperatorMotion eval_operator_motion(const OperatorParams& p, double a, double t);

// The export's lookup for a frame at output time t_out_ms: the identity
// without a preset, otherwise the preset's motion at intensity / 100
// (clamped to 0..1) and t_out_ms / 1000 seconds.
OperatorMotion operator_motion(const CameraOperator& op, double t_out_ms);

// Rotation, scale and shift of the card about the content centre at rest.
struct CardTransform {
    Point pivot;   // content centre of the card at rest
    Point centre;  // where the pivot lands
    double scale = 1.0;
    double cos = 1.0;
    double sin = 0.0;

    // centre + scale * R * (p - pivot)
    Point map(Point p) const;
};

}  // namespace velquin::render::camera_operator
