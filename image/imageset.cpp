// Image sets: creation from picture and palette-image bytes, binding into a
// texture pool, sizes, palette colour operations, anchored drawing and
// destruction.
//
// Sections: helpers; creation; binding; sizes; colour operations; drawing;
// lifetime.
#include "image/imageset.h"


#include <atomic>
#include <cstring>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/gl/GLTextures.h"
#include "render/graphic/graphic.h"
#include "image/GraphicUtils.h"
#include "codec/pngimage.h"
#include "codec/rgbimage.h"
#include "codec/rukimage.h"
#include "lib/cursor.h"
#include "lib/file.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/pixel.h"
#include "lib/reason.h"
#include "lib/string.h"
#include "render/GLGraphics.h"
#include "image/services.h"


namespace {

// Adapts imageset_free to the destructor signature that imageset_register_kind hands to the object
// system. The record itself is freed there too, not just its fields.
void destroy_imageset(_object* o) { imageset_free(reinterpret_cast<_imageset*>(o)); }

// Texture names carry a number no other live set carries: a counter that
// only grows (it would take 2^32 sets made in one run to come round).
std::atomic<uint32_t> g_nextSetNumber{1};

// Drops one reference through the leading _object of a counted record. Taking void* lets strings,
// arrays, images and sets pass without a cast at the call.
void release(void* o) { object_free(static_cast<_object*>(o)); }

// Registering the kind first ensures that the destructor is known before a set exists that could
// be released. The caller owns the returned reference.
_imageset* new_set() {
    imageset_register_kind();
    return reinterpret_cast<_imageset*>(object_create(TAG_IMAGESET, sizeof(_imageset)));
}

// The length test comes first so that a short array is not read past its end. The first byte is
// above 0x7F and the array holds signed bytes, hence the cast on that comparison.
bool is_png(const _bytearr* b) {
    return b->length >= 4 && static_cast<uint8_t>(b->data[0]) == 0x89 && b->data[1] == 0x50 && b->data[2] == 0x4E &&
           b->data[3] == 0x47;
}

// Tests the three leading bytes of a JPEG stream. They are all above 0x7F, so each must be
// compared as unsigned.
bool is_jpeg(const _bytearr* b) {
    return b->length >= 3 && static_cast<uint8_t>(b->data[0]) == 0xFF && static_cast<uint8_t>(b->data[1]) == 0xD8 &&
           static_cast<uint8_t>(b->data[2]) == 0xFF;
}

// The decoded picture of PNG or JPEG bytes (a new reference), or null.
_pngimage* decode_picture(_bytearr* bytes) {
    if (is_png(bytes))
        return pngimage_create2(bytes);
    if (is_jpeg(bytes))
        return pngimage_create_from_jpg(bytes);
    return nullptr;
}

// The size is read as unsigned 16 bits, so a width of 40000 does not turn negative. A missing or
// undecoded picture counts as 0 wide, which makes the frame checks in imageset_init_merg_ruk fail.
int picture_width(_pngimage* p) { return p && p->picture ? static_cast<uint16_t>(p->picture->width) : 0; }
int picture_height(_pngimage* p) { return p && p->picture ? static_cast<uint16_t>(p->picture->height) : 0; }

// Replaces the set's sources by one element list of source (a new reference
// taken here) or by the given list.
void set_sources(_imageset* set, _objectarr* sources) {
    // The new reference is taken before the old one is dropped, so passing the list the set
    // already holds cannot free it in between.
    if (sources)
        object_addref(&sources->head);
    release(set->sources);
    set->sources = sources;
}

// Makes the set a picture set over the given sources and frame rectangles
// (both taken over: the caller's reference to the sources is released).
int adopt_picture_frames(_imageset* set, _objectarr* sources, _s_shortarr* rects, int count) {
    set->kind = IMAGESET_PICTURE;
    set_sources(set, sources);
    // set_sources took a reference of its own, so the one handed over by the caller is given back
    // here and the set ends up with exactly one.
    release(sources);
    s_shortarr_free(set->frameRects);
    set->frameRects = rects;
    set->frameCount = count;
    return 1;
}

// A frame takes four shorts: x with the picture number in its top two bits, y, width and height.
// Without rectangles the count is 0.
int rect_count(const _imageset* set) { return set->frameRects ? set->frameRects->length / 4 : 0; }

// The rectangle of frame (modulo the rectangles) of a picture set; null when
// it has none.
const int16_t* rect_of(const _imageset* set, int frame) {
    const int n = rect_count(set);
    if (n <= 0 || frame < 0)
        return nullptr;
    // Binding with a repeat makes frameCount larger than the number of rectangles, so frames wrap
    // round. With 3 rectangles, frame 4 uses rectangle 1, which starts at data[4].
    return &set->frameRects->data[(frame % n) * 4];
}

// Gives the palette image that a palette set still holds, as a borrowed pointer.
// imageset_bindTexture drops the sources once it succeeds, so from then on this returns null and
// the operations built on it do nothing.
_rukimage* palette_source(_imageset* set) {
    if (!set || set->kind != IMAGESET_PALETTE || !set->sources || set->sources->length < 1)
        return nullptr;
    _object* o = set->sources->data[0];
    return object_has_tag(o, TAG_RUKIMAGE) ? reinterpret_cast<_rukimage*>(o) : nullptr;
}

// Tests against frameCount, which includes the repeats and palettes, and also covers a null set.
bool in_range(const _imageset* set, int frame) { return set && frame >= 0 && frame < set->frameCount; }

}  // namespace

// ---------------------------------------------------------------- creation

int init_simple_imageset(_imageset* set, _pngimage* picture, int frameWidth, int frameHeight, int rows, int columns) {
    // The product is formed in 64 bits so that large arguments cannot overflow before the test.
    // The limit keeps count * 4, the length of the rectangle array, within an int.
    if (!set || !picture || rows < 1 || columns < 1 || frameWidth < 0 || frameHeight < 0 ||
        static_cast<int64_t>(rows) * columns > 0x7FFFFFF) {
        KAVRO_LOGE("imageset: a grid of %d x %d frames is refused", rows, columns);
        return 0;
    }
    const int count = rows * columns;
    _s_shortarr* rects = s_shortarr_create(count * 4);
    _objectarr* sources = objectarr_create(1);
    if (!rects || !sources) {
        s_shortarr_free(rects);
        release(sources);
        return 0;
    }
    objectarr_set(sources, 0, &picture->head);
    for (int i = 0; i < count; ++i) {
        int16_t* r = &rects->data[i * 4];
        // Frames run left to right, then down. With 3 columns of 32 x 48 frames, frame 4 is column
        // 1 of row 1 and starts at (32, 48).
        r[0] = static_cast<int16_t>((i % columns) * frameWidth);
        r[1] = static_cast<int16_t>((i / columns) * frameHeight);
        r[2] = static_cast<int16_t>(frameWidth);
        r[3] = static_cast<int16_t>(frameHeight);
    }
    return adopt_picture_frames(set, sources, rects, count);
}

