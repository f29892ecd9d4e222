// Tile-grid drawing of a world map kept as rows of bytes: one vector of
// frame rows and one of transform rows, one byte array per tile row, the
// first row's length giving the column count. Each cell draws its frame of
// the image set, top-left anchored at the frame's own size, through the
// game's drawing table.
#pragma once

struct _graphic;
struct _imageset;
struct _vector;

// Draws every cell at (column x tile width, row x tile height); returns the
// number of rows.
int draw_WroldMap_whole(_graphic* g, _imageset* set, _vector* frameRows, _vector* transformRows, int tileWidth,
                        int tileHeight);
// Draws the view-sized window centred on (centreX, centreY), kept inside the
// map, with the window's first pixel at the screen's origin.
void draw_WroldMap_single(_graphic* g, _imageset* set, _vector* frameRows, _vector* transformRows, int centreX,
                          int centreY, int viewWidth, int viewHeight, int tileWidth, int tileHeight);
