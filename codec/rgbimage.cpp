// The decoded-picture record shared by the PNG, JPEG and palette-image
// decoders.
#include "codec/rgbimage.h"

#include "codec/alpharun.h"

namespace {

// Owns a picture's pixel block and alpha row tables from creation to release. rgbimage_create
// takes over both buffers, and rgbimage_free releases them through the destructor registered for
// TAG_RGBIMAGE.
void destroy_rgbimage(_object* o) { rgbimage_free(reinterpret_cast<_rgbimage*>(o)); }

}  // namespace

_rgbimage* rgbimage_create(int32_t* pixels, _s_bytearr** alphaRows, int width, int height) {
    rgbimage_register_kind();
    auto* p = reinterpret_cast<_rgbimage*>(object_create(TAG_RGBIMAGE, sizeof(_rgbimage)));
    if (!p) {
        Memory_Free(pixels);
        // A negative height counts as 0 rows, as in rgbimage_free.
        alpha_rows_free(alphaRows, height > 0 ? height : 0);
        return nullptr;
    }
    p->width = static_cast<int16_t>(width);
    p->height = static_cast<int16_t>(height);
    p->pixels = pixels;
    p->alphaRows = alphaRows;
    return p;
}

void rgbimage_free(_rgbimage* picture) {
    if (!picture)
        return;
    Memory_Free(picture->pixels);
    // The stored height is the row count, so it must still match alphaRows here.
    alpha_rows_free(picture->alphaRows, picture->height > 0 ? picture->height : 0);
    Memory_Free(picture);
}

void rgbimage_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_RGBIMAGE, destroy_rgbimage);
        return true;
    }();
    (void)done;
}
