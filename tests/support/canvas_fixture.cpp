/*
 * Sets up and tears down the static drawing state a canvas test runs on, and makes the bitmaps and
 * expected colours it uses. canvas_open stores the graphic context in the shared CGLGraphics::gc
 * before it builds the canvas, and canvas_close must get that canvas back to release both. The
 * bitmap makers fill a row-major array and pass it to bitmap_of, which wraps it and gives up the
 * array's reference.
 */
#include "tests/support/canvas_fixture.h"

#include <cmath>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/gl/GLTextures.h"
#include "render/graphic/graphic.h"
#include "lib/object.h"
#include "render/GLGraphics.h"

namespace kavro_test {

void canvas_screen(int width, int height) {
    CGLGraphics::screenWidth = width;
    CGLGraphics::screenHeight = height;
    CGLGraphics::setViewScale(1.0f);
    CGLGraphics::resetGLState();
}

CGLGraphics* canvas_open(int width, int height) {
    canvas_screen(width, height);
    CGLTextureManager::fontScale = 1.0f;
    CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 3, 1);
    return new CGLGraphics(100);
}

void canvas_close(CGLGraphics* canvas) {
    object_free(canvas->asObject());
    object_free(reinterpret_cast<_object*>(CGLGraphics::gc));
    // The pointer is static and outlives the test, so it is nulled once its object has been freed.
    CGLGraphics::gc = nullptr;
    CGLTextureManager::destroy();
}

namespace {

CGLBitmapData* bitmap_of(_intarr* pixels, int w, int h) {
    auto* bitmap = new CGLBitmapData(pixels, w, h);
    object_free(reinterpret_cast<_object*>(pixels));
    return bitmap;
}

}  // namespace

// Grey 100 under texel 200 with a = 51 gives al = 0.2, so the channel is 80 + 40 = 120 and the
// alpha is (0.8 + 0.04) * 255 = 214.2, rounded to 214.
uint32_t additive_over_grey(int grey, int r, int g, int b, int a) {
    const float al = a / 255.0f;
    auto mix = [al, grey](int texel) {
        return static_cast<uint32_t>(std::lround(grey / 255.0f * (1 - al) * 255 + texel * al));
    };
    return rgba(mix(r), mix(g), mix(b), static_cast<uint32_t>(std::lround(((1 - al) + al * al) * 255)));
}

CGLBitmapData* make_bitmap(int w, int h, uint32_t (*pixel)(int x, int y)) {
    _intarr* pixels = intarr_create(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels->data[y * w + x] = static_cast<int32_t>(pixel(x, y));
    return bitmap_of(pixels, w, h);
}

CGLBitmapData* solid_bitmap(int w, int h, uint32_t word) {
    _intarr* pixels = intarr_create(w * h);
    for (int i = 0; i < w * h; ++i)
        pixels->data[i] = static_cast<int32_t>(word);
    return bitmap_of(pixels, w, h);
}

}  // namespace kavro_test