int imageset_init_merg_ruk(_imageset* set, _rukimage* image) {
    if (!set || !image)
        return 0;
    int words = 0;
    // The frame info is borrowed from the image and is not released here, while the picture list
    // is a new reference that each failure path must give back.
    const int32_t* info = rukimage_get_merge_frame_info(image, &words);
    _objectarr* pictures = rukimage_get_merge_image(image);
    // Two words describe one frame, so 10 words make 5 frames.
    const int frames = info ? words / 2 : 0;
    _s_shortarr* rects = s_shortarr_create(frames * 4);
    if (!pictures || !rects) {
        release(pictures);
        s_shortarr_free(rects);
        KAVRO_LOGE("imageset: merge image without pictures or frames");
        return 0;
    }
    for (int i = 0; i < frames; ++i) {
        const uint32_t a = static_cast<uint32_t>(info[2 * i]);
        const uint32_t b = static_cast<uint32_t>(info[2 * i + 1]);
        // The first word holds the picture number in its top 2 bits, x in the next 14 and y in the
        // low 16; the second holds width and height. For example 0x40200010 is picture 1, x 32, y
        // 16, and 0x00400030 is 64 x 48.
        const int x = static_cast<int>((a >> 16) & 0x3FFF), which = static_cast<int>(a >> 30);
        // y is read as signed, so a value above 32767 comes out negative and the check below
        // refuses it.
        const int y = static_cast<int16_t>(a & 0xFFFF);
        const int w = static_cast<int16_t>(b >> 16), h = static_cast<int16_t>(b & 0xFFFF);
        // Two bits can name picture 3 even when the list is shorter, so the number is checked
        // against the list, and a missing picture is refused below.
        _object* o = which < pictures->length ? pictures->data[which] : nullptr;
        _pngimage* p = object_has_tag(o, TAG_PNGIMAGE) ? reinterpret_cast<_pngimage*>(o) : nullptr;
        // Every frame must be cut whole from a picture the image holds: a
        // frame that reached past its picture would become a smaller bitmap
        // drawn stretched, or none at all.
        if (!p || y < 0 || w <= 0 || h <= 0 || x + w > picture_width(p) || y + h > picture_height(p)) {
            KAVRO_LOGE("imageset: merge frame %d (%d, %d, %d x %d of picture %d) lies outside its picture", i,
                       x, y, w, h, which);
            release(pictures);
            s_shortarr_free(rects);
            return 0;
        }
        int16_t* r = &rects->data[i * 4];
        // The upper half is stored unsplit, picture number included, because picture_bitmaps and
        // convert_frame take the number from the top two bits of this short.
        r[0] = static_cast<int16_t>(a >> 16);
        r[1] = static_cast<int16_t>(y);
        r[2] = static_cast<int16_t>(w);
        r[3] = static_cast<int16_t>(h);
    }
    // Both the picture list and the rectangles now belong to the set, so neither is released after
    // this call.
    return adopt_picture_frames(set, pictures, rects, frames);
}

// Chooses the format by the leading bytes. PNG and JPEG become a picture set with a single frame
// covering the whole picture, and anything else is offered to rukimage_create3. The input bytes
// stay the caller's, and the result is a new reference or null.
_imageset* imageset_create3(_bytearr* bytes) {
    if (!bytes)
        return nullptr;
    if (is_png(bytes) || is_jpeg(bytes)) {
        _pngimage* picture = decode_picture(bytes);
        // Bytes that carry a picture signature but do not decode end here; they are not tried as a
        // palette image.
        if (!picture)
            return nullptr;
        _imageset* set = new_set();
        // One row and one column give a single rectangle as large as the picture.
        const bool ok = set && init_simple_imageset(set, picture, picture_width(picture), picture_height(picture), 1, 1);
        release(picture);
        if (!ok) {
            release(set);
            return nullptr;
        }
        return set;
    }
    _rukimage* image = rukimage_create3(bytes);
    if (!image)
        return nullptr;
    _imageset* set = imageset_create_from_ruk(image);
    // The local reference goes whether or not a set was made; a palette set keeps the image alive
    // through its sources list.
    release(image);
    return set;
}

// A merge image becomes a picture set cut from its pictures. Any other image is kept undecoded as
// the single source of a palette set, so its colours can still be changed before
// imageset_bindTexture turns it into pixels.
_imageset* imageset_create_from_ruk(_rukimage* image) {
    if (!image)
        return nullptr;
    _imageset* set = new_set();
    bool ok = set != nullptr;
    if (ok && rukimage_is_merge_image(image)) {
        ok = imageset_init_merg_ruk(set, image) != 0;
    } else if (ok) {
        _objectarr* sources = objectarr_create(1);
        ok = sources != nullptr;
        if (ok) {
            objectarr_set(sources, 0, &image->head);
            set->kind = IMAGESET_PALETTE;
            set_sources(set, sources);
            // This length counts the frames once for each palette, as palette_frame_bitmaps shows
            // when it splits an index into palette and frame.
            set->frameCount = rukimage_get_frame_length(image);
        }
        // set_sources holds its own reference on success, so the local one is dropped on both
        // paths.
        release(sources);
    }
    if (!ok) {
        release(set);
        return nullptr;
    }
    return set;
}

// Looks the resource up through the image service and builds the set from its bytes. An unknown
// resource gives null without a log line here.
_imageset* imageset_create2(_wstring* resourceName) {
    if (!resourceName)
        return nullptr;
    _bytearr* bytes = KAVRO_SERVICE(image, findResource, nullptr, resourceName);
    if (!bytes)
        return nullptr;
    _imageset* set = imageset_create3(bytes);
    release(bytes);
    return set;
}

// Cuts a PNG or JPEG into a grid of equal frames; other formats give null, since decode_picture
// does not read them. The caller keeps the bytes.
_imageset* imageset_create8(_bytearr* bytes, int rows, int columns) {
    if (!bytes)
        return nullptr;
    // Checked before the sizes are worked out, because the picture's width and height are divided
    // by these numbers.
    if (rows < 1 || columns < 1) {
        KAVRO_LOGE("imageset: %d rows and %d columns are refused", rows, columns);
        return nullptr;
    }
    _pngimage* picture = decode_picture(bytes);
    if (!picture)
        return nullptr;
    _imageset* set = new_set();
    // The division drops the remainder: a picture 100 pixels wide in 3 columns gives frames 33
    // wide, and the last pixel column belongs to no frame.
    const bool ok = set && init_simple_imageset(set, picture, picture_width(picture) / columns,
                                                picture_height(picture) / rows, rows, columns);
    release(picture);
    if (!ok) {
        release(set);
        return nullptr;
    }
    return set;
}

