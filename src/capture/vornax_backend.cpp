/*
 * Turns the capture engine's samples into tightly packed BGRA frames for the recorder, and builds
 * that stream from a CaptureSource's snapshot. VornaxCapture keeps a running flag around the
 * engine stream. It converts each received sample into a spare buffer with process_sample_buffer
 * and repacks it through captured_frame; up to two handed-back buffers wait for reuse. open_stream
 * finds the requested target in the snapshot, builds the engine and reports the frame area and
 * fixed pixel size.
 */
#include "vornax_backend.hpp"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "../vornax/targets.hpp"
#include "../vornax/utils.hpp"

namespace velquin::capture::vornax_backend {

using namespace std::chrono_literals;
using vornax::RecvStatus;
using vornax::frame::BgraFrame;
using vornax::frame::Frame;

namespace {

Error stream_ended_error() { return Error("capture stream ended"); }

// A frame worth handing out: an image of the Bgra layout or any other layout.
bool usable(const Frame& f) {
    // A Bgra frame needs a positive size and data; any other layout passes here, and
    // captured_frame then gives none for it.
    if (const auto* bgra = std::get_if<BgraFrame>(&f)) {
        return bgra->width > 0 && bgra->height > 0 && !bgra->data.empty();
    }
    return true;
}

}  // namespace

Result<std::optional<CapturedFrame>> captured_frame(Frame frame) {
    auto* bgra = std::get_if<BgraFrame>(&frame);
    if (!bgra) return std::optional<CapturedFrame>{};
    if (bgra->width <= 0 || bgra->height <= 0 || bgra->data.empty()) return std::optional<CapturedFrame>{};
    // Sizes are computed in 64 bits so that width * 4 * height does not wrap at 32 bits.
    const uint64_t width = static_cast<uint64_t>(bgra->width);
    const uint64_t height = static_cast<uint64_t>(bgra->height);
    const uint64_t row = width * 4;
    const uint64_t need = row * height;
    auto& data = bgra->data;
    // Extra data means padded rows: stride is the bytes per source row, and row r moves to r *
    // row. Row 0 is already in place and a destination never lies past its source, so moving rows
    // in increasing order is enough. Example: width 100 (row 400) with 416-byte strides moves row
    // 1 from offset 416 to 400.
    if (data.size() > need) {
        const uint64_t stride = data.size() / height;
        for (uint64_t r = 1; r < height; ++r) std::memmove(data.data() + r * row, data.data() + r * stride, row);
        data.resize(need);
    } else if (data.size() < need) {
        return fail("short frame: " + std::to_string(data.size()) + " bytes for " + std::to_string(width) + "x" +
                    std::to_string(height));
    }
    return std::optional<CapturedFrame>{
        CapturedFrame{std::move(data), static_cast<uint32_t>(width), static_cast<uint32_t>(height)}};
}

VornaxCapture::VornaxCapture(vornax::capturer::Options options, vornax::capturer::engine::StreamEnded stream_ended,
                             std::unique_ptr<vornax::ws::Stream> stream,
                             vornax::Receiver<vornax::SamplePair> samples, bool crops_at_source)
    : options_(std::move(options)),
      stream_ended_(std::move(stream_ended)),
      stream_(std::move(stream)),
      samples_(std::move(samples)),
      crops_at_source_(crops_at_source) {}

Status VornaxCapture::start() {
    // running_ is set only after the engine stream accepted the start, so after a failed start a
    // later call tries the engine again.
    if (running_) return {};
    auto started = stream_->start();
    if (!started) return std::unexpected(std::move(started).error().context("Failed to start capture"));
    running_ = true;
    return {};
}

void VornaxCapture::stop() {
    if (!running_) return;
    // A refusal (the stream already ended with an error) changes nothing here.
    (void)stream_->stop();
    running_ = false;
}

Result<std::optional<CapturedFrame>> VornaxCapture::next_frame() {
    if (ended()) return std::unexpected(stream_ended_error());
    // The whole wait is capped at 100 ms, polled in slices of at most 20 ms so that an ended
    // stream is noticed between slices.
    const auto deadline = std::chrono::steady_clock::now() + 100ms;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::optional<CapturedFrame>{};
        auto got = samples_.recv_timeout(std::min<std::chrono::nanoseconds>(deadline - now, 20ms));
        if (got.status == RecvStatus::Empty) {
            if (ended()) return std::unexpected(stream_ended_error());
            continue;
        }
        if (got.status == RecvStatus::Closed) return std::unexpected(stream_ended_error());
        // The engine is handed a reusable buffer for its copy; whatever is left in spare
        // afterwards goes back to the pool.
        std::vector<uint8_t> spare = take_spare();
        auto frame = vornax::frame::process_sample_buffer(std::move(got.item->sample), got.item->type,
                                                          options_.output_type, &spare);
        give_back(std::move(spare));  // not taken by an idle or unusable sample
        // An idle or unusable sample yields no frame; the loop keeps waiting until the deadline
        // unless the stream has ended.
        if (!frame) {
            if (ended()) return std::unexpected(stream_ended_error());
            continue;
        }
        return captured_frame(std::move(*frame));
    }
}

