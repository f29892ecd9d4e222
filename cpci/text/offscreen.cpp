// Offscreen graphics and the canvas's shared text graphic.
#include "cpci/text/offscreen.h"

#include "cpci/text/textraster.h"
#include "lib/memory.h"

// Makes and frees offscreen graphics, each joining a borrowed image to a text rasteriser of its
// own, and copies pixels between them. graphic_create_for registers the destructor before it makes
// a record, so a record released as an object ends in graphic_destroy, which deletes the
// rasteriser and leaves the image alone. A handle can also be the screen canvas, so the tag is
// checked before a rasteriser is taken from it. The copy clips with rect_get_inter2 and then works
// directly on the two rasterisers' bitmaps.
_graphic* g_canvasTextGraphic = nullptr;

namespace {

void destroy_graphic(_object* object) { graphic_destroy(reinterpret_cast<_graphic*>(object)); }

inline bool is_offscreen(_graphic* g) { return g && g->head.tag == TAG_GRAPHIC; }

}  // namespace

_graphic* graphic_create_for(void* image, int width, int height, int depth, int flag) {
    // Must come before the first record exists, or that record would have no destructor registered
    // for its tag.
    offscreen_register_kind();
    auto* g = reinterpret_cast<_graphic*>(object_create(TAG_GRAPHIC, sizeof(_graphic)));
    if (!g)
        return nullptr;
    g->depth = static_cast<uint8_t>(depth);
    g->x0 = 0;
    g->y0 = 0;
    // Negative sizes become 0, and the rasteriser below is made with the same corrected size.
    g->width = width > 0 ? width : 0;
    g->height = height > 0 ? height : 0;
    g->image = image;
    g->gc = text_rasteriser_create(g->width, g->height, depth, flag);
    return g;
}

void graphic_destroy(_graphic* g) {
    if (!g)
        return;
    // Frees at once without looking at the reference count, so a direct call needs that no one
    // else still holds the graphic.
    delete g->gc;
    Memory_Free(g);
}

CTextRasteriser* graphic_text_context(_graphic* g) { return is_offscreen(g) ? g->gc : nullptr; }

int graphic_is_screen(_graphic* g) { return g && g->head.tag == TAG_GLGRAPHICS ? 1 : 0; }

int graphic_get_bit_depth() { return 3; }

void graphic_draw_image_from(_graphic* destination, _graphic* source, int x, int y) {
    // Pixels are copied as they are, without conversion, so both sides must have the same depth
    // code.
    if (!is_offscreen(destination) || !is_offscreen(source) || destination->depth != source->depth)
        return;
    CTextRasteriser* to = destination->gc;
    CTextRasteriser* from = source->gc;
    if (!to || !from || !to->GetBitmapDataAddress() || !from->GetBitmapDataAddress())
        return;
    const int toStride = to->GetBufferWidth(), fromStride = from->GetBufferWidth();
    // Neither bitmap is read or written outside what it holds, whatever the
    // records say.
    const int srcW = source->width < fromStride ? source->width : fromStride;
    const int srcH = source->height < from->GetBufferHeight() ? source->height : from->GetBufferHeight();
    const int dstW = destination->width < toStride ? destination->width : toStride;
    const int dstH = destination->height < to->GetBufferHeight() ? destination->height : to->GetBufferHeight();
    int r[4];
    // The source is laid at (x, y) and clipped to the destination. With x = -4, a source 10 wide
    // and a destination 48 wide, columns 0 to 5 are written, from source columns 4 to 9.
    rect_get_inter2(x, y, srcW, srcH, 0, 0, dstW, dstH, r);
    if (r[2] <= 0 || r[3] <= 0)
        return;
    // Both resets come before the locks and before the addresses are fetched again, so the copy
    // does not use an address from the check above.
    to->ResetBitmap();
    from->ResetBitmap();
    if (destination->depth == 3) {
        to->LockBitmap();
        from->LockBitmap();
        uint32_t* dst = to->GetBitmapDataAddress();
        const uint32_t* src = from->GetBitmapDataAddress();
        // row and col are destination positions; taking y and x away gives the source position,
        // which the clipping keeps at 0 or more.
        for (int row = r[1]; row < r[1] + r[3]; ++row)
            for (int col = r[0]; col < r[0] + r[2]; ++col)
                dst[row * toStride + col] = src[(row - y) * fromStride + (col - x)];
        to->UnlockBitmap();
        from->UnlockBitmap();
    } else if (destination->depth == 1) {
        // The bitmap is seen as 16-bit pixels here, and the strides count those pixels, not bytes.
        // Depth codes other than 1 and 3 copy nothing.
        auto* dst = reinterpret_cast<uint16_t*>(to->GetBitmapDataAddress());
        auto* src = reinterpret_cast<const uint16_t*>(from->GetBitmapDataAddress());
        for (int row = r[1]; row < r[1] + r[3]; ++row)
            for (int col = r[0]; col < r[0] + r[2]; ++col)
                dst[row * toStride + col] = src[(row - y) * fromStride + (col - x)];
    }
}

void rect_get_inter2(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2, int* result) {
    if (!result)
        return;
    result[0] = result[1] = result[2] = result[3] = 0;
    const int64_t top = y1 > y2 ? y1 : y2;
    // The far edges are added in 64 bits, since a position plus a size can pass the int range.
    const int64_t b1 = int64_t(y1) + h1, b2 = int64_t(y2) + h2;
    const int64_t bottom = b1 < b2 ? b1 : b2;
    // Edges are half-open, so rectangles that only touch, or have a zero or negative size, leave
    // the four zeros set above. (0, 0, 10, 10) with (6, 8, 10, 10) gives 6, 8, 4, 2.
    if (!(top < bottom))
        return;
    const int64_t left = x1 > x2 ? x1 : x2;
    const int64_t r1 = int64_t(x1) + w1, r2 = int64_t(x2) + w2;
    const int64_t right = r1 < r2 ? r1 : r2;
    if (!(left < right))
        return;
    result[0] = static_cast<int>(left);
    result[1] = static_cast<int>(top);
    result[2] = static_cast<int>(right - left > INT32_MAX ? INT32_MAX : right - left);
    result[3] = static_cast<int>(bottom - top > INT32_MAX ? INT32_MAX : bottom - top);
}

void rect_get_inter1(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2, int* result) {
    rect_get_inter2(x1, y1, w1, h1, x2, y2, w2, h2, result);
}

int32_t* rect_create(int x, int y, int width, int height) {
    auto* r = static_cast<int32_t*>(Memory_Malloc(4 * static_cast<int>(sizeof(int32_t))));
    if (r) {
        r[0] = x;
        r[1] = y;
        r[2] = width;
        r[3] = height;
    }
    return r;
}

void offscreen_register_kind() {
    // A local static is initialised once, even when several threads arrive together, so repeated
    // calls cost almost nothing.
    static const bool done = [] {
        object_set_destructor(TAG_GRAPHIC, destroy_graphic);
        return true;
    }();
    (void)done;
}
