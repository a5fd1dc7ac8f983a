/*
 * Builds an X11 capture stream from Options. build_capturer checks support, opens a session when
 * the caller passes none, creates the sample channel and a shared end flag, and hands them to
 * create_capturer. Source answers display and window questions from a session snapshot or, without
 * one, from the live window system; resolve_target and crop_area_of use it to choose the target
 * and the source rectangle. create_capturer confirms that the target is still in the snapshot's
 * shareable content, computes an even output size and attaches Capturer and ErrorHandler; when the
 * stream reports an error, ErrorHandler raises the end flag that the returned BuiltCapturer also
 * holds.
 */
#include "capturer.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "log.hpp"
#include "targets.hpp"
#include "utils.hpp"

namespace velquin::vornax::capturer {

std::string_view display_text(CapturerBuildError error) {
    switch (error) {
        case CapturerBuildError::NotSupported: return "Screen capturing is not supported";
        case CapturerBuildError::PermissionNotGranted: return "Permission to capture the screen is not granted";
    }
    // Reached only for a value outside the two enumerators.
    return "Screen capturing is not supported";
}

Error to_error(CapturerBuildError error) { return Error(std::string(display_text(error))); }

Result<BuiltCapturer> build_capturer(const Options& options, ws::Session* session) {
    // Support is checked before any session is opened.
    if (!utils::is_supported()) return std::unexpected(to_error(CapturerBuildError::NotSupported));
    // X11 has no screen-recording permission of its own: a client that the
    // server accepts may read the screen. A server that cannot be reached
    // says so in its own words rather than as a refused permission.
    std::optional<ws::Session> own;
    if (!session) {
        own.emplace(VQ_TRY(ws::Session::open()));
        session = &*own;
    }
    auto [sender, receiver] = channel<SamplePair>();
    // The flag is shared between the stream's ErrorHandler and the returned BuiltCapturer.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The sender moves into the stream; if creation fails, the receiver and flag are dropped with
    // the error.
    auto stream = VQ_TRY(engine::create_capturer(options, *session, std::move(sender), ended));
    return BuiltCapturer{std::move(stream), std::move(receiver), std::move(ended)};
}

}  // namespace velquin::vornax::capturer

