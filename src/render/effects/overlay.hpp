// The overlays on top of every other layer of an exported frame: the user's
// annotations (text, boxes, ellipses, arrows, lines), the pills of recent key
// presses, and the caption line with its optional word-by-word (karaoke)
// highlight. Timed in source milliseconds; sizes follow the output frame.
// Drawn on the calling thread; the records and the typeface are only read.
#pragma once

#include <cstdint>
#include <span>

#include "render/text.hpp"
#include "types/annotation.hpp"
#include "types/caption.hpp"
#include "types/cursor_data.hpp"

namespace velquin::render::effects::overlay {

// Every annotation active at t, in list order, fading in and out over 150 ms.
void draw_annotations(std::span<uint8_t> frame, size_t width, size_t height,
                      const draw::Typeface& face, std::span<const Annotation> annotations,
                      double t);

// Up to three pills, centred near the bottom, for the keys pressed within the
// last 1200 ms; each fades out over its last 250 ms.
void draw_keystrokes(std::span<uint8_t> frame, size_t width, size_t height,
                     const draw::Typeface& face, std::span<const KeyEvent> keys, double t);

// The first caption active at t on one line in a box near the bottom; in
// karaoke mode the word being spoken is highlighted.
void draw_captions(std::span<uint8_t> frame, size_t width, size_t height,
                   const draw::Typeface& face, std::span<const Caption> captions,
                   CaptionMode mode, double t);

}  // namespace velquin::render::effects::overlay
