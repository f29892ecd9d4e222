// Software images over a picture in the display form, with their offscreen
// graphic for host-rendered text.
#include "codec/image.h"


#include "cpci/text/offscreen.h"
#include "codec/alpharun.h"
#include "lib/log.h"
#include "lib/streams.h"

namespace {

// Adapts image_free to the signature object_set_destructor takes; the cast relies on head being
// the first member of _image.
void destroy_image(_object* o) { image_free(reinterpret_cast<_image*>(o)); }

constexpr int kMaxSide = 32767;  // the picture keeps 16-bit sizes

}  // namespace

_image* image_create(_intarr* pixels, int width, int height) {
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
        KAVRO_LOGE("image_create: size %d x %d refused", width, height);
        return nullptr;
    }
    // Fits an int thanks to the side limits: 32767 x 32767 is 1073676289.
    const int n = width * height;
    if (pixels && pixels->length < n) {
        KAVRO_LOGE("image_create: %d pixels for %d x %d", pixels->length, width, height);
        return nullptr;
    }
    int32_t* buffer = nullptr;
    _s_bytearr** rows = nullptr;
    if (pixels) {
        buffer = static_cast<int32_t*>(Memory_Malloc(n * 4));
        // At least one entry, so that a height of 0 does not ask for an empty block, whose null
        // result would count as a failure below. Zeroed, because the cleanup may run after only
        // some rows are filled and skips null ones.
        rows = static_cast<_s_bytearr**>(Memory_Calloc(height > 0 ? height : 1, sizeof(_s_bytearr*)));
        _OutputStream* scratch = OutputStream_Create2(1000);
        bool ok = buffer && rows && scratch;
        for (int y = 0; ok && y < height; ++y) {
            int32_t* row = pixels->data + static_cast<size_t>(y) * width;
            // One call does both jobs: it returns the run table of the row and copies its pixels
            // into buffer.
            rows[y] = scan_line_data(3, scratch, nullptr, width, row, nullptr, 1, buffer + static_cast<size_t>(y) * width);
            ok = rows[y] != nullptr;
            OutputStream_Clear_Data(scratch);
        }
        if (scratch)
            OutputStream_Close(scratch);
        if (!ok) {
            Memory_Free(buffer);
            alpha_rows_free(rows, height);
            return nullptr;
        }
    }
    _rgbimage* picture = rgbimage_create(buffer, rows, width, height);
    if (!picture)
        return nullptr;
    image_register_kind();
    auto* image = reinterpret_cast<_image*>(object_create(TAG_IMAGE, sizeof(_image)));
    if (!image) {
        object_free(&picture->head);
        return nullptr;
    }
    // Takes over the reference from rgbimage_create without adding one; image_free gives it back.
    image->picture = picture;
    image->depth = graphic_get_bit_depth();
    return image;
}

int image_get_width(_image* image) {
    return image && image->picture ? static_cast<uint16_t>(image->picture->width) : 0;
}

int image_get_height(_image* image) {
    return image && image->picture ? static_cast<uint16_t>(image->picture->height) : 0;
}

_graphic* image_get_graphic(_image* image, int flag) {
    if (!image)
        return nullptr;
    // Only the call that makes the graphic uses flag; later calls get the same graphic whatever
    // they pass.
    if (!image->graphic)
        image->graphic = graphic_create_for(image, image_get_width(image), image_get_height(image), image->depth,
                                            static_cast<int8_t>(flag));
    // The image keeps its own reference, so the caller must release the one returned here, as
    // image_draw does.
    return image->graphic ? reinterpret_cast<_graphic*>(object_addref(&image->graphic->head)) : nullptr;
}

void image_adjust_draw_position(_image* image, int anchor, int transform, int* x, int* y) {
    int w = image_get_width(image);
    int h = image_get_height(image);
    // The swap has to precede the anchoring. A 30 x 10 image with transform 5 and anchor 33 (1 and
    // 32) counts as 10 x 30, so x drops by 5 and y by 30.
    if (transform >= 4 && transform <= 7) {
        int t = w;
        w = h;
        h = t;
    }
    // Centring wins if both bits of an axis are set; with neither, the coordinate stays as given.
    if (anchor & 1)
        *x -= w >> 1;
    else if (anchor & 8)
        *x -= w;
    if (anchor & 2)
        *y -= h >> 1;
    else if (anchor & 32)
        *y -= h;
}

void image_draw(_image* image, _graphic* graphic, int x, int y, int anchor, int transform) {
    if (!image || !graphic)
        return;
    // Moves the local copies of x and y, not the caller's values.
    image_adjust_draw_position(image, anchor, transform, &x, &y);
    _graphic* source = image_get_graphic(image, 0);
    graphic_draw_image_from(graphic, source, x, y);
    if (source)
        object_free(&source->head);
}

void image_free(_image* image) {
    if (!image)
        return;
    if (image->picture)
        object_free(&image->picture->head);
    if (image->graphic) {
        // A graphic someone else still holds must not point at a freed image.
        image->graphic->image = nullptr;
        object_free(&image->graphic->head);
    }
    Memory_Free(image);
}

void image_register_kind() {
    // The static's initialiser runs once, so repeated calls register nothing again.
    static const bool done = [] {
        object_set_destructor(TAG_IMAGE, destroy_image);
        return true;
    }();
    (void)done;
}