// ---------------------------------------------------------------- binding

namespace {

// An empty bitmap for a w x h picture, bordered when asked; the picture's
// rows go to first_row, a bitmap width apart. Null when out of memory.
CGLBitmapData* new_bitmap(int w, int h, bool border) {
    return border ? CGLBitmapData::createBordered(w, h) : CGLBitmapData::createUncleared(w, h);
}

// Gives the address of the picture's first pixel, which lies inside the frame of border texels
// when there is one. Later rows follow at bitmap->width, not at the picture's width.
int32_t* first_row(CGLBitmapData* bitmap, bool border) { return border ? bitmap->innerRow(0) : bitmap->pixels->data; }

// Completes a bitmap from new_bitmap whose picture has been written: a grey
// copy into *twin when twin is given, then the borders. False (the bitmap
// deleted) when out of memory.
bool finish_bitmaps(CGLBitmapData* bitmap, int w, int h, bool border, CGLBitmapData** twin) {
    if (twin) {
        CGLBitmapData* grey = new_bitmap(w, h, border);
        if (!grey) {
            // The finished colour bitmap is deleted as well, so a caller that gets false has
            // nothing to free.
            delete bitmap;
            return false;
        }
        // gray weighs 0xAARRGGBB channels while pixels are in memory order
        // (red low): swap red and blue first. Its result has three equal
        // colour bytes, which read the same in either order.
        const int stride = bitmap->width;
        const int32_t* from = first_row(bitmap, border);
        int32_t* to = first_row(grey, border);
        for (int r = 0; r < h; ++r, from += stride, to += stride) {
            for (int i = 0; i < w; ++i) {
                const uint32_t p = static_cast<uint32_t>(from[i]);
                // For example the pixel 0xFF102030, whose red is the low byte 0x30, becomes
                // 0xFF302010. Alpha and green stay where they are.
                const uint32_t argb = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
                to[i] = gray(static_cast<int>(argb));
            }
        }
        if (border)
            grey->closeBorder();
        *twin = grey;
    }
    if (border)
        bitmap->closeBorder();
    return true;
}

// One bitmap of pixels (copied), bordered when asked; a grey copy into
// *twin when twin is given. False when out of memory.
bool make_bitmaps(const int32_t* pixels, int w, int h, bool border, CGLBitmapData** bitmap, CGLBitmapData** twin) {
    CGLBitmapData* made = new_bitmap(w, h, border);
    if (!made)
        return false;
    // Copying goes row by row because a bordered bitmap is wider than the picture, so the two rows
    // do not advance by the same amount.
    int32_t* to = first_row(made, border);
    for (int r = 0; r < h; ++r, to += made->width)
        std::memcpy(to, pixels + static_cast<int64_t>(r) * w, static_cast<size_t>(w) * sizeof(int32_t));
    // On failure finish_bitmaps has already deleted the bitmap; deleting it here too would free it
    // twice.
    if (!finish_bitmaps(made, w, h, border, twin))
        return false;
    *bitmap = made;
    return true;
}

// The bordered bitmap of palette frame k of the frame length, decoded
// straight into place, and its grey copy when twin is given. False when the
// frame has no pixels or memory is short.
bool palette_frame_bitmaps(_rukimage* image, int k, CGLBitmapData** bitmap, CGLBitmapData** twin) {
    const int frames = rukimage_get_frame_count(image);
    // The frame count is tested first because k is divided by it below.
    if (frames <= 0 || k < 0 || k >= rukimage_get_frame_length(image))
        return false;
    // An index runs through the frames of one palette before going on to the next. With 10 frames,
    // k = 23 is frame 3 in palette 2.
    const int f = k % frames;
    const int w = rukimage_get_width(image, f), h = rukimage_get_height(image, f);
    // A frame without a positive size gets no bitmap and so fails like a lack of memory.
    CGLBitmapData* made = w > 0 && h > 0 ? new_bitmap(w, h, true) : nullptr;
    if (!made)
        return false;
    // The bitmap's width is passed as the row step, so the decoder skips the border texels between
    // rows and no intermediate copy is needed.
    if (!rukimage_make_into(image, k / frames, f, made->innerRow(0), made->width)) {
        delete made;
        return false;
    }
    if (!finish_bitmaps(made, w, h, true, twin))
        return false;
    *bitmap = made;
    return true;
}

// Deletes the bitmaps but not the array that holds their pointers, which stays with bind_frames.
// The array may be null, as it is when no grey twin was asked for.
void delete_bitmaps(CGLBitmapData** bitmaps, int n) {
    if (!bitmaps)
        return;
    for (int i = 0; i < n; ++i)
        delete bitmaps[i];
}

// Registers n bitmaps as one entry and builds a wrapper whose areas repeat
// `repeat` times, inset by one texel when borders were added. Null with the
// bitmaps deleted when the pool refuses them.
CGLTextureWrapper* register_frames(_wstring* pool, _wstring* name, CGLBitmapData** bitmaps, int n, bool inset,
                                   int repeat) {
    // Receives one rectangle per bitmap from the pool: x, y, width and height within the texture
    // page.
    _objectarr* areas = objectarr_create(n);
    CGLTexture* page = areas ? CGLTextureManager::registerDynamicImage(pool, name, bitmaps, areas) : nullptr;
    if (!page) {
        // Deleting the bitmaps here means that the caller frees just its pointer array, whatever
        // the outcome.
        delete_bitmaps(bitmaps, n);
        release(areas);
        return nullptr;
    }
    auto* wrapper = new CGLTextureWrapper(page, n * repeat);
    const int d = inset ? 1 : 0;
    // The same rectangles are defined again for each repeat, so no texels are duplicated. With 4
    // bitmaps and a repeat of 3 there are 12 areas, and area 9 shows bitmap 1.
    for (int r = 0; r < repeat; ++r) {
        for (int i = 0; i < n; ++i) {
            const _intarr* a = reinterpret_cast<const _intarr*>(areas->data[i]);
            // The rectangle from the pool includes the border. For example (10, 20, 34, 34)
            // becomes (11, 21, 32, 32), which leaves one texel outside on each side.
            wrapper->defineArea(a->data[0] + d, a->data[1] + d, a->data[2] - 2 * d, a->data[3] - 2 * d);
        }
    }
    release(areas);
    return wrapper;
}

// The bitmaps of every frame (and of the grey twin when twins is given);
// false (nothing left allocated) when a frame cannot be converted.
bool picture_bitmaps(_imageset* set, bool border, CGLBitmapData** bitmaps, CGLBitmapData** twins) {
    const int n = rect_count(set);
    for (int i = 0; i < n; ++i) {
        const int16_t* r = &set->frameRects->data[i * 4];
        // The short is made unsigned before the shift so that its sign bit is not copied down. The
        // two bits choose the source picture, and the remaining 14 are x.
        const int which = (static_cast<uint16_t>(r[0]) >> 14) & 3;
        _object* o = set->sources && which < set->sources->length ? set->sources->data[which] : nullptr;
        _pngimage* p = object_has_tag(o, TAG_PNGIMAGE) ? reinterpret_cast<_pngimage*>(o) : nullptr;
        _rgbimage* cut = pngimage_create_rgbimage(p, r[0] & 0x3FFF, r[1], r[2], r[3], 0);
        // make_bitmaps copies the pixels, so the cut picture can be released right after, whether
        // or not this succeeded.
        bool ok = cut && cut->pixels && cut->width > 0 && cut->height > 0 &&
                  make_bitmaps(cut->pixels, cut->width, cut->height, border, &bitmaps[i], twins ? &twins[i] : nullptr);
        release(cut);
        if (!ok) {
            KAVRO_LOGE("imageset: frame %d (%d, %d, %d x %d) has no pixels", i, r[0] & 0x3FFF, r[1], r[2], r[3]);
            // Entries 0 to i - 1 are complete. Frame i left nothing behind, because make_bitmaps
            // cleans up after its own failure.
            delete_bitmaps(bitmaps, i);
            delete_bitmaps(twins, twins ? i : 0);
            return false;
        }
    }
    return true;
}

// Decodes the n palette frames in order, with borders regardless of what the caller of the binding
// asked for. A failing frame undoes the earlier ones, as in picture_bitmaps.
bool palette_bitmaps(_rukimage* image, int n, CGLBitmapData** bitmaps, CGLBitmapData** twins) {
    for (int i = 0; i < n; ++i) {
        if (!palette_frame_bitmaps(image, i, &bitmaps[i], twins ? &twins[i] : nullptr)) {
            KAVRO_LOGE("imageset: palette frame %d has no pixels", i);
            delete_bitmaps(bitmaps, i);
            delete_bitmaps(twins, twins ? i : 0);
            return false;
        }
    }
    return true;
}

// Registers a texture whose data goes to the pool in its compressed form, with the frame
// rectangles taken from the image. There is no border, inset, repeat or grey twin. The tests run
// before the registration, so a refusal leaves nothing in the pool.
bool bind_compressed(_imageset* set, _rukimage* image) {
    const int m = set->frameCount;
    const _s_intarr* ax = image->areaX;
    const _s_intarr* ay = image->areaY;
    const _s_intarr* aw = image->areaW;
    const _s_intarr* ah = image->areaH;
    // The four arrays are parallel, indexed by frame, so each must reach at least the set's frame
    // count.
    if (!ax || !ay || !aw || !ah || ax->length < m || ay->length < m || aw->length < m || ah->length < m) {
        KAVRO_LOGE("imageset: compressed image with %d frames lacks rectangles", m);
        return false;
    }
    // The rectangles come from the file: each must lie inside the texture,
    // or the areas would address texels that are not there.
    for (int i = 0; i < m; ++i) {
        // Widened to 64 bits so that x + w and y + h cannot overflow on large values from the
        // file.
        const int64_t x = ax->data[i], y = ay->data[i], w = aw->data[i], h = ah->data[i];
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > image->textureWidth || y + h > image->textureHeight) {
            KAVRO_LOGE("imageset: compressed frame %d (%d, %d, %d x %d) lies outside its %d x %d texture", i,
                       static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h),
                       image->textureWidth, image->textureHeight);
            return false;
        }
    }
    CGLTexture* page = CGLTextureManager::registerCompressedTexture(
        set->poolName, set->textureName, image->formatName, image->textureWidth, image->textureHeight,
        image->textureData);
    if (!page)
        return false;
    set->texture = new CGLTextureWrapper(page, m);
    for (int i = 0; i < m; ++i)
        set->texture->defineArea(ax->data[i], ay->data[i], aw->data[i], ah->data[i]);
    // The wrapper now holds the areas, so the image's copies are not needed any more. The pointers
    // are cleared because the image still exists and must not be left pointing at freed memory.
    release(image->formatName);
    image->formatName = nullptr;
    s_intarr_free(image->areaX);
    s_intarr_free(image->areaY);
    s_intarr_free(image->areaW);
    s_intarr_free(image->areaH);
    image->areaX = image->areaY = image->areaW = image->areaH = nullptr;
    return true;
}

