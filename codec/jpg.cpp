// JPEG decoding through libjpeg from memory. libjpeg reports fatal errors by
// calling an exit routine; ours jumps back into jpgToRgb, which releases what
// it holds and answers null, so damaged data never ends the process. Nothing
// with a destructor lives across the jump.
#include "codec/jpg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "lib/log.h"
#include "lib/reason.h"

namespace {

struct JpegErrors {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void log_jpeg(j_common_ptr cinfo, const char* what) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    KAVRO_LOGE("jpgToRgb: %s: %s", what, text);
}

[[noreturn]] void on_error_exit(j_common_ptr cinfo) {
    log_jpeg(cinfo, "cannot decode");
    refuse_quietly("cannot decode");
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// Warnings that mean picture data is missing or damaged: libjpeg would fill
// what it lost with grey or garbage and carry on, which would hand out a
// partial picture as a decoded one. Other warnings (stray bytes before a
// marker, odd header versions) leave the picture whole and are only logged.
bool damaged_data(int code) {
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

void on_emit_message(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return;  // trace messages
    if (damaged_data(cinfo->err->msg_code)) {
        log_jpeg(cinfo, "damaged data");
        refuse_quietly("damaged data");
        std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
    }
    log_jpeg(cinfo, "warning");
}

void on_output_message(j_common_ptr cinfo) { log_jpeg(cinfo, "message"); }

void log_refusal(const char* why) { refuse("jpgToRgb", why); }

}  // namespace

void jpg_map_px08(int32_t* target, const unsigned char* grey, int count) {
    auto* t = reinterpret_cast<uint32_t*>(target);
    for (int i = 0; i < count; ++i)
        t[i] = grey[i] * 0x010101u | 0xFF000000u;
}

void jpg_map_px24(int32_t* target, const unsigned char* rgb, int count) {
    auto* t = reinterpret_cast<uint32_t*>(target);
    for (int i = 0; i < count; ++i, rgb += 3)
        t[i] = rgb[0] | rgb[1] << 8 | static_cast<uint32_t>(rgb[2]) << 16 | 0xFF000000u;
}

namespace {

_intarr* decode(_bytearr* bytes, int* width, int* height) {
    if (!bytes || bytes->length <= 0) {
        log_refusal("no data");
        return nullptr;
    }
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = on_error_exit;
    errors.mgr.emit_message = on_emit_message;
    errors.mgr.output_message = on_output_message;

    // Written after setjmp and read after a jump: volatile, so that the
    // cleanup sees their last values.
    _intarr* volatile pixels = nullptr;
    unsigned char* volatile row = nullptr;
    if (setjmp(errors.jump)) {
        Memory_Free(row);
        if (pixels)
            object_free(&pixels->head);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes->data),
                 static_cast<unsigned long>(bytes->length));
    jpeg_read_header(&cinfo, TRUE);

    // Sizes are checked before libjpeg allocates its own buffers for them.
    const int64_t w = cinfo.image_width;
    const int64_t h = cinfo.image_height;
    const char* refusal = nullptr;
    if (w > kPictureMaxSide || h > kPictureMaxSide || w * h > kJpegMaxPixels)
        refusal = "picture too large";
    else if (!jpeg_start_decompress(&cinfo))
        refusal = "decompression cannot start";
    else if (cinfo.output_components != 1 && cinfo.output_components != 3)
        refusal = "output is neither grey nor RGB";
    if (refusal) {
        KAVRO_LOGE("jpgToRgb: %s (%lld x %lld, %d components)", refusal,
                   static_cast<long long>(w), static_cast<long long>(h), cinfo.output_components);
        refuse_quietly(refusal);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }

    const int ow = static_cast<int>(cinfo.output_width);
    const int oh = static_cast<int>(cinfo.output_height);
    const int components = cinfo.output_components;
    pixels = intarr_create(ow * oh);
    row = static_cast<unsigned char*>(Memory_Malloc(components * ow));
    if (!pixels || !row) {
        log_refusal("out of memory");
        std::longjmp(errors.jump, 1);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
            log_refusal("scanline not read");
            std::longjmp(errors.jump, 1);
        }
        int32_t* target = pixels->data + static_cast<size_t>(y) * static_cast<size_t>(ow);
        if (components == 1)
            jpg_map_px08(target, row, ow);
        else
            jpg_map_px24(target, row, ow);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    Memory_Free(row);
    if (width)
        *width = ow;
    if (height)
        *height = oh;
    return pixels;
}

}  // namespace

_intarr* jpgToRgb(_bytearr* bytes, int* width, int* height, Refusal* why) {
    // Outside decode, which jumps: the scope lives in no frame a jump leaves.
    RefusalScope scope(why);
    return decode(bytes, width, height);
}
