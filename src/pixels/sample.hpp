// What a running capture stream delivers: one sample per frame interval, with
// the frame's status, its presentation time and, for a frame with content,
// its pixels. Pixel buffers come from a small pool of the stream, as a
// window-system compositor hands out surfaces: while every buffer of the pool
// is held by a queued or unconverted sample, the stream skips frames.
//
// The capture engine's values (its namespace), kept in a module below it:
// the X11 layer fills these buffers and implements the engine's window
// system, so it needs this code but none of the engine's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velquin::vornax {

// Numbered as the capture framework numbers its frame statuses.
enum class FrameStatus : int64_t {
    Complete = 0,   // a new frame with content
    Idle = 1,       // nothing changed since the previous frame
    Blank = 2,      // nothing to show (the window is not on screen)
    Suspended = 3,
    Started = 4,
    Stopped = 5,
};

enum class StreamOutputType { Screen = 0, Audio = 1 };

enum class PixelFormat {
    Bgra,     // one plane, 4 bytes per pixel B, G, R, A
    Yuv420v,  // two planes: luma, then interleaved Cb Cr at half size; video range
};

// The pixels of one frame. Immutable once a sample carries it.
struct PixelBuffer {
    PixelFormat format = PixelFormat::Bgra;
    uint32_t width = 0;
    uint32_t height = 0;
    int plane_count = 1;
    std::array<size_t, 2> bytes_per_row{};
    std::array<size_t, 2> plane_offset{};
    std::array<uint32_t, 2> plane_height{};
    std::vector<uint8_t> bytes;

    const uint8_t* plane(int i) const { return bytes.data() + plane_offset[static_cast<size_t>(i)]; }
    uint8_t* plane(int i) { return bytes.data() + plane_offset[static_cast<size_t>(i)]; }

    // Lays the buffer out for a format and size (reusing its memory).
    void configure(PixelFormat f, uint32_t w, uint32_t h);
};

// A fixed number of reusable pixel buffers. A buffer returns to the pool when
// the last reference to it goes; the pool may die first.
class PixelBufferPool {
public:
    explicit PixelBufferPool(size_t capacity);
    // A free buffer, or null when all `capacity` buffers are in use.
    std::shared_ptr<PixelBuffer> acquire();

private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::unique_ptr<PixelBuffer>> free;
        size_t outstanding = 0;
        size_t capacity = 0;
    };
    std::shared_ptr<Shared> shared_;
};

// One delivered sample (the stream's counterpart of a media sample buffer).
struct Sample {
    // The frame-status attachment; absent when the stream attached none.
    std::optional<FrameStatus> status;
    // Presentation time in seconds on the monotonic clock.
    double presentation_seconds = 0.0;
    // The image; null for a sample without one (idle, blank).
    std::shared_ptr<const PixelBuffer> image;
};

// A pair on the capture channel: the sample and the output it came from.
struct SamplePair {
    Sample sample;
    StreamOutputType type = StreamOutputType::Screen;
};

}  // namespace velquin::vornax
