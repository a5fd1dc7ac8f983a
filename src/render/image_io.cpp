/*
 * Decodes PNG and JPEG bytes into tightly packed 8-bit RGBA, encodes RGBA back to PNG, and scales
 * a picture until it covers a target size. PNG uses libpng's simplified png_image calls. JPEG goes
 * through a C-style libjpeg helper whose fatal errors longjmp back into it; a wrapper then copies
 * the helper's malloc'd pixels into an Rgba. load_file chooses the decoder by extension before
 * reading the file. resize_to_fill builds the filter taps for each axis once, then runs a
 * horizontal pass into a float buffer and a vertical pass into bytes, each split by rows over the
 * pool.
 */
#include "render/image_io.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "base/fs_util.hpp"
#include "render/numeric.hpp"
#include "render/pool.hpp"
#include "base/text.hpp"

namespace velquin::render::image {
namespace {

Error too_large(uint64_t w, uint64_t h) {
    return Error("image too large (" + std::to_string(w) + "x" + std::to_string(h) + " pixels)");
}

// Both sides must be nonzero and fit in 32 bits. Checking that before the product means w * h is
// below 2^64 and cannot wrap when compared with kMaxPixels.
bool size_ok(uint64_t w, uint64_t h) {
    return w > 0 && h > 0 && w <= UINT32_MAX && h <= UINT32_MAX && w * h <= kMaxPixels;
}

// Returns the text after the last dot, lowercased. It is empty when there is no dot or when the
// last dot lies in a directory name: "dir.v2/photo" gives "" and "a/B.JPG" gives "jpg".
std::string lower_extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return velquin::text::ascii_lower(std::string_view(path).substr(dot + 1));
}

// libjpeg reports fatal errors through a callback that must not return; it
// jumps back into decode_jpeg_raw. Nothing with a destructor lives in the
// frames it jumps over.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The cast holds because mgr is JpegError's first member, so cinfo->err points at the whole
// JpegError. The message is formatted into it before the jump so the setjmp branch can copy it
// out.
void jpeg_fail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (a truncated file, for instance) are not errors: the decoder
// fills what is missing. They are not printed either.
void jpeg_quiet(j_common_ptr) {}

enum class JpegStatus { Ok, Failed, TooLarge };

// Plain C-style decoding: the pixels go into a malloc'd buffer that the
// caller frees.
JpegStatus decode_jpeg_raw(const uint8_t* data, size_t size, uint8_t** out, uint32_t* width,
                           uint32_t* height, char* message) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Declared volatile so the value stored after malloc is still valid when setjmp returns a
    // second time. The error branch frees it, which is a no-op while it is still null.
    uint8_t* volatile pixels = nullptr;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.output_message = jpeg_quiet;
    err.message[0] = '\0';
    // setjmp returns nonzero only when jpeg_fail jumps back. Any libjpeg call below, from the
    // header read to finish, can land here.
    if (setjmp(err.jump)) {
        std::free(pixels);
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        return JpegStatus::Failed;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // JCS_EXT_RGBA (a libjpeg-turbo colour space) makes every scanline 4 bytes per pixel, matching
    // Rgba. It has to be set after the header is read and before decompression starts.
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const uint64_t w = cinfo.output_width;
    const uint64_t h = cinfo.output_height;
    // The size is known only after start_decompress, as the output dimensions. On refusal the
    // dimensions are still passed back so the caller's message can name them.
    if (!size_ok(w, h)) {
        jpeg_destroy_decompress(&cinfo);
        *width = static_cast<uint32_t>(w);
        *height = static_cast<uint32_t>(h);
        return JpegStatus::TooLarge;
    }
    // With at most kMaxPixels = 2^28 pixels, this is at most 2^30 bytes.
    pixels = static_cast<uint8_t*>(std::malloc(w * h * 4));
    if (pixels == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "out of memory");
        return JpegStatus::Failed;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + static_cast<size_t>(cinfo.output_scanline) * w * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    *out = pixels;
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return JpegStatus::Ok;
}

// Taps of one output sample of the separable resize: `count` source indices
// from `first`, weights normalised to sum 1.
struct Taps {
    uint32_t first = 0;
    uint32_t count = 0;
    size_t weight_at = 0;  // index of the first weight
};

// Triangle-filter taps for `out_n` samples taken at offset `crop` of a line
// of `in_n` samples scaled by `scale`.
void line_taps(uint32_t in_n, uint32_t out_n, uint32_t crop, double scale, std::vector<Taps>& taps,
               std::vector<double>& weights) {
    // This is the triangle's half-width. It is 1 when enlarging and 1/scale when shrinking, so
    // every source sample inside an output pixel contributes. For example, scale 0.25 gives
    // support 4, so up to 8 source samples per tap.
    const double support = max_f(1.0, 1.0 / scale);
    taps.resize(out_n);
    weights.clear();
    const double last = static_cast<double>(in_n - 1);
    for (uint32_t i = 0; i < out_n; ++i) {
        // This is the output sample's centre in source coordinates, shifted by the crop. For scale
        // 2, crop 0, i 0: centre = 0.5/2 - 0.5 = -0.25; lo = ceil(-1.25) clamps to 0, hi =
        // floor(0.75) = 0. The single weight is 1 - 0.25 = 0.75, which normalises to 1.
        const double centre = (static_cast<double>(i + crop) + 0.5) / scale - 0.5;
        // Clamping keeps every tap inside the line. Near the ends fewer taps remain, and
        // normalisation restores a total weight of 1.
        const double lo = clamp_f(std::ceil(centre - support), 0.0, last);
        const double hi = clamp_f(std::floor(centre + support), 0.0, last);
        Taps t;
        t.first = static_cast<uint32_t>(lo);
        t.weight_at = weights.size();
        double sum = 0.0;
        for (double j = lo; j <= hi; j += 1.0) {
            const double wgt = max_f(0.0, 1.0 - std::fabs(j - centre) / support);
            weights.push_back(wgt);
            sum += wgt;
            ++t.count;
        }
        // Written as !(sum > 0) so that a NaN sum also takes this branch.
        if (!(sum > 0.0)) {
            // Only possible when the centre lies outside the line: take the
            // nearest sample.
            weights.resize(t.weight_at);
            t.first = static_cast<uint32_t>(clamp_f(std::round(centre), 0.0, last));
            t.count = 1;
            weights.push_back(1.0);
        } else {
            for (uint32_t k = 0; k < t.count; ++k) weights[t.weight_at + k] /= sum;
        }
        taps[i] = t;
    }
}

}  // namespace

