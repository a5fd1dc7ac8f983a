// Turns one capture request into a configured capture stream (not started),
// together with the capture channel on which its samples arrive and the flag
// raised when the stream ends with an error. Called once per recording on the
// recorder thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "channel.hpp"
#include "handlers.hpp"
#include "options.hpp"
#include "window_system.hpp"

namespace velquin::vornax::capturer {

enum class CapturerBuildError { NotSupported = 0, PermissionNotGranted = 1 };

std::string_view display_text(CapturerBuildError error);
Error to_error(CapturerBuildError error);

// What a successful build hands over: the stream (stopped), the receiving end
// of the capture channel and the stream's end flag.
struct BuiltCapturer {
    std::unique_ptr<ws::Stream> stream;
    Receiver<SamplePair> samples;
    engine::StreamEnded stream_ended;
};

// Checks support and access, then creates the channel, the end flag and the
// stream. Nothing is left behind on failure. With a session, the target is
// looked up in its snapshot and the stream takes its connection (an open
// session is the access: X11 asks no other permission); without one, the
// build opens a session of its own.
Result<BuiltCapturer> build_capturer(const Options& options, ws::Session* session = nullptr);

}  // namespace velquin::vornax::capturer

namespace velquin::vornax::capturer::engine {

// The stream for the options, with both handlers attached; not started.
Result<std::unique_ptr<ws::Stream>> create_capturer(const Options& options, ws::Session& session,
                                                    Sender<SamplePair> sender, StreamEnded stream_ended);

// The source rectangle in points: the crop area with its width and height
// rounded up to even numbers, or the whole target (as the snapshot, or else
// the window system now, shows it).
Result<Area> get_crop_area(const Options& options);
Result<Area> get_crop_area(const Options& options, const ws::Snapshot& snapshot);

struct OutputSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const OutputSize&) const = default;
};

// Output pixels for a source rectangle at a display scale, capped by the
// resolution and made even.
OutputSize output_size(const Area& source, uint32_t scale, OutputResolution resolution);

}  // namespace velquin::vornax::capturer::engine
