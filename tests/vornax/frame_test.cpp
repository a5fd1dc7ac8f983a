/*
 * Tests how captured samples become frames: get_cropped_data trims padded rows, display_time_ns
 * turns seconds into saturated nanoseconds, and process_sample_buffer picks a result from the
 * stream type, the frame status and the wanted layout. The helpers fill every image with bytes
 * equal to their offset, so each expected vector shows which source offsets survive and in what
 * order. The spare-buffer case also checks through data pointers whether pixel storage was moved
 * or copied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "vornax/frame.hpp"

using namespace velquin::vornax;
using namespace velquin::vornax::frame;
using capturer::OutputType;

namespace {

// Byte i holds i modulo 256, since the values are uint8_t.
std::vector<uint8_t> iota_bytes(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{0});
    return v;
}

// A 2 x 2 BGRA image whose rows are padded to `bpr` bytes.
std::shared_ptr<PixelBuffer> image(uint32_t w, uint32_t h, size_t bpr) {
    auto b = std::make_shared<PixelBuffer>();
    b->format = PixelFormat::Bgra;
    b->width = w;
    b->height = h;
    // Only the first plane entry is set; Bgra images here use one plane.
    b->bytes_per_row = {bpr, 0};
    b->plane_height = {h, 0};
    // With w = 2 and bpr = 12, each row holds 8 pixel bytes followed by 4 padding bytes.
    b->bytes = iota_bytes(bpr * h);
    return b;
}

// The default time of 1.5 seconds appears in frames as 1500000000 ns.
Sample sample(std::optional<FrameStatus> status, std::shared_ptr<const PixelBuffer> img, double t = 1.5) {
    return Sample{status, t, std::move(img)};
}

}  // namespace

// Arguments are the bytes, the source width 3, the height 2 and the kept width 2; each 12-byte row
// keeps its first 8 bytes.
TEST(GetCroppedData, DropsBytesBeyondEachRow) {
    // 2 rows of 3 pixels (12 bytes each), keep 2 pixels per row.
    auto out = get_cropped_data(iota_bytes(24), 3, 2, 2);
    std::vector<uint8_t> want = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19};
    EXPECT_EQ(out, want);
}

// 23 bytes do not match 3 * 2 * 4 = 24, and a kept width of 3 equals the source width, so both
// inputs come back unchanged.
TEST(GetCroppedData, LengthMismatchOrSameWidth) {
    EXPECT_EQ(get_cropped_data(iota_bytes(23), 3, 2, 2), iota_bytes(23));
    EXPECT_EQ(get_cropped_data(iota_bytes(24), 3, 2, 3), iota_bytes(24));
}

TEST(DisplayTime, SecondsToNanosecondsSaturating) {
    // Negative and NaN inputs give 0, and 1e30 s is beyond the uint64 range, so it gives the
    // maximum.
    EXPECT_EQ(display_time_ns(1.5), 1500000000u);
    EXPECT_EQ(display_time_ns(-0.25), 0u);
    EXPECT_EQ(display_time_ns(std::nan("")), 0u);
    EXPECT_EQ(display_time_ns(1e30), std::numeric_limits<uint64_t>::max());
}

TEST(ProcessSampleBuffer, StatusesAndOutputs) {
    auto img = image(2, 2, 12);
    // An audio sample gives nothing.
    EXPECT_FALSE(process_sample_buffer(sample(FrameStatus::Complete, img), StreamOutputType::Audio, OutputType::Bgra));
    // Blank, suspended and stopped give nothing; a missing status too.
    for (auto st : {FrameStatus::Blank, FrameStatus::Suspended, FrameStatus::Stopped}) {
        EXPECT_FALSE(process_sample_buffer(sample(st, img), StreamOutputType::Screen, OutputType::Bgra));
    }
    EXPECT_FALSE(process_sample_buffer(sample(std::nullopt, img), StreamOutputType::Screen, OutputType::Bgra));
    // Idle: an empty Bgra frame with its time, nothing for other layouts.
    auto idle = process_sample_buffer(sample(FrameStatus::Idle, nullptr), StreamOutputType::Screen, OutputType::Bgra);
    ASSERT_TRUE(idle);
    auto& f = std::get<BgraFrame>(*idle);
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.height, 0);
    EXPECT_TRUE(f.data.empty());
    EXPECT_EQ(f.display_time, 1500000000u);
    EXPECT_FALSE(process_sample_buffer(sample(FrameStatus::Idle, nullptr), StreamOutputType::Screen, OutputType::Rgb));
    // Complete without an image gives nothing.
    EXPECT_FALSE(process_sample_buffer(sample(FrameStatus::Complete, nullptr), StreamOutputType::Screen,
                                       OutputType::Bgra));
}

TEST(ProcessSampleBuffer, BgraRowsArePacked) {
    for (auto st : {FrameStatus::Complete, FrameStatus::Started}) {
        // Started is handled like Complete for Bgra.
        auto out = process_sample_buffer(sample(st, image(2, 2, 12)), StreamOutputType::Screen, OutputType::Bgra);
        ASSERT_TRUE(out);
        auto& f = std::get<BgraFrame>(*out);
        EXPECT_EQ(f.width, 2);
        EXPECT_EQ(f.height, 2);
        // Padding offsets 8..11 and 20..23 are dropped.
        std::vector<uint8_t> want = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19};
        EXPECT_EQ(f.data, want);
    }
    // Rows without gaps come over whole.
    auto out = process_sample_buffer(sample(FrameStatus::Complete, image(2, 2, 8)), StreamOutputType::Screen,
                                     OutputType::Bgra);
    // Here 8 bytes per row is exactly 2 pixels * 4 bytes, so all 16 bytes are kept in order.
    EXPECT_EQ(std::get<BgraFrame>(*out).data, iota_bytes(16));
}

// A gapless buffer that only the sample holds is taken as the frame, and
// the spare's storage goes back with the pixel buffer; a buffer someone else
// still reads, or one with padded rows, is copied into the spare's storage,
// whatever it held and however large it was. An idle sample leaves the
// spare as it was.
TEST(ProcessSampleBuffer, BgraTakesAnUnsharedBufferAndCopiesAnyOtherIntoTheSpare) {
    // shared keeps a second reference to the image; taken means the frame must end up on the
    // image's own storage.
    struct Case {
        const char* name;
        size_t bpr;
        bool shared;
        bool taken;
    };
    const std::vector<uint8_t> padded = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19};
    const Case cases[] = {
        {"gapless rows, held only by the sample", 8, false, true},
        {"gapless rows, held elsewhere too", 8, true, false},
        {"padded rows, held only by the sample", 12, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The spare is bigger than the 16 bytes needed and holds junk, which shows that neither
        // its size nor its contents matter.
        std::vector<uint8_t> spare(64, 0xEE);
        const uint8_t* spare_storage = spare.data();
        std::shared_ptr<PixelBuffer> img = image(2, 2, c.bpr);
        const uint8_t* image_storage = img->bytes.data();
        // A second holder raises the use count, which forces a copy.
        std::shared_ptr<const PixelBuffer> other = c.shared ? img : nullptr;
        auto out = process_sample_buffer(sample(FrameStatus::Complete, std::move(img)), StreamOutputType::Screen,
                                         OutputType::Bgra, &spare);
        ASSERT_TRUE(out);
        const auto& f = std::get<BgraFrame>(*out);
        EXPECT_EQ(f.data, c.bpr == 8 ? iota_bytes(16) : padded);
        // Comparing pointers, not contents, tells a move from a copy.
        EXPECT_EQ(f.data.data(), c.taken ? image_storage : spare_storage);
        if (c.shared) {
            // The other holder's pixels are untouched.
            EXPECT_EQ(other->bytes, iota_bytes(16));
            EXPECT_EQ(other->bytes.data(), image_storage);
        }
    }
    // The taken buffer goes back to its pool with the spare's storage.
    PixelBufferPool pool(1);
    std::shared_ptr<PixelBuffer> pooled = pool.acquire();
    ASSERT_TRUE(pooled);
    // The test relies on configure giving gapless 2 x 2 Bgra rows, so this buffer is taken.
    pooled->configure(PixelFormat::Bgra, 2, 2);
    std::vector<uint8_t> spare(16, 0xEE);
    const uint8_t* spare_storage = spare.data();
    auto out = process_sample_buffer(sample(FrameStatus::Complete, std::move(pooled)), StreamOutputType::Screen,
                                     OutputType::Bgra, &spare);
    ASSERT_TRUE(out);
    // The spare is left empty because its storage went into the pooled buffer.
    EXPECT_TRUE(spare.empty());
    std::shared_ptr<PixelBuffer> again = pool.acquire();
    ASSERT_TRUE(again);
    // The sample is destroyed after the call and releases the buffer to the pool, so the next
    // acquire returns the spare's old storage.
    EXPECT_EQ(again->bytes.data(), spare_storage);

    std::vector<uint8_t> kept(16, 0xEE);
    auto idle = process_sample_buffer(sample(FrameStatus::Idle, nullptr), StreamOutputType::Screen, OutputType::Bgra,
                                      &kept);
    ASSERT_TRUE(idle);
    // Idle produces no pixels, so the spare is neither used nor emptied.
    EXPECT_EQ(kept, std::vector<uint8_t>(16, 0xEE));
}

TEST(ProcessSampleBuffer, BgrAndRgbDropAlphaAndPadding) {
    auto bgr = process_sample_buffer(sample(FrameStatus::Complete, image(2, 2, 12)), StreamOutputType::Screen,
                                     OutputType::Bgr);
    ASSERT_TRUE(bgr);
    // Each 4th byte (alpha) and the row padding go, so row 1 starts at offset 12.
    std::vector<uint8_t> want_bgr = {0, 1, 2, 4, 5, 6, 12, 13, 14, 16, 17, 18};
    EXPECT_EQ(std::get<BgrFrame>(*bgr).data, want_bgr);
    auto rgb = process_sample_buffer(sample(FrameStatus::Complete, image(2, 2, 8)), StreamOutputType::Screen,
                                     OutputType::Rgb);
    ASSERT_TRUE(rgb);
    // Each pixel's first three bytes come out reversed: offsets 0, 1, 2 become 2, 1, 0.
    std::vector<uint8_t> want_rgb = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12};
    EXPECT_EQ(std::get<RgbFrame>(*rgb).data, want_rgb);
}

TEST(ProcessSampleBuffer, YuvOnlyForCompleteSamples) {
    auto b = std::make_shared<PixelBuffer>();
    b->configure(PixelFormat::Yuv420v, 4, 2);
    std::iota(b->bytes.begin(), b->bytes.end(), uint8_t{0});
    // A Started sample gives no Yuv frame.
    EXPECT_FALSE(process_sample_buffer(sample(FrameStatus::Started, b), StreamOutputType::Screen, OutputType::Yuv));
    auto out = process_sample_buffer(sample(FrameStatus::Complete, b), StreamOutputType::Screen, OutputType::Yuv);
    ASSERT_TRUE(out);
    auto& f = std::get<YuvFrame>(*out);
    EXPECT_EQ(f.luminance_stride, 4);
    EXPECT_EQ(f.luminance.size(), 8u);
    EXPECT_EQ(f.chrominance_stride, 4);
    EXPECT_EQ(f.chrominance.size(), 4u);  // 4 bytes per row * 2 rows / 2
    // Chrominance starts at offset 8, right after the 4 * 2 luminance bytes.
    EXPECT_EQ(f.chrominance.front(), 8);
}
