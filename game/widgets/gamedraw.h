// The drawing the game's own widgets do, in one table: image-set frames,
// tiled rows, clips, software images and aligned text. The defaults draw on
// the real canvas; tests put a recorder in their place to see the sequence
// a widget draws.
#pragma once

#include <cstdint>

struct _graphic;
struct _image;
struct _imageset;
struct _wstring;

struct GameDraw {
    // A frame with transform and anchor; w, h -1 draw at the frame's size.
    void (*frame)(_graphic* g, _imageset* set, int frame, int x, int y, int transform, int anchor, int w, int h);
    // The frame repeated to the right over length pixels.
    void (*row)(_graphic* g, int x, int y, int length, _imageset* set, int frame, int transform);
    // Sets the clip rectangle.
    void (*clip)(_graphic* g, int x, int y, int w, int h);
    // A software image at (x, y), top-left.
    void (*image)(_graphic* g, _image* image, int x, int y);
    // Text in a colour, placed in the rectangle by the toolkit's alignment codes.
    void (*text)(_graphic* g, _wstring* text, int x, int y, int w, int h, int colour, int horizontal, int vertical);
    // Grey drawing of image sets that have a grey twin, on or off.
    void (*gray)(uint8_t on);
};

// The table in force (never null).
const GameDraw& gamedraw();
// Installs a table (copied); null puts the defaults back.
void gamedraw_set(const GameDraw* table);
// The defaults, for a recorder that also wants the real drawing done.
const GameDraw& gamedraw_defaults();
