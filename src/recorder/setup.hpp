// The values a recording fixes during its set-up: the frame rate, the region
// the capture stream crops itself, the software crop of the first frame, the
// encoder, and the screen rectangle the cursor track measures positions in.
// Pure functions, used by the thread "recorder".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/targets.hpp"
#include "encode/encoder.hpp"
#include "types/command_records.hpp"
#include "vornax/geometry.hpp"
#include "recorder/mailbox.hpp"

namespace velquin::recorder {

// The recorder's frame rate: 10..60.
uint32_t limit_fps(uint32_t fps);

// True exactly when SCREEN_RECORDER_OS_CROP is "1": the stream itself then
// crops a recorded region of a display.
bool os_crop_requested();

// The source rectangle of a stream that crops a display to `region`, in
// points relative to the display's top-left corner: the region limited to
// the display; none when the display has no size or the limited region is
// empty (the stream then delivers the whole display).
std::optional<vornax::Rect> stream_crop_area(const RegionRect& region, const vornax::Rect& display);

// The software crop of a first frame of width x height pixels: each edge
// limited to the frame and made even, at least 16 pixels wide and high.
CropRect crop_rect_for(const RegionRect& region, uint32_t width, uint32_t height);

// The encoder of a recording of width x height pixels: the hardware H.264
// encoder when the probe found one (bitrate from the quality), else libx264
// "ultrafast" with the quality's constant-rate factor.
encode::VideoCodec choose_codec(const std::optional<std::string>& hardware, ExportQuality quality, uint32_t fps,
                                uint32_t width, uint32_t height);

// The screen rectangle of what the video shows, for the cursor track:
// `frame_area` is where the captured frame lies on the screen, `frame_w` x
// `frame_h` its size in pixels and `kept` the part of it that the video
// keeps (the software crop, or the whole frame). The encoder keeps an even
// width and height, so an odd edge loses its last pixel here too.
capture::TargetBounds recorded_bounds(const capture::TargetBounds& frame_area, uint32_t frame_w, uint32_t frame_h,
                                      const CropRect& kept);

}  // namespace velquin::recorder