namespace velquin::vornax::capturer::engine {

namespace {

// A float to an unsigned 32-bit integer by truncation; negative or not a
// number gives 0, beyond the range the largest value.
template <class F>
uint32_t to_u32_saturating(F v) {
    // !(v > 0) also catches NaN and zero; for example, -3.5 gives 0, 1919.9 gives 1919 and 5e9
    // gives 4294967295.
    if (!(v > 0)) return 0;
    // The comparison happens in F before the cast, so an out-of-range value is never converted.
    if (v >= static_cast<F>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

// Widths of a 16:9 frame at each preset; Captured has no cap and is not passed here by
// output_size.
uint32_t width_cap(OutputResolution r) {
    switch (r) {
        case OutputResolution::Res480p: return 640;
        case OutputResolution::Res720p: return 1280;
        case OutputResolution::Res1080p: return 1920;
        case OutputResolution::Res1440p: return 2560;
        case OutputResolution::Res2160p: return 3840;
        case OutputResolution::Res4320p: return 7680;
        case OutputResolution::Captured: return 0;
    }
    return 0;
}

// The window system's answers either from a snapshot or, without one, asked
// now over the kept query connection.
struct Source {
    // A null snapshot means every answer is queried live.
    const ws::Snapshot* snapshot = nullptr;
    std::optional<uint32_t> main_display() const {
        return snapshot ? ws::main_display(*snapshot) : ws::main_display();
    }
    std::optional<Rect> display_bounds(uint32_t id) const {
        return snapshot ? ws::display_bounds(*snapshot, id) : ws::display_bounds(id);
    }
    std::string display_name(uint32_t id) const {
        return snapshot ? targets::get_display_name(*snapshot, id) : targets::get_display_name(id);
    }
    std::optional<Rect> window_bounds(uint32_t id) const {
        return snapshot ? ws::window_geometry(*snapshot, id) : targets::window_bounds(id);
    }
};

Result<targets::Target> resolve_target(const Options& options, const Source& source) {
    // An explicit target wins; otherwise the main display is used, with its id serving as both id
    // and raw_id.
    if (options.target) return *options.target;
    auto main = source.main_display();
    if (!main) return fail("no display to capture");
    return targets::Target{targets::Kind::Display, *main, source.display_name(*main), *main};
}

Result<Area> crop_area_of(const Options& options, const targets::Target& target, const Source& source) {
    if (options.crop_area) {
        Area a = *options.crop_area;
        // An odd whole width grows by one (1279 becomes 1280), and an even one stays unchanged; an
        // explicit crop area is used for any target kind.
        a.w = a.w + std::fmod(a.w, 2.0);
        a.h = a.h + std::fmod(a.h, 2.0);
        return a;
    }
    auto main_size = [&]() -> std::optional<Rect> {
        auto main = source.main_display();
        if (!main) return std::nullopt;
        return source.display_bounds(*main);
    };
    if (target.kind == targets::Kind::Display) {
        auto bounds = source.display_bounds(target.raw_id);
        if (!bounds) return fail("display " + std::to_string(target.raw_id) + " is not connected");
        return Area{0, 0, bounds->w, bounds->h};
    }
    if (auto bounds = source.window_bounds(target.raw_id)) {
        // Window sizes are truncated to whole pixels.
        return Area{0, 0, static_cast<double>(to_u32_saturating(bounds->w)),
                    static_cast<double>(to_u32_saturating(bounds->h))};
    }
    // If the window can no longer be measured, the main display's size is used; if neither is
    // available, the result is an empty area rather than an error.
    if (auto main = main_size()) return Area{0, 0, main->w, main->h};
    return Area{0, 0, 0, 0};
}

}  // namespace

Result<Area> get_crop_area(const Options& options) {
    // No snapshot, so every lookup goes to the live window system.
    const Source now;
    auto target = VQ_TRY(resolve_target(options, now));
    return crop_area_of(options, target, now);
}

Result<Area> get_crop_area(const Options& options, const ws::Snapshot& snapshot) {
    const Source seen{&snapshot};
    auto target = VQ_TRY(resolve_target(options, seen));
    return crop_area_of(options, target, seen);
}

OutputSize output_size(const Area& source, uint32_t scale, OutputResolution resolution) {
    // Widened to 64 bits before scaling so that the product cannot wrap, then clamped to 32 bits.
    uint64_t w = uint64_t{to_u32_saturating(source.w)} * scale;
    uint64_t h = uint64_t{to_u32_saturating(source.h)} * scale;
    uint32_t width = static_cast<uint32_t>(std::min<uint64_t>(w, std::numeric_limits<uint32_t>::max()));
    uint32_t height = static_cast<uint32_t>(std::min<uint64_t>(h, std::numeric_limits<uint32_t>::max()));
    if (resolution != OutputResolution::Captured) {
        uint32_t cap = width_cap(resolution);
        float aspect = static_cast<float>(source.w) / static_cast<float>(source.h);
        // The cap's height follows the source aspect; for example, 2000×1000 at Res720p gives
        // aspect 2, cap 1280 and cap_h 640.
        uint32_t cap_h = to_u32_saturating(std::floor(static_cast<float>(cap) / aspect));
        // Width and height are capped separately, and a smaller source is never enlarged.
        width = std::min(width, cap);
        height = std::min(height, cap_h);
    }
    // Clearing the low bit rounds each side down to even, so 1081 becomes 1080.
    return {width & ~uint32_t{1}, height & ~uint32_t{1}};
}

Result<std::unique_ptr<ws::Stream>> create_capturer(const Options& options, ws::Session& session,
                                                    Sender<SamplePair> sender, StreamEnded stream_ended) {
    // The target and sizes come from the session's snapshot, not from the live window system.
    const Source seen{&session.snapshot()};
    auto target = VQ_TRY(resolve_target(options, seen));
    const ws::ShareableContent& content = session.snapshot().content;

    ws::StreamConfig config;
    config.kind = target.kind;
    config.target = target.id;
    if (target.kind == targets::Kind::Window) {
        bool found = false;
        // The loop has no early exit, but the result is the same: whether any window has the id.
        for (const auto& w : content.windows) found = found || w.id == target.id;
        if (!found) return fail("window " + std::to_string(target.id) + " can no longer be captured");
    } else {
        bool found = false;
        for (const auto& d : content.displays) found = found || d.id == target.id;
        if (!found) return fail("display " + std::to_string(target.id) + " is not connected");
        // Exclusions apply only to display captures, and only excluded windows present in the
        // snapshot are collected.
        if (options.excluded_targets) {
            for (const auto& w : content.windows) {
                for (const auto& ex : *options.excluded_targets) {
                    if (ex.kind == targets::Kind::Window && ex.id == w.id) {
                        config.excluded_windows.push_back(w.id);
                        break;
                    }
                }
            }
        }
    }

    config.source_rect = VQ_TRY(crop_area_of(options, target, seen));
    // X11 reports every size in pixels: a point is a pixel on every display.
    const uint32_t scale = 1;
    auto size = output_size(config.source_rect, scale, options.output_resolution);
    config.width = size.width;
    config.height = size.height;
    config.pixel_format = options.output_type == OutputType::Yuv ? PixelFormat::Yuv420v : PixelFormat::Bgra;
    // An fps of 0 becomes 1.
    config.fps = std::max<uint32_t>(options.fps, 1);
    config.shows_cursor = options.show_cursor;
    if (!config.excluded_windows.empty()) {
        // The count of collected windows goes into the warning.
        log_warn("an X11 display capture cannot leave windows out; " +
                          std::to_string(config.excluded_windows.size()) + " window(s) stay in the frames");
    }
    return ws::create_stream(std::move(config), Capturer(std::move(sender)), ErrorHandler(std::move(stream_ended)),
                             &session);
}

void ErrorHandler::operator()() const {
    std::fputs("Screen capture error occurred.\n", stderr);
    // Raises the flag that BuiltCapturer.stream_ended shares.
    ended_->store(true);
}

}  // namespace velquin::vornax::capturer::engine