// The header is read first so the size can be refused before any pixel buffer exists. Setting
// PNG_FORMAT_RGBA makes libpng convert whatever colour type the file has.
Result<Rgba> decode_png(std::span<const uint8_t> bytes) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
        return fail(std::string("invalid PNG: ") + img.message);
    }
    if (!size_ok(img.width, img.height)) {
        png_image_free(&img);
        return std::unexpected(too_large(img.width, img.height));
    }
    img.format = PNG_FORMAT_RGBA;
    Rgba out;
    out.width = img.width;
    out.height = img.height;
    out.pixels.resize(PNG_IMAGE_SIZE(img));
    // A row stride of 0 asks for rows of exactly width * 4 bytes, the unpadded layout that Rgba
    // requires.
    if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr)) {
        std::string msg = img.message;
        png_image_free(&img);
        return fail("invalid PNG: " + msg);
    }
    return out;
}

// On Failed and TooLarge the helper leaves no buffer to free. On Ok the pixels are copied into the
// vector and the malloc'd block is released here.
Result<Rgba> decode_jpeg(std::span<const uint8_t> bytes) {
    uint8_t* pixels = nullptr;
    uint32_t w = 0, h = 0;
    char message[JMSG_LENGTH_MAX] = {};
    switch (decode_jpeg_raw(bytes.data(), bytes.size(), &pixels, &w, &h, message)) {
        case JpegStatus::Failed:
            return fail(std::string("invalid JPEG: ") + message);
        case JpegStatus::TooLarge:
            return std::unexpected(too_large(w, h));
        case JpegStatus::Ok:
            break;
    }
    Rgba out;
    out.width = w;
    out.height = h;
    out.pixels.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
    std::free(pixels);
    return out;
}

// The extension is checked before any file access, so an unsupported name fails without reading
// anything. read_file is capped at kMaxImageFileBytes.
Result<Rgba> load_file(const std::string& path) {
    const std::string ext = lower_extension(path);
    const bool png = ext == "png";
    const bool jpeg = ext == "jpg" || ext == "jpeg";
    if (!png && !jpeg) {
        return fail("unsupported image format \"" + ext + "\" (use a PNG or JPEG file)");
    }
    std::string bytes = VQ_TRY(read_file(path, kMaxImageFileBytes));
    std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return png ? decode_png(data) : decode_jpeg(data);
}