// Converts and registers the frames; false when the set must stay unbound.
bool bind_frames(_imageset* set, _wstring* grayName, bool border, int repeat) {
    // A compressed image takes its own path because it has no pixels to put into bitmaps.
    _rukimage* image = palette_source(set);
    if (set->kind == IMAGESET_PALETTE && image && image->compressed)
        return bind_compressed(set, image);
    const bool palette = set->kind == IMAGESET_PALETTE;
    if (palette && !image)
        return false;
    // A palette set counts its frames over the palettes, while a picture set counts its
    // rectangles, since frameCount is about to be multiplied by the repeat.
    const int n = palette ? set->frameCount : rect_count(set);
    if (n <= 0) {
        KAVRO_LOGE("imageset: a set without frames is not bound");
        return false;
    }
    // The parentheses fill the arrays with null, so an entry that was not reached holds no stray
    // pointer.
    auto* bitmaps = new CGLBitmapData*[n]();
    CGLBitmapData** twins = grayName ? new CGLBitmapData*[n]() : nullptr;
    const bool made = palette ? palette_bitmaps(image, n, bitmaps, twins) : picture_bitmaps(set, border, bitmaps, twins);
    if (made) {
        // Palette bitmaps are made with a border in any case, so their areas must be inset even
        // when no border was requested.
        const bool inset = palette || border;
        set->texture = register_frames(set->poolName, set->textureName, bitmaps, n, inset, palette ? 1 : repeat);
        // A refused twin does not fail the binding: grayTexture stays null and drawing uses the
        // coloured texture. When the coloured texture itself was refused, the unused twins are
        // deleted in the other branch.
        if (set->texture && twins)
            set->grayTexture = register_frames(set->poolName, grayName, twins, n, inset, palette ? 1 : repeat);
        else
            delete_bitmaps(twins, twins ? n : 0);
        if (set->texture) {
            // The count grows to match the areas defined in the wrapper. A picture set of 4 frames
            // bound with a repeat of 3 answers for frames 0 to 11; a palette set ignores the
            // repeat.
            set->frameCount = n * (palette ? 1 : repeat);
            if (palette) {
                s_bytearr_free(set->singleColour);
                // The table moves from the image to the set, because the image's reference is
                // dropped after binding. Clearing the image's pointer keeps it from being freed by
                // both.
                set->singleColour = image->singleColour;
                image->singleColour = nullptr;
            }
        }
    }
    // Just the pointer arrays go here. The bitmaps were either handed to the pool or deleted on
    // the way.
    delete[] bitmaps;
    delete[] twins;
    return set->texture != nullptr;
}

}  // namespace

