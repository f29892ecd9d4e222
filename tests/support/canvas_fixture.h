// The canvas as drawing tests set it up: the screen statics, a graphic
// context and one canvas, torn down again after the test; and bitmaps made
// from a pixel function or a single colour.
#pragma once

#include <cstdint>

#include "render/GLGraphics.h"
#include "tests/support/gl_harness.h"

class CGLBitmapData;

namespace kavro_test {

// The canvas statics for a width x height screen at scale 1, with the cached
// GL state forgotten.
void canvas_screen(int width, int height);

// canvas_screen, font scale 1, a 48 x 48 graphic context in
// CGLGraphics::gc and a canvas of 100 quads.
CGLGraphics* canvas_open(int width, int height);

// Frees the canvas and the graphic context and tears the texture manager
// down: the glyph pages the test made go with it.
void canvas_close(CGLGraphics* canvas);

// A w x h bitmap of memory-order words pixel(x, y), or all one word.
CGLBitmapData* make_bitmap(int w, int h, uint32_t (*pixel)(int x, int y));
CGLBitmapData* solid_bitmap(int w, int h, uint32_t word);

// What the canvas's additive passes make of a texel (r, g, b, a) over an
// opaque grey: darkened by the alpha, then the texel added by its alpha,
// grey (1 - a) + texel a per channel and alpha (1 - a) + a a.
uint32_t additive_over_grey(int grey, int r, int g, int b, int a);

// Fixture: the headless GL context and the default programs, and a canvas
// open on the whole surface.
class CanvasGlTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ensure_default_programs();
        canvas = canvas_open(surfaceWidth(), surfaceHeight());
    }
    void TearDown() override {
        canvas_close(canvas);
        GlTest::TearDown();
    }

    // What the canvas has recorded, drawn and read back; the canvas is
    // cleared for the next frame.
    RgbaImage frame() {
        canvas->apply();
        canvas->clear();
        return readPixels();
    }

    CGLGraphics* canvas = nullptr;
};

}  // namespace kavro_test
