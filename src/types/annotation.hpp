// Annotations: text and shape overlays placed on the exported picture for a
// span of source time. Positions and sizes are fractions of the output frame,
// not of the recording, so an annotation stays put while the content zooms.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "../json/record.hpp"

namespace velquin {

enum class AnnotationKind { Text, Rect, Ellipse, Arrow, Line };

struct Annotation {
    std::string id;  // the page's identifier, never interpreted
    AnnotationKind kind = AnnotationKind::Text;
    uint64_t start_ms = 0;  // shown on [start_ms, end_ms) of source time
    uint64_t end_ms = 0;
    // Box corner (text, rect, ellipse) or start point (arrow, line).
    double x = 0.0;
    double y = 0.0;
    // Box size, or the signed distance to the end point of an arrow or line.
    double w = 0.0;
    double h = 0.0;
    std::string text;   // drawn by text items only
    std::string color;  // "#rrggbb" or "#rgb" when drawn; kept as given
    // Font size in percent of the frame height (text), or stroke width in
    // percent of the shorter side (shapes).
    double size = 0.0;
    bool operator==(const Annotation&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct EnumDecl<velquin::AnnotationKind> {
    static constexpr std::array<std::string_view, 5> names = {"text", "rect", "ellipse", "arrow",
                                                              "line"};
};

template <>
struct RecordDecl<velquin::Annotation> {
    using T = velquin::Annotation;
    static constexpr std::string_view name = "Annotation";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("kind", &T::kind), field("startMs", &T::start_ms),
        field("endMs", &T::end_ms), field("x", &T::x), field("y", &T::y), field("w", &T::w),
        field("h", &T::h), field("text", &T::text), field("color", &T::color),
        field("size", &T::size));
};

// Its JSON code is compiled once, in annotation.cpp.
VELQUIN_JSON_EXTERN(velquin::Annotation);

}  // namespace velquin::json