// Turns the set's sources into an entry of the named texture pool and then lets the sources go.
// Colour operations therefore have to come before this call. The result is 1 when bound or already
// bound; after a failure the set keeps its sources and can be bound again. A side file set just
// records its names, without a texture.
int imageset_bindTexture(_imageset* set, _wstring* pool, _wstring* resourceName, uint8_t addBorder, int repeat) {
    if (!set || !pool)
        return 0;
    // A side file set has no texture after binding, so its name is what shows that this has been
    // done.
    if (set->texture || set->textureName)
        return 1;
    if (repeat < 1)
        repeat = 1;
    set->poolName = string_create1(pool);
    // The mask clears the top bit, so the number prints without a minus sign. Number 7 with the
    // resource "a_gray.png" gives "7a_gray.png", so two sets made from the same resource do not
    // share an entry.
    set->textureName = string_format("%d%w", static_cast<int>(g_nextSetNumber.fetch_add(1) & 0x7FFFFFFF), resourceName);
    _wstring* grayName = nullptr;
    // The mark in the resource name asks for a grey twin, registered under "gray" plus the texture
    // name. imageset_free builds that name again from grayFlag, so both places must use the same
    // form.
    if (resourceName && string_find_string(resourceName, 0, "_gray.") >= 0) {
        set->grayFlag = 1;
        grayName = string_format("gray%w", set->textureName);
    }
    // The sources are kept in this case, because the frames of a side file set are converted from
    // them by imageset_createBuffer.
    if (set->kind == IMAGESET_SIDE_FILE) {
        release(grayName);
        return 1;
    }
    _rukimage* image = palette_source(set);
    const bool compressed = set->kind == IMAGESET_PALETTE && image && image->compressed;
    // A compressed texture has no pixels to turn grey: it never gets a twin.
    if (!bind_frames(set, compressed ? nullptr : grayName, addBorder != 0, repeat)) {
        char* name = resourceName ? string_to_char(resourceName) : nullptr;
        KAVRO_LOGE("imageset: %s could not be bound", name ? name : "(unnamed)");
        Memory_Free(name);
        // Taking the names back is what lets a later call try again. It also keeps imageset_free
        // from unregistering an entry that was not made.
        release(set->poolName);
        release(set->textureName);
        set->poolName = set->textureName = nullptr;
        set->grayFlag = 0;
        release(grayName);
        return 0;
    }
    release(grayName);
    // The pixels now live in the texture. After this, imageset_createBuffer can return only frames
    // that were cached earlier.
    set_sources(set, nullptr);
    return 1;
}

// ---------------------------------------------------------------- sizes

int imageset_get_frame_count(_imageset* set) { return set ? set->frameCount : 0; }

int imageset_get_width(_imageset* set, int frame) {
    if (!in_range(set, frame))
        return 0;
    // The size of a palette frame comes from its texture area, so it is 0 until the set is bound.
    // Other kinds read it from their rectangles, before and after binding.
    if (set->kind == IMAGESET_PALETTE)
        return set->texture && frame < set->texture->getAreaCount() ? set->texture->getAreaWidth(frame) : 0;
    const int16_t* r = rect_of(set, frame);
    return r ? r[2] : 0;
}

// Follows the same two routes as the width, with the fourth short of the rectangle as the height.
int imageset_get_height(_imageset* set, int frame) {
    if (!in_range(set, frame))
        return 0;
    if (set->kind == IMAGESET_PALETTE)
        return set->texture && frame < set->texture->getAreaCount() ? set->texture->getAreaHeight(frame) : 0;
    const int16_t* r = rect_of(set, frame);
    return r ? r[3] : 0;
}

int imageset_get_frame_width(_imageset* set, int frame) { return imageset_get_width(set, frame); }
int imageset_get_frame_height(_imageset* set, int frame) { return imageset_get_height(set, frame); }

// Answers 1 just for a stored value of 1. The table reaches the set when it is bound, so before
// that the answer is 0, as it is for a frame beyond the table.
int imageset_is_simple_color(_imageset* set, int frame) {
    if (!set || !set->singleColour || frame < 0 || frame >= set->singleColour->length)
        return 0;
    return set->singleColour->data[frame] == 1 ? 1 : 0;
}

// ---------------------------------------------------------------- colour operations

void imageset_lighter(_imageset* set, int amount) {
    // This changes the source image and not a texture, so it has no effect on a picture set or
    // after binding. The same holds for the three operations below.
    if (_rukimage* image = palette_source(set))
        rukimage_lighter(image, amount);
}

void imageset_darker(_imageset* set, int amount) {
    if (_rukimage* image = palette_source(set))
        rukimage_darker(image, amount);
}

void imageset_mask(_imageset* set, int colour) {
    if (_rukimage* image = palette_source(set))
        rukimage_mask(image, colour);
}

void imageset_gray(_imageset* set) {
    if (_rukimage* image = palette_source(set))
        rukimage_gray(image);
}

// ---------------------------------------------------------------- drawing

void imageset_adjust_draw_position(_imageset* set, int frame, int anchor, int transform, float* x, float* y, float w,
                                   float h) {
    // Top-left anchors (the common case) move nothing: no size is looked up.
    if (!x || !y || !(anchor & (1 | 2 | 8 | 32)))
        return;
    int W = imageset_get_width(set, frame);
    int H = imageset_get_height(set, frame);
    // A size of -1 means the frame's own size. Another value replaces it, so that the anchor
    // refers to the size passed in.
    if (w != -1.0f)
        W = static_cast<int>(w);
    if (h != -1.0f)
        H = static_cast<int>(h);
    // Transforms 4 to 7 turn the frame by a quarter, so its width and height change places before
    // the anchor is applied.
    if (transform >= 4 && transform <= 7) {
        const int t = W;
        W = H;
        H = t;
    }
    // Bit 1 centres horizontally and wins over bit 8, the right edge; bits 2 and 32 do the same
    // vertically for centre and bottom. A 32 x 48 frame with anchor 3 at (100, 100) moves to (84,
    // 76).
    if (anchor & 1)
        *x -= static_cast<float>(W >> 1);
    else if (anchor & 8)
        *x -= static_cast<float>(W);
    if (anchor & 2)
        *y -= static_cast<float>(H >> 1);
    else if (anchor & 32)
        *y -= static_cast<float>(H);
}

