// JPEG fixtures written and read by libjpeg from memory.
#include "tools/jpegfixture.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace fixtures {

namespace {

// Encodes raw samples to JPEG in memory, decodes JPEG back through libjpeg, and makes sample
// pictures to encode. libjpeg's fatal error hook must not return, so each call sets its own jump
// point; the hook leaps there, the codec object is destroyed, and an empty or false result goes
// back. The error manager must stay the first member here, because the hooks cast libjpeg's
// pointer to it back to this struct to find the jump buffer.
struct Errors {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->jump, 1); }

// Level -1 is a damaged-data warning, after which libjpeg would carry on with filled-in samples.
// The decoder treats it as failure; trace levels from 0 up are ignored.
void on_emit(j_common_ptr cinfo, int level) {
    if (level < 0)
        std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->jump, 1);
}

// Replaces the default, which prints to stderr.
void quiet(j_common_ptr) {}

}  // namespace

Bytes jpeg_encode(int width, int height, int components, const Bytes& samples, int quality, bool progressive) {
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    Errors err;
    // jpeg_std_error fills in every hook, so the overrides must follow it, and both must precede
    // the create call, which can itself fail.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = on_error;
    err.mgr.output_message = quiet;
    // libjpeg writes both through their addresses, so they survive a jump.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates the buffer with malloc, hence the free here; buffer and size are final
    // once jpeg_finish_compress returns.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on in_color_space and reset quality and scan settings, so this order
    // matters.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data()) +
                       static_cast<size_t>(cinfo.next_scanline) * static_cast<size_t>(width) * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

bool jpeg_decode_reference(const Bytes& jpeg, Bytes* samples, int* width, int* height, int* components) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    Errors err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = on_error;
    err.mgr.emit_message = on_emit;
    err.mgr.output_message = quiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output sizes are valid after jpeg_start_decompress, not before.
    const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    samples->assign(stride * cinfo.output_height, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = samples->data() + static_cast<size_t>(cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    *width = static_cast<int>(cinfo.output_width);
    *height = static_cast<int>(cinfo.output_height);
    *components = cinfo.output_components;
    // Reads on to the end marker, so damage after the last row still gives false, though samples
    // and the sizes are already set by then.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

Bytes sample_jpeg_samples(int width, int height, int components, uint32_t seed) {
    Bytes out(static_cast<size_t>(width) * height * components);
    uint32_t s = seed * 747796405u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                s = s * 1103515245u + 12345u;
                // The generator's top four bits, its most random ones, add 0 to 15 to a ramp: x
                // 10, y 5, c 1 gives 75 to 90. Sums past 255 wrap.
                out[(static_cast<size_t>(y) * width + x) * components + c] =
                    static_cast<uint8_t>(x * 2 + y + c * 50 + (s >> 28));
            }
    return out;
}

}  // namespace fixtures
