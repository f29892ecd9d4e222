// GraphicUtils: static drawing operations over a drawing handle: translucent
// fills, the default panel background, corner and tiled frame drawing,
// numbers drawn with digit frames of an image set, rising numbers and
// strings, outlined text, marked-up text on one line, rectangle tests and a
// shaded copy of a decoded picture. Used by the UI toolkit, the world and
// map views, sprites, the game layer and the script system calls.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _graphic;
struct _imageset;
struct _rgbimage;
struct _vector;
struct _wstring;

// The game's screen canvas as the game main object lends it; texts are
// measured on it. The game main object installs the source; without one
// (or while it answers null) texts measure 0 wide.
typedef _graphic* (*ScreenGraphicSource)();
extern ScreenGraphicSource GRAPHIC_SCREEN_SOURCE;

class GraphicUtils {
public:
    // The screen canvas, borrowed, or null.
    static _graphic* getScreenGraphicNR();

    // ---------------------------------------------------------- tests and pictures
    // Overlap of two rectangles; touching edges do not count.
    static bool rectIntersect(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2);
    // A copy of the picture whose pixels (other than exactly 0x00FFFFFF) are
    // ANDed with mask, with fresh alpha rows; null for a picture without
    // pixels or size.
    static _rgbimage* createAlphaImage(_rgbimage* image, int mask);

    // ---------------------------------------------------------- fills and panels
    static void FillAlphaCycle(_graphic* g, int colour, int x, int y, int r);
    static void FillAlphaRect(_graphic* g, int colour, int x, int y, int w, int h);
    static void DrawBack(_graphic* g, int x, int y, int w, int h);
    // The panel in a colour scheme: 1 grey, 2 lighter and 3 darker by
    // amount steps of the pixel helpers, 4 green (red and green of every
    // panel colour exchanged); 0 and any other type the plain panel.
    static void DrawBack(_graphic* g, int x, int y, int w, int h, int type, int amount);
    // Fills (x, y, w, h) with colours[0], then draws one-pixel outlines
    // inward, colours[k] at inset k - 1. Nothing for a null or empty list.
    static void DrawFrameBox(_graphic* g, int x, int y, int w, int h, _intarr* colours);
    // Blends w x h pixels of 0xAARRGGBB colours (row by row from offset,
    // scanLength apart) at (x, y) into the bitmap behind an offscreen graphic
    // of 32-bit (memory-order) or 16-bit (RGB565) pixels, by each pixel's
    // alpha. Only pixels inside both the array and the bitmap are touched;
    // the screen canvas and other handles draw nothing.
    static void DrawRGB(_graphic* g, _intarr* argb, int offset, int scanLength, int x, int y, int w, int h);

    // ---------------------------------------------------------- frames of image sets
    static void DrawBoxTopCorner(_graphic* g, int x, int y, int w, int h, _imageset* set, int frame);
    static void DrawBoxCorner(_graphic* g, int x, int y, int w, int h, _imageset* set, int frame);
    // Tiling inside a clip that is restored afterwards. Frame -1, a missing
    // set and a frame of no size (an unbound set) draw nothing.
    static void DrawSpellArea(_graphic* g, int x, int y, int w, int h, _imageset* set, int frame, int transform);
    static void DrawSpellRow(_graphic* g, int x, int y, int w, _imageset* set, int frame, int transform);
    static void DrawSpellCol(_graphic* g, int x, int y, int h, _imageset* set, int frame, int transform);

    // ---------------------------------------------------------- numbers
    // The digit glyph of a character, -1 for one without.
    static int getGlyph(int unit);
    // Glyphs of the number's decimal text: 11 first below 0; with sign, 10
    // first for 0 and above ("+0" for zero).
    static _intarr* getNumberFrameArray(int number, uint8_t sign);
    static void drawImageNumber(_graphic* g, int number, int x, int y, int baseFrame, uint8_t sign);
    // The number text drawn with a fixed advance of spacing + the base
    // frame's width; returns the width. Characters without a glyph take
    // their place but draw nothing.
    static int DrawImageNumber(_graphic* g, _imageset* set, int baseFrame, _wstring* text, int x, int y, int spacing,
                               int anchor);
    // The text at (0, 0), top-left, base frame 0 and no spacing.
    static int DrawImageNumber(_graphic* g, _imageset* set, _wstring* text);
    static int DrawImageNumber(_graphic* g, _imageset* set, int baseFrame, _wstring* text, int x, int y,
                               int widthPercent, int heightPercent, int spacing, int anchor, int alphaPercent);
    static void DrawFlyingNumber(_graphic* g, int x, int y, int number, int baseFrame, int style, int elapsed,
                                 int speed, int unused);
    static void DrawFlyingNumber(_graphic* g, int x, int y, int number, int style, int elapsed, int speed,
                                 int unused);

    // ---------------------------------------------------------- text
    static int get3DStringWidth(_wstring* text);
    static int get3DStringHeight();
    static void DrawString(_graphic* g, _wstring* text, int x, int y, int anchor);
    static void Draw3DString(_graphic* g, _wstring* text, int x, int y, int colour, int outline, int anchor,
                             int unused = 0);
    static void DrawFlyingString(_graphic* g, int x, int y, _wstring* text, int colour, int elapsed, int speed,
                                 int unused, uint8_t outlined);

    // ---------------------------------------------------------- marked-up text
    // One text segment (or an inline number) from x; returns the x after it.
    static int DrawMoneyString(_graphic* g, _wstring* text, int x, int y, int anchor, int colour, int outline,
                               uint8_t outlined, uint8_t unused);
    // Laid-out segments (StringUtils::FormatString) left to right on one
    // line from x; returns the x after the last. A null graphic only measures.
    static int DrawMixedText(_graphic* g, _vector* segments, int x, int y, int colour, int outline, uint8_t outlined,
                             int anchor);
    static int DrawMixedText(_graphic* g, _wstring* text, int x, int y, int colour, int outline, uint8_t outlined,
                             int anchor);
};