namespace {

CGLTextureWrapper* wrapper_for_drawing(_imageset* set) {
    // A set without a twin (a compressed image named "_gray.") draws its own
    // colours in grey mode.
    if (CGLGraphics::isGray && set->grayTexture)
        return set->grayTexture;
    return set->texture;
}

}  // namespace

void imageset_draw_frame3(_imageset* set, _graphic* graphic, int frame, float x, float y, int transform, int anchor,
                          float w, float h) {
    CGLGraphics* canvas = graphic ? CGLGraphics::fromObject(&graphic->head) : nullptr;
    // A set that is not bound draws nothing, and neither does a side file set, which has no
    // texture.
    if (!canvas || !in_range(set, frame) || !set->texture)
        return;
    // x and y are this function's own copies, so moving them does not reach the caller.
    imageset_adjust_draw_position(set, frame, anchor, transform, &x, &y, w, h);
    CGLTextureWrapper* wrapper = wrapper_for_drawing(set);
    if (set->kind == IMAGESET_PICTURE) {
        // The rectangle wraps round for repeated frames, but the frame number is passed on
        // unwrapped, because the wrapper has an area for each repeat.
        const int16_t* r = rect_of(set, frame);
        if (r)
            canvas->drawTexture(wrapper, frame, transform, x, y, r[2], r[3]);
    } else if (set->kind == IMAGESET_PALETTE) {
        if (w == -1.0f && h == -1.0f)
            canvas->drawTexture(wrapper, frame, transform, x, y);
        else
            canvas->drawTexture(wrapper, frame, transform, x, y, w, h);
    }
}

void imageset_draw_frame4(_imageset* set, _graphic* graphic, int frame, float x, float y, int transform,
                          uint8_t rightAligned, float w, float h) {
    // 24 contains bit 8, so x becomes the right edge. 20 contains none of the bits that move the
    // position, so x and y are the top left corner.
    imageset_draw_frame3(set, graphic, frame, x, y, transform, rightAligned ? 24 : 20, w, h);
}

void imageset_draw_frame2(_imageset* set, _graphic* graphic, int frame, float x, float y, int transform, float w,
                          float h) {
    imageset_draw_frame3(set, graphic, frame, x, y, transform, 20, w, h);
}

void imageset_draw_frame1(_imageset* set, _graphic* graphic, int frame, float x, float y, float w, float h) {
    imageset_draw_frame3(set, graphic, frame, x, y, 0, 20, w, h);
}

void imageset_draw_frameRotate(_imageset* set, _graphic* graphic, int frame, float x, float y, int angle, int anchor,
                               float w, float h) {
    CGLGraphics* canvas = graphic ? CGLGraphics::fromObject(&graphic->head) : nullptr;
    if (!canvas || !in_range(set, frame) || !set->texture || set->kind != IMAGESET_PALETTE)
        return;
    // Transform 0 is passed because the turn is given as an angle; the anchor therefore works on
    // the unturned width and height.
    imageset_adjust_draw_position(set, frame, anchor, 0, &x, &y, w, h);
    canvas->drawTextureRotate(set->texture, frame, 17, -43, angle, x, y);
}

// ---------------------------------------------------------------- lifetime

void imageset_freememory(_imageset* set, int flags) {
    // Just bit 0 of the flags is looked at. Once the rectangles are gone, a picture set reports
    // sizes of 0 and draws nothing.
    if (set && (flags & 1)) {
        s_shortarr_free(set->frameRects);
        set->frameRects = nullptr;
    }
}

// Releases what the set holds and then the record itself. destroy_imageset calls this as the
// object system's destructor, so other code should drop its reference instead of calling it.
void imageset_free(_imageset* set) {
    if (!set)
        return;
    release(set->frameCache);
    release(set->sources);
    // The entries are looked up by name, so this must come before the names are released. Side
    // file sets carry names too but registered nothing, hence the test of the kind.
    if (set->textureName && set->poolName && set->kind != IMAGESET_SIDE_FILE) {
        CGLTextureManager::unregisterDynamicImage(set->poolName, set->textureName);
        if (set->grayFlag) {
            // Builds the same name that imageset_bindTexture gave the twin.
            _wstring* grayName = string_format("gray%w", set->textureName);
            CGLTextureManager::unregisterDynamicImage(set->poolName, grayName);
            release(grayName);
        }
    }
    release(set->poolName);
    release(set->textureName);
    delete set->texture;
    delete set->grayTexture;
    s_shortarr_free(set->frameRects);
    s_bytearr_free(set->frameMap);
    s_bytearr_free(set->entryFlags);
    s_intarr_free(set->minimapColours);
    s_shortarr_free(set->entryRects);
    s_objectarr_2d_free(set->entryChildren);
    s_bytearr_free(set->singleColour);
    Memory_Free(set);
}

// ---------------------------------------------------------------- creators from files

namespace {

// Reads a whole file into a new array that the caller releases. A null path gives null silently,
// while a file that cannot be read is logged.
_bytearr* file_bytes(const char* path) {
    if (!path)
        return nullptr;
    _wstring* p = string_create4(path);
    _bytearr* bytes = p ? file_read_data(p) : nullptr;
    release(p);
    if (!bytes)
        KAVRO_LOGE("imageset: %s cannot be read", path);
    return bytes;
}

}  // namespace

_imageset* imageset_create1(const char* path) {
    _bytearr* bytes = file_bytes(path);
    // A failed read needs no test here, because imageset_create3 answers null bytes with null.
    _imageset* set = imageset_create3(bytes);
    release(bytes);
    return set;
}

// Does the same for a path that is already a _wstring; a failed read is not logged here.
_imageset* imageset_create4(_wstring* path) {
    _bytearr* bytes = path ? file_read_data(path) : nullptr;
    _imageset* set = imageset_create3(bytes);
    release(bytes);
    return set;
}

// Wraps the name in a temporary _wstring for imageset_create2 and releases it afterwards.
_imageset* imageset_create6(const char* resourceName) {
    if (!resourceName)
        return nullptr;
    _wstring* name = string_create4(resourceName);
    _imageset* set = imageset_create2(name);
    release(name);
    return set;
}

_imageset* imageset_create7(const char* path, int rows, int columns) {
    _bytearr* bytes = file_bytes(path);
    // Null bytes from a failed read come back as a null set from imageset_create8.
    _imageset* set = imageset_create8(bytes, rows, columns);
    release(bytes);
    return set;
}

_imageset* imageset_create11(const char* picturePath, const char* sidePath) {
    _bytearr* picture = file_bytes(picturePath);
    // The side file is not opened when the picture could not be read, so one failure is logged
    // instead of two.
    _bytearr* side = picture ? file_bytes(sidePath) : nullptr;
    _imageset* set = imageset_create_side_file(picture, side);
    release(picture);
    release(side);
    return set;
}