void VornaxCapture::give_back(std::vector<uint8_t> buffer) {
    // Buffers with no capacity bring nothing to reuse, and the pool never grows past
    // kSpareBuffers, so any extra buffer is just freed.
    if (buffer.capacity() == 0 || spare_.size() >= kSpareBuffers) return;
    spare_.push_back(std::move(buffer));
}

// The newest buffer handed back; an unused one is handed back again.
std::vector<uint8_t> VornaxCapture::take_spare() {
    if (spare_.empty()) return {};
    std::vector<uint8_t> b = std::move(spare_.back());
    spare_.pop_back();
    return b;
}

Result<std::optional<CapturedFrame>> VornaxCapture::take_latest_frame() {
    if (ended()) return std::unexpected(stream_ended_error());
    std::vector<vornax::SamplePair> taken;
    bool closed = false;
    for (;;) {
        // Drains everything queued without waiting; when Closed follows some items, the newest
        // frame is still returned, and the next call then reports the end.
        auto got = samples_.try_recv();
        if (got.status == RecvStatus::Item) {
            taken.push_back(std::move(*got.item));
            continue;
        }
        closed = got.status == RecvStatus::Closed;
        break;
    }
    if (taken.empty()) {
        if (closed) return std::unexpected(stream_ended_error());
        return std::optional<CapturedFrame>{};
    }
    // Newest first; the pairs older than the chosen one are released unread
    // when `taken` goes.
    for (size_t i = taken.size(); i-- > 0;) {
        std::vector<uint8_t> spare = take_spare();
        auto frame = vornax::frame::process_sample_buffer(std::move(taken[i].sample), taken[i].type,
                                                          options_.output_type, &spare);
        give_back(std::move(spare));  // not taken by an idle or unusable sample
        // A sample that converts to nothing is skipped for the next older one.
        if (!frame) continue;
        if (!usable(*frame)) continue;
        return captured_frame(std::move(*frame));
    }
    return std::optional<CapturedFrame>{};
}

Result<CaptureSource> CaptureSource::open() {
    if (!vornax::utils::is_supported()) {
        return fail("screen capture needs an X11 display, and DISPLAY is not set");
    }
    return CaptureSource(VQ_TRY(vornax::ws::Session::open()));
}

std::optional<vornax::Rect> CaptureSource::display_bounds(uint32_t display_id) const {
    return vornax::ws::display_bounds(session_.snapshot(), display_id);
}

Result<OpenedStream> CaptureSource::open_stream(const StreamRequest& request) {
    const vornax::ws::Snapshot& seen = session_.snapshot();
    const bool is_window = request.kind == TargetKind::Window;
    const auto kind = is_window ? vornax::targets::Kind::Window : vornax::targets::Kind::Display;
    std::optional<vornax::targets::Target> target;
    // The target is looked up in the snapshot taken when the source opened, so a target that
    // appeared later is not found.
    for (const auto& t : vornax::targets::get_all_targets(seen)) {
        if (t.kind == kind && t.id == request.target_id) {
            target = t;
            break;
        }
    }
    if (!target) return fail("capture target no longer exists (id " + std::to_string(request.target_id) + ")");

    vornax::capturer::Options options;
    options.target = *target;
    options.crop_area = request.source_crop;
    options.fps = request.fps;
    options.show_cursor = request.show_cursor;
    options.output_type = vornax::capturer::OutputType::Bgra;
    options.output_resolution = vornax::capturer::OutputResolution::Captured;

    auto built = VQ_TRY(vornax::capturer::build_capturer(options, &session_).context("building screen capturer"));

    std::optional<TargetBounds> area = cursor_bounds(seen, request.kind, request.target_id);
    // For a cropped display, the frame area moves to the crop's offset inside the display and
    // takes the crop's size, preferring the engine's crop area over the requested rectangle.
    // Example: a display at (1920, 0) with crop (100, 50, 800, 600) gives (2020, 50, 800, 600).
    if (area && !is_window && request.source_crop) {
        auto crop = vornax::capturer::engine::get_crop_area(options, seen);
        const vornax::Rect a = crop ? *crop : *request.source_crop;
        area = TargetBounds{area->x + a.x, area->y + a.y, a.w, a.h};
    }
    // The stream grabs its source rectangle at this size whatever happens to
    // the target later, the same sum the stream was built with.
    vornax::capturer::engine::OutputSize size{0, 0};
    // When the engine gives no crop area the size stays 0 by 0.
    if (auto source = vornax::capturer::engine::get_crop_area(options, seen)) {
        size = vornax::capturer::engine::output_size(*source, 1, options.output_resolution);
    }
    // Any requested crop marks the stream as cropping at source.
    const bool crops_at_source = request.source_crop.has_value();
    return OpenedStream{std::make_unique<VornaxCapture>(std::move(options), std::move(built.stream_ended),
                                                        std::move(built.stream), std::move(built.samples),
                                                        crops_at_source),
                        area, size.width, size.height};
}

}  // namespace velquin::capture::vornax_backend
