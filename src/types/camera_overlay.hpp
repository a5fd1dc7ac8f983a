// Placement of the webcam bubble in the exported video (drawn only when the
// project has a camera clip).
#pragma once

#include <array>

#include "../json/record.hpp"

namespace velquin {

enum class CameraCorner { TopLeft, TopRight, BottomLeft, BottomRight };
// Circle: diameter = bubble width. Rounded: a rounded rectangle 3:4 high.
enum class CameraShape { Circle, Rounded };

// A default-constructed overlay is the one a project without a
// "cameraOverlay" key gets; inside a present object every key is required.
struct CameraOverlay {
    bool enabled = true;
    CameraCorner corner = CameraCorner::BottomRight;  // 2.5 % margin from both edges
    double size_pct = 22.0;  // width, percent of the output's shorter side; the renderer uses 5..50
    CameraShape shape = CameraShape::Circle;
    bool mirror = true;  // flip the picture left to right
    bool operator==(const CameraOverlay&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct EnumDecl<velquin::CameraCorner> {
    static constexpr std::array<std::string_view, 4> names = {"topLeft", "topRight", "bottomLeft",
                                                              "bottomRight"};
};

template <>
struct EnumDecl<velquin::CameraShape> {
    static constexpr std::array<std::string_view, 2> names = {"circle", "rounded"};
};

template <>
struct RecordDecl<velquin::CameraOverlay> {
    using T = velquin::CameraOverlay;
    static constexpr std::string_view name = "CameraOverlay";
    static constexpr auto fields =
        std::make_tuple(field("enabled", &T::enabled), field("corner", &T::corner),
                        field("sizePct", &T::size_pct), field("shape", &T::shape), field("mirror", &T::mirror));
};

// Its JSON code is compiled once, in camera_overlay.cpp.
VELQUIN_JSON_EXTERN(velquin::CameraOverlay);

}  // namespace velquin::json