// ---------------------------------------------------------------- side files

namespace {

// Holds the tables while a side file is being read. There is no destructor, so whoever fills it
// must either call drop or hand the pointers to a set, as imageset_create_side_file does.
struct SideTables {
    int kind = 0;
    _s_bytearr* frameMap = nullptr;
    _s_bytearr* flags = nullptr;
    _s_intarr* colours = nullptr;
    _s_shortarr* rects = nullptr;
    _s_objectarr_2d* children = nullptr;

    // The reset at the end clears the pointers, so the freed tables cannot be reached through this
    // record again.
    void drop() {
        s_bytearr_free(frameMap);
        s_bytearr_free(flags);
        s_intarr_free(colours);
        s_shortarr_free(rects);
        s_objectarr_2d_free(children);
        *this = SideTables();
    }
};

// Logs the reason, frees what has been read so far and returns false, so a reader can leave with a
// single return statement.
bool side_fail(SideTables& t, const char* why) {
    KAVRO_LOGE("imageset: side file refused: %s", why);
    refuse_quietly(why);
    t.drop();
    return false;
}

// Reads a kind byte, a 16-bit entry count n, n frame map bytes, n flag bytes and 16 colours of 32
// bits. Kind 2 adds four shorts per entry, kind 3 a counted child list per entry, and kind 1
// nothing. On false the tables are already freed.
bool read_side_file(_bytearr* side, SideTables& t) {
    if (!side || side->length < 0)
        return side_fail(t, "no data");
    ByteCursor r(reinterpret_cast<const uint8_t*>(side->data), static_cast<size_t>(side->length));
    t.kind = r.u8();
    if (!r.ok() || t.kind < 1 || t.kind > 3)
        return side_fail(t, "unknown table kind");
    const int n = r.u16();
    if (!r.ok() || n < 1 || n > kSideFileMaxEntries)
        return side_fail(t, "entry count out of range");
    // Every table is sized by the checked count, and only once the bytes
    // that fill it are known to be there.
    const int fixed = 2 * n + 64 + (t.kind == 2 ? 8 * n : 0) + (t.kind == 3 ? n : 0);
    // For 10 entries of kind 2 this asks for 20 + 64 + 80 = 164 bytes. For kind 3 it covers just
    // the length byte of each child list; the contents are checked while they are read.
    if (r.left() < static_cast<size_t>(fixed))
        return side_fail(t, "cut short");
    t.frameMap = s_bytearr_create(n);
    t.flags = s_bytearr_create(n);
    t.colours = s_intarr_create(16);
    if (!t.frameMap || !t.flags || !t.colours)
        return side_fail(t, "out of memory");
    r.copy(t.frameMap->data, static_cast<size_t>(n));
    r.copy(t.flags->data, static_cast<size_t>(n));
    for (int i = 0; i < 16; ++i)
        t.colours->data[i] = r.s32();
    if (t.kind == 2) {
        t.rects = s_shortarr_create(4 * n);
        if (!t.rects)
            return side_fail(t, "out of memory");
        for (int i = 0; i < 4 * n; ++i)
            t.rects->data[i] = r.s16();
    } else if (t.kind == 3) {
        t.children = s_objectarr_2d_create(n);
        if (!t.children)
            return side_fail(t, "out of memory");
        for (int i = 0; i < n; ++i) {
            const int c = r.u8();
            // The length byte may itself be missing when earlier lists used up the data, so the
            // cursor is tested before a list is made from it.
            _s_bytearr* list = !r.ok() ? nullptr : s_bytearr_create(c);
            if (!list || !r.copy(list->data, static_cast<size_t>(c))) {
                // This list is not in the table yet, so side_fail would not free it.
                s_bytearr_free(list);
                return side_fail(t, "child list cut short");
            }
            t.children->data[i] = list;
        }
    }
    if (!r.ok())
        return side_fail(t, "cut short");
    // The file must end exactly with its tables; leftover bytes mean that the counts and the data
    // do not agree.
    if (r.left() != 0)
        return side_fail(t, "bytes beyond its tables");
    return true;
}

_imageset* side_set(_imageset* set) { return set && set->kind == IMAGESET_SIDE_FILE ? set : nullptr; }

// Returns the flag byte as 0 to 255, which leaves -1 free to mean that the set is no side file set
// or the entry does not exist.
int side_flags(_imageset* set, int entry) {
    set = side_set(set);
    if (!set || !set->entryFlags || entry < 0 || entry >= set->entryFlags->length)
        return -1;
    return static_cast<uint8_t>(set->entryFlags->data[entry]);
}

}  // namespace

// Builds the set from the picture and attaches the tables. The side file is read first, so a bad
// one is refused before the picture is decoded. Both arrays stay the caller's.
_imageset* imageset_create_side_file(_bytearr* picture, _bytearr* side) {
    if (!picture || !side)
        return nullptr;
    SideTables t;
    // No drop is needed here, since a failed read has already freed its tables.
    if (!read_side_file(side, t))
        return nullptr;
    _imageset* set = imageset_create3(picture);
    if (!set) {
        KAVRO_LOGE("imageset: the picture of a side file does not read");
        t.drop();
        return nullptr;
    }
    // The kind is replaced after creation, but a picture's rectangles and frame count stay, so its
    // frame sizes can still be asked for.
    set->kind = IMAGESET_SIDE_FILE;
    set->sideTableKind = static_cast<uint8_t>(t.kind);
    // From here the set owns the tables and imageset_free frees them, so t must not be dropped as
    // well.
    set->frameMap = t.frameMap;
    set->entryFlags = t.flags;
    set->minimapColours = t.colours;
    set->entryRects = t.rects;
    set->entryChildren = t.children;
    return set;
}

int imageset_get_minimap_color(_imageset* set, int entry) {
    const int flags = side_flags(set, entry);
    // A result of 0 or more also proves that set is not null, which is why it can be used without
    // another test.
    if (flags < 0 || !set->minimapColours)
        return 0;
    // Bits 3 to 6 choose one of the 16 colours. Flags of 0x2B shifted right by 3 give 5, so colour
    // 5 is returned; the mask removes bit 7 from the index.
    return set->minimapColours->data[(flags >> 3) & 15];
}

int imageset_always_on_top(_imageset* set, int entry) {
    const int flags = side_flags(set, entry);
    // The sign is tested first because -1 has bit 7 set too and would otherwise count as a yes.
    return flags >= 0 && (flags & 0x80) ? 1 : 0;
}

