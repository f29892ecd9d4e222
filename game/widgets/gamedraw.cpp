// The default drawing of the game's widgets: the image-set, tiling, clip,
// image and text functions of the canvas and the toolkit.
#include "game/widgets/gamedraw.h"

#include "render/graphic/graphic.h"
#include "image/GraphicUtils.h"
#include "image/imageset.h"
#include "render/GLGraphics.h"
#include "ui/grect.h"
#include "ui/gutility.h"

namespace {

// Keeps one table of drawing functions, which starts as a copy of the defaults. Widgets fetch it
// with gamedraw() while drawing and call through its pointers. gamedraw_set overwrites that same
// table in place, so a reference fetched earlier sees the new functions too.
void draw_frame(_graphic* g, _imageset* set, int frame, int x, int y, int transform, int anchor, int w, int h) {
    imageset_draw_frame3(set, g, frame, static_cast<float>(x), static_cast<float>(y), transform, anchor,
                         static_cast<float>(w), static_cast<float>(h));
}

void draw_row(_graphic* g, int x, int y, int length, _imageset* set, int frame, int transform) {
    GraphicUtils::DrawSpellRow(g, x, y, length, set, frame, transform);
}

void draw_image(_graphic* g, _image* image, int x, int y) { graphic_draw_image(g, image, x, y); }

void draw_text(_graphic* g, _wstring* text, int x, int y, int w, int h, int colour, int horizontal, int vertical) {
    // drawString is given no colour, so it has to be set on the canvas first.
    graphic_set_color(g, colour);
    UI::GRect r(x, y, w, h);
    UI::GUtility::drawString(g, text, &r, horizontal, vertical);
}

// The flag is static and stays on for later drawing until it is switched off again.
void set_gray(uint8_t on) { CGLGraphics::isGray = on; }

const GameDraw kDefaults = {draw_frame, draw_row, graphic_set_clip, draw_image, draw_text, set_gray};
GameDraw g_table = kDefaults;

}  // namespace

const GameDraw& gamedraw() { return g_table; }

// Fill every entry of a table passed here, because the widgets call the pointers without testing
// them.
void gamedraw_set(const GameDraw* table) { g_table = table ? *table : kDefaults; }

const GameDraw& gamedraw_defaults() { return kDefaults; }
