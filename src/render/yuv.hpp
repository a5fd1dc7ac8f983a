// Planar 4:2:0 frames and their conversion to and from the renderer's RGBA.
//
// The export's ffmpeg children pass 4:2:0 frames (the "yuv420p" layout: the
// luma plane, then the blue and the red chroma plane, each tightly packed;
// chroma is half the size in both directions, rounded up, so an odd width or
// height keeps its last column or row). The colour is BT.601 with limited
// range (luma 16..235, chroma 16..240), what ffmpeg's own conversion uses for
// a video that names no other. Chroma is taken from each 2x2 block's average
// and given back to all four pixels of its block.
//
// Both conversions split the frame into bands of two rows on the render
// pool; every band is worked out alone, so the bytes are the same for every
// number of threads.
#pragma once

#include <cstdint>
#include <span>

namespace velquin::render::yuv {

// Bytes of a 4:2:0 frame of `width` x `height` pixels.
uint64_t frame_bytes(uint32_t width, uint32_t height);

// A 4:2:0 frame (`frame_bytes` long) into RGBA (width x height x 4 bytes,
// alpha 255).
void to_rgba(std::span<const uint8_t> yuv, uint32_t width, uint32_t height, std::span<uint8_t> rgba);

// An RGBA frame into 4:2:0; alpha is not read (the frames are opaque).
void from_rgba(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, std::span<uint8_t> yuv);

// Swaps the first and third byte of every 4-byte pixel of a width x height
// frame in place: RGBA becomes BGRA and back. ffmpeg's palette filters work
// in BGRA; a GIF's frames handed over in that order go through its filter
// graph without a conversion, which otherwise runs on its one filter thread.
void swap_red_blue(std::span<uint8_t> pixels, uint32_t width, uint32_t height);

}  // namespace velquin::render::yuv
