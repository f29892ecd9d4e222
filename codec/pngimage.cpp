// The decoded-picture record: construction for the decoders, JPEG pictures,
// sub-pictures turned by a sprite transform, and release.
#include "codec/pngimage.h"


#include <cstring>

#include "codec/jpg.h"
#include "lib/log.h"
#include "lib/pixel.h"
#include "lib/reason.h"
#include "lib/streams.h"

namespace {

// Builds picture records around one counted _rgbimage and cuts sub-pictures out of them. A PNG
// goes from the file's stream to pngimage_create2; a JPEG goes through jpgToRgb into a new pixel
// block, which rgbimage_create and pngimage_create_holding wrap. pngimage_create_rgbimage then
// lends the held picture itself or makes a turned copy of a part. Records are released through the
// destructor registered here for TAG_PNGIMAGE.
void destroy_pngimage(_object* o) { pngimage_free(reinterpret_cast<_pngimage*>(o)); }

}  // namespace

// Takes over the caller's reference to picture even on failure, so the caller must not release it
// after a null.
_pngimage* pngimage_create_holding(_rgbimage* picture, int colourType) {
    pngimage_register_kind();
    auto* p = reinterpret_cast<_pngimage*>(object_create(TAG_PNGIMAGE, sizeof(_pngimage)));
    if (!p) {
        if (picture)
            object_free(&picture->head);
        return nullptr;
    }
    p->colourType = colourType;
    p->picture = picture;
    return p;
}

_pngimage* pngimage_create1(const char* path) {
    _InputStream* in = InputStream_Create_FromFile(path);
    if (!in) {
        KAVRO_LOGE("pngimage: cannot read %s", path ? path : "(null)");
        return nullptr;
    }
    // The decoder works on the stream's own source array, so the stream is closed after decoding,
    // not before.
    _pngimage* p = pngimage_create2(in->source);
    InputStream_Close(in);
    return p;
}

_pngimage* pngimage_create_from_jpg(_bytearr* bytes, Refusal* why) {
    RefusalScope scope(why);
    int w = 0;
    int h = 0;
    _intarr* decoded = jpgToRgb(bytes, &w, &h, why);
    if (!decoded)
        return nullptr;
    int n = w * h;
    auto* pixels = static_cast<int32_t*>(Memory_Malloc(n * 4));
    if (pixels) {
        auto* src = reinterpret_cast<const uint32_t*>(decoded->data);
        auto* dst = reinterpret_cast<uint32_t*>(pixels);
        // Whatever the top byte held, alpha becomes 255: 0x00112233 is stored as 0xFF112233.
        for (int i = 0; i < n; ++i)
            dst[i] = src[i] | 0xFF000000u;
    }
    object_free(&decoded->head);
    if (!pixels)
        return refuse("pngimage", "out of memory"), nullptr;
    _rgbimage* picture = rgbimage_create(pixels, nullptr, w, h);
    // Both calls release what they were given when they fail, so pixels needs no free here.
    _pngimage* made = picture ? pngimage_create_holding(picture, 0) : nullptr;
    if (!made)
        refuse("pngimage", "out of memory");
    return made;
}

_rgbimage* pngimage_create_rgbimage(_pngimage* picture, int x, int y, int w, int h, int transform) {
    if (!picture || !picture->picture || !picture->picture->pixels)
        return nullptr;
    _rgbimage* whole = picture->picture;
    const int pw = whole->width;
    const int ph = whole->height;
    if (x == 0 && y == 0 && transform == 0 && w == pw && h == ph)
        return reinterpret_cast<_rgbimage*>(object_addref(&whole->head));
    // The cut at the right and bottom edges keeps the copy inside the
    // picture; a negative origin or an empty rectangle would read outside it.
    if (x < 0 || y < 0 || w <= 0 || h <= 0) {
        KAVRO_LOGE("pngimage: rectangle %d,%d %dx%d refused", x, y, w, h);
        return nullptr;
    }
    // Comparing with pw - x avoids a sum that could overflow. For pw 100, x 90 and w 20 give width
    // 10; x 120 gives -20, refused below.
    if (w > pw - x)
        w = pw - x;
    if (h > ph - y)
        h = ph - y;
    if (w <= 0 || h <= 0) {
        KAVRO_LOGE("pngimage: rectangle at %d,%d outside %dx%d", x, y, pw, ph);
        return nullptr;
    }
    auto* copy = static_cast<int32_t*>(Memory_Malloc(w * h * 4));
    if (!copy)
        return nullptr;
    for (int row = 0; row < h; ++row)
        std::memcpy(copy + static_cast<size_t>(row) * w, whole->pixels + static_cast<size_t>(y + row) * pw + x,
                    static_cast<size_t>(w) * 4);
    // transit2 may return the same block, another one or null, and may change w and h; copy is
    // freed unless it is itself the result.
    int32_t* turned = transit2(copy, transform, &w, &h);
    if (turned != copy)
        Memory_Free(copy);
    if (!turned)
        return nullptr;
    return rgbimage_create(turned, nullptr, w, h);
}

void pngimage_free(_pngimage* picture) {
    if (!picture)
        return;
    if (picture->work) {
        Memory_Free(picture->work->palette);
        Memory_Free(picture->work->indices);
        Memory_Free(picture->work);
    }
    // This drops one reference; a whole picture lent by pngimage_create_rgbimage keeps its pixels.
    if (picture->picture)
        object_free(&picture->picture->head);
    Memory_Free(picture);
}

void pngimage_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_PNGIMAGE, destroy_pngimage);
        return true;
    }();
    (void)done;
}
