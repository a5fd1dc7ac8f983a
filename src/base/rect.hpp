// The rectangle of the code outside the records: top-left corner and size,
// in whatever unit its user says (screen pixels, output pixels, fractions).
// The records in types/ keep their own rectangle types, whose JSON keys are
// fixed.
#pragma once

namespace velquin {

struct Rect {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    bool operator==(const Rect&) const = default;
};

}  // namespace velquin