Rgba resize_to_fill(const Rgba& picture, uint32_t width, uint32_t height) {
    const double iw = picture.width, ih = picture.height;
    // The larger ratio makes both sides cover the target. For 400x300 into 200x200: scale =
    // max(0.5, 0.667), rw = round(266.67) = 267, rh = 200, crop_x = 67/2 truncated to 33. That
    // leaves 34 columns cut on the right.
    const double scale = max_f(width / iw, height / ih);
    // The scaled picture covers the target; rounding never leaves it short.
    const double rw = max_f(std::round(iw * scale), width);
    const double rh = max_f(std::round(ih * scale), height);
    const uint32_t crop_x = static_cast<uint32_t>((rw - width) / 2.0);
    const uint32_t crop_y = static_cast<uint32_t>((rh - height) / 2.0);

    std::vector<Taps> xt, yt;
    std::vector<double> xw, yw;
    // Each axis uses its own rounded scale (267/400 = 0.6675 in the example), so the taps land
    // exactly on the rounded size.
    line_taps(picture.width, width, crop_x, rw / iw, xt, xw);
    line_taps(picture.height, height, crop_y, rh / ih, yt, yw);

    // Horizontal pass into floats (width x picture height), then vertical.
    std::vector<float> mid(static_cast<size_t>(width) * picture.height * 4);
    const uint8_t* src = picture.pixels.data();
    // Chunks hold about 16384 output pixels. Each chunk writes only its own rows of mid and reads
    // only the source.
    parallel_rows(0, picture.height, rows_for_pixels(width, 16384),
                  [&](int64_t first, int64_t last) {
                      for (int64_t y = first; y < last; ++y) {
                          const uint8_t* row = src + static_cast<size_t>(y) * picture.width * 4;
                          float* o = mid.data() + static_cast<size_t>(y) * width * 4;
                          for (uint32_t x = 0; x < width; ++x) {
                              const Taps& t = xt[x];
                              double acc[4] = {0, 0, 0, 0};
                              for (uint32_t k = 0; k < t.count; ++k) {
                                  const double wgt = xw[t.weight_at + k];
                                  const uint8_t* p = row + static_cast<size_t>(t.first + k) * 4;
                                  for (int c = 0; c < 4; ++c) acc[c] += wgt * p[c];
                              }
                              for (int c = 0; c < 4; ++c) o[x * 4 + c] = static_cast<float>(acc[c]);
                          }
                      }
                  });

    Rgba out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height * 4);
    // This pass starts only after the horizontal parallel_rows has returned, so every mid row it
    // reads through yt is complete.
    parallel_rows(0, height, rows_for_pixels(width, 16384), [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const Taps& t = yt[static_cast<size_t>(y)];
            uint8_t* o = out.pixels.data() + static_cast<size_t>(y) * width * 4;
            for (uint32_t x = 0; x < width; ++x) {
                double acc[4] = {0, 0, 0, 0};
                for (uint32_t k = 0; k < t.count; ++k) {
                    const double wgt = yw[t.weight_at + k];
                    const float* p =
                        mid.data() + (static_cast<size_t>(t.first + k) * width + x) * 4;
                    for (int c = 0; c < 4; ++c) acc[c] += wgt * p[c];
                }
                for (int c = 0; c < 4; ++c) o[x * 4 + c] = to_channel(acc[c]);
            }
        }
    });
    return out;
}

// Called twice: first to learn the encoded size, then to write into a buffer of that size. The
// second call sets size to the bytes actually written, and the vector is trimmed to that.
Result<std::vector<uint8_t>> encode_png(const Rgba& picture) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = picture.width;
    img.height = picture.height;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(img, size, 0, picture.pixels.data(), 0, nullptr)) {
        return fail(std::string("encoding PNG: ") + img.message);
    }
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, picture.pixels.data(), 0, nullptr)) {
        return fail(std::string("encoding PNG: ") + img.message);
    }
    out.resize(size);
    return out;
}

// The whole PNG is built in memory before any file write, so an encoding failure leaves the path
// untouched.
Status write_png_file(const std::string& path, const Rgba& picture) {
    std::vector<uint8_t> bytes = VQ_TRY(encode_png(picture));
    return write_file(path,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace velquin::render::image