int imageset_has_children(_imageset* set, int entry) {
    set = side_set(set);
    if (!set || !set->entryChildren || entry < 0 || entry >= set->entryChildren->length)
        return 0;
    // The child table exists just for side files of kind 3, so entries of the other kinds have
    // returned 0 before this. An empty list also counts as no children.
    const auto* list = static_cast<const _s_bytearr*>(set->entryChildren->data[entry]);
    return list && list->length > 0 ? 1 : 0;
}

int imageset_get_block_count(_imageset* set) {
    if (!set)
        return 0;
    // Side file sets count their table entries, not the frames of their picture.
    if (set->kind == IMAGESET_SIDE_FILE)
        return set->entryFlags ? set->entryFlags->length : 0;
    // While the palette image is held, its frames are counted once, not once per palette.
    if (_rukimage* image = palette_source(set))
        return rukimage_get_frame_count(image);
    return set->frameCount;
}

_bytearr* imageset_get_collision(_imageset* set, int frame) {
    _rukimage* image = palette_source(set);
    if (!image || frame < 0 || image->frameCount <= 0 || !image->extraValues)
        return nullptr;
    // Frames of the further palettes share the values of the first: with 10 frames, frame 23 reads
    // value 3.
    const int f = frame % image->frameCount;
    if (f >= image->extraValues->length)
        return nullptr;
    const uint32_t v = static_cast<uint32_t>(image->extraValues->data[f]);
    _bytearr* out = bytearr_create(4);
    if (!out)
        return nullptr;
    // Splits the value with the highest byte first, so 0x01020304 becomes 1, 2, 3, 4. The caller
    // owns the new array.
    for (int i = 0; i < 4; ++i)
        out->data[i] = static_cast<int8_t>(v >> (24 - 8 * i));
    return out;
}

void imageset_set_palette_index(_imageset* set, int index) {
    _rukimage* image = palette_source(set);
    // Indexes outside -128 to 19 are ignored and leave the old one in place. The lower limit keeps
    // the value within the signed byte it is stored in.
    if (image && index < 20 && index >= -128)
        image->paletteIndex = static_cast<int8_t>(index);
}

// ---------------------------------------------------------------- software frames

namespace {

_rgbimage* convert_frame(_imageset* set, int frame, int transform) {
    if (set->kind == IMAGESET_PALETTE) {
        _rukimage* image = palette_source(set);
        // Compressed images hold no pixels that could be converted, so they give null.
        return image && !image->compressed ? rukimage_create_rgbimage(image, frame, transform) : nullptr;
    }
    const int16_t* r = rect_of(set, frame);
    if (!r || !set->sources)
        return nullptr;
    // Reads the packed picture number in the same way as picture_bitmaps.
    const int which = (static_cast<uint16_t>(r[0]) >> 14) & 3;
    _object* o = which < set->sources->length ? set->sources->data[which] : nullptr;
    _pngimage* p = object_has_tag(o, TAG_PNGIMAGE) ? reinterpret_cast<_pngimage*>(o) : nullptr;
    return p ? pngimage_create_rgbimage(p, r[0] & 0x3FFF, r[1], r[2], r[3], transform) : nullptr;
}

}  // namespace

// Returns a converted frame, from the set's cache when it was made before. The caller releases the
// result in either case, as imageset_draw_frame_alpha does. The cache is searched before the
// sources are needed, so frames cached earlier remain available after binding.
_rgbimage* imageset_createBuffer(_imageset* set, int frame, int transform) {
    if (!in_range(set, frame))
        return nullptr;
    // Done before the key is made, so an unknown transform shares the cache entry of transform 0.
    if (transform < 0 || transform > 7)
        transform = 0;
    // Frame and transform together form the key, because the same frame turned another way is a
    // different picture.
    _longger* key = longger_create(static_cast<uint32_t>(frame), transform);
    if (!key)
        return nullptr;
    _object* cached = set->frameCache ? hashtable_search(set->frameCache, &key->head) : nullptr;
    if (cached) {
        release(key);
        return reinterpret_cast<_rgbimage*>(cached);
    }
    _rgbimage* picture = convert_frame(set, frame, transform);
    if (picture && picture->pixels) {
        // The table is made when the first frame needs it. If that fails, the picture is still
        // returned, just not cached.
        if (!set->frameCache)
            set->frameCache = hashtable_create(16);
        if (set->frameCache)
            hashtable_insert(set->frameCache, &key->head, &picture->head);
    } else {
        // A conversion without pixels is not cached, so the next call tries it again.
        release(picture);
        picture = nullptr;
    }
    release(key);
    return picture;
}

void imageset_draw_frame_alpha(_imageset* set, _graphic* graphic, int frame, int x, int y, int transform, int anchor,
                               int alpha) {
    // The tag is checked because the graphic is used directly here, without going through
    // CGLGraphics::fromObject.
    if (!graphic || graphic->head.tag != TAG_GRAPHIC)
        return;
    _rgbimage* picture = imageset_createBuffer(set, frame, transform);
    if (!picture)
        return;
    const int w = static_cast<uint16_t>(picture->width), h = static_cast<uint16_t>(picture->height);
    // The clamp keeps the product below within the byte range, so the result cannot spill out of
    // the alpha bits.
    alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    // The converted picture is already turned, so it anchors on its own sides.
    if (anchor & 1)
        x -= w >> 1;
    else if (anchor & 8)
        x -= w;
    if (anchor & 2)
        y -= h >> 1;
    else if (anchor & 32)
        y -= h;
    const int64_t area = static_cast<int64_t>(w) * h;
    // The area is worked out in 64 bits, since two 16-bit sides can exceed an int. The limit is
    // the largest array of 4-byte elements, which also makes the cast to int exact.
    _intarr* argb = area > 0 && area <= kArrayMaxBytes / 4 ? intarr_create(static_cast<int>(area)) : nullptr;
    if (argb) {
        for (int i = 0; i < argb->length; ++i) {
            const uint32_t p = static_cast<uint32_t>(picture->pixels[i]);
            // Adding 127 rounds to the nearest value: a pixel alpha of 150 at alpha 100 gives
            // 15000 + 127 over 255, which is 59, where plain division would give 58.
            const uint32_t a = ((p >> 24) * static_cast<uint32_t>(alpha) + 127) / 255;
            // Works on a fresh array because the picture is shared with the cache. Red and blue
            // change places on the way, from the memory order of the pixels to 0xAARRGGBB.
            argb->data[i] =
                static_cast<int32_t>((a << 24) | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu));
        }
        GraphicUtils::DrawRGB(graphic, argb, 0, w, x, y, w, h);
    }
    release(argb);
    release(picture);
}

// The initialiser of a static local runs once, even with several threads, so new_set can call this
// each time at little cost.
void imageset_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_IMAGESET, destroy_imageset);
        return true;
    }();
    (void)done;
}
