/*
 * Checks an image by decoding it fully with libpng or libjpeg, chosen by its leading signature
 * bytes, and dropping each row as it is read. Both libraries report errors by a long jump.
 * check_image owns a Failure, the error callbacks copy the message into it and jump back to the
 * setjmp in decode_png or decode_jpeg, and those destroy the decoder and return false. The decoded
 * size is compared with the limit once the header is known, before the row buffer is allocated.
 */
#include "image_check.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace velquin::backgrounds {

namespace {

// The decoders report failures by a long jump out of their own frames, so the
// functions that set the jump point hold only plain data.
struct Failure {
    // Large enough for any libjpeg message and at least 256 bytes; set_message truncates anything
    // longer.
    char message[JMSG_LENGTH_MAX > 256 ? JMSG_LENGTH_MAX : 256];
};

void set_message(Failure* f, const char* text) { std::snprintf(f->message, sizeof f->message, "%s", text); }

// ------------------------------------------------------------------- PNG

struct PngInput {
    // A read cursor over the in-memory file, given to libpng through png_set_read_fn; pos never
    // passes size.
    const unsigned char* data;
    size_t size;
    size_t pos;
};

void png_on_error(png_structp png, png_const_charp message) {
    set_message(static_cast<Failure*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}

// Warnings are ignored; only errors fail the check.
void png_on_warning(png_structp, png_const_charp) {}

void png_read_input(png_structp png, png_bytep out, size_t n) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    // A request past the end raises png_error, which jumps through png_on_error.
    if (in->size - in->pos < n) png_error(png, "unexpected end of file");
    std::memcpy(out, in->data + in->pos, n);
    in->pos += n;
}

bool decode_png(const unsigned char* data, size_t size, uint64_t limit, Failure* failure) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, png_on_error, png_on_warning);
    if (!png) {
        set_message(failure, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // volatile, so the value assigned after setjmp is still seen after the long jump and the row
    // is freed.
    png_bytep volatile row = nullptr;
    PngInput input{data, size, 0};
    if (setjmp(png_jmpbuf(png))) {
        if (row) png_free(png, row);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Raised after setjmp, so the cleanup branch still destroys the read struct.
    if (!info) png_error(png, "out of memory");
    png_set_read_fn(png, &input, png_read_input);
    // Lifts libpng's width and height caps; the byte limit below is what bounds the size.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    png_set_expand(png);
    // An interlaced image is read once per pass, every row each time.
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const uint32_t height = png_get_image_height(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    // Done in 64 bits: a 1920x1080 RGB image needs 5760 × 1080 = 6,220,800 bytes, well under the
    // default 512 MiB.
    if (static_cast<uint64_t>(row_bytes) * height > limit) png_error(png, "memory limit exceeded");
    row = static_cast<png_bytep>(png_malloc(png, row_bytes));
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < height; ++y) png_read_row(png, row, nullptr);
    }
    png_read_end(png, nullptr);
    png_free(png, row);
    row = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ------------------------------------------------------------------ JPEG

struct JpegErrors {
    // mgr comes first, so the pointer libjpeg keeps in cinfo->err can be cast back to the whole
    // struct.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    Failure* failure;
};

void jpeg_on_error(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    set_message(errors->failure, text);
    std::longjmp(errors->jump, 1);
}

// A file cut short is damaged, not a picture with a grey lower part; other
// warnings (stray bytes between markers, common in camera files) pass.
void jpeg_on_message(j_common_ptr cinfo, int level) {
    if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_on_error(cinfo);
}

bool decode_jpeg(const unsigned char* data, size_t size, uint64_t limit, Failure* failure) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_on_error;
    errors.mgr.emit_message = jpeg_on_message;
    errors.failure = failure;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = static_cast<long>(limit);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Checked before jpeg_start_decompress allocates anything; the failure is set directly and no
    // jump is taken.
    if (static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height * static_cast<uint64_t>(cinfo.num_components) >
        limit) {
        set_message(failure, "memory limit exceeded");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    const JDIMENSION stride = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components);
    // Allocated from the image pool, so jpeg_destroy_decompress releases it.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, stride, 1);
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

// PNG is tried first with its eight-byte signature, then the three-byte JPEG one; anything shorter
// or different fails without decoding.
Status check_image(std::string_view bytes, uint64_t max_decoded) {
    static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr unsigned char kJpeg[3] = {0xFF, 0xD8, 0xFF};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    Failure failure{};
    bool ok;
    if (bytes.size() >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0) {
        ok = decode_png(data, bytes.size(), max_decoded, &failure);
    } else if (bytes.size() >= sizeof kJpeg && std::memcmp(data, kJpeg, sizeof kJpeg) == 0) {
        ok = decode_jpeg(data, bytes.size(), max_decoded, &failure);
    } else {
        return fail("the image format could not be determined");
    }
    if (!ok) return fail(failure.message);
    return {};
}

}  // namespace velquin::backgrounds
