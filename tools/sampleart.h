// The sample world's art, drawn by code: terrain tiles of four landforms
// with their border shapes, map objects and small characters, written as
// palette images. Nothing here is taken from outside data.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/gzipwriter.h"

namespace fixtures {

namespace sampleart {

// A picture of w x h ARGB pixels, transparent where nothing was drawn.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    Picture(int w, int h) : width(w), height(h), argb(static_cast<size_t>(w * h), 0u) {}
    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y * width + x)]; }
    void set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            argb[static_cast<size_t>(y * width + x)] = c;
    }
    void fill(int x, int y, int w, int h, uint32_t c);
    // An ellipse inside the box (x, y, w, h).
    void ellipse(int x, int y, int w, int h, uint32_t c);
};

// One palette image of the frames (every colour of every frame in one
// palette; colours are coarsened until they fit).
Bytes palette_image(const std::vector<Picture>& frames);

// Landforms: 0 grass (the base), 1 sand, 2 road, 3 water with its shore.
constexpr int kGrass = 0, kSand = 1, kRoad = 2, kWater = 3;
// A tile of the landform in the border shape `type` (0 the full tile, 1 to
// 9 the shapes the auto-tiler picks for the corners a landform covers).
Picture landform_tile(int landform, int type, int variant, int w, int h);
// The colours a full grass tile is drawn with.
std::vector<uint32_t> grass_colours();

// Map objects, each standing on its bottom centre.
Picture tree();
Picture house();
Picture fence();

// A small character facing one of eight ways (0 down, then clockwise:
// down-left, left, up-left, up, up-right, right, down-right), in step 0
// (standing) or 1 (mid-stride). `cloth` is the colour of its tunic.
struct Look {
    uint32_t cloth, trousers, hair, skin;
    bool robe;  // a long robe instead of a tunic and trousers
};
Picture character(const Look& look, int way, int step, int w, int h);
// A head-and-shoulders portrait of the character in a frame of two pixels.
Picture portrait(const Look& look, uint32_t frame, int size);
// A helm seen from the way the wearer faces.
Picture helm(int w, int h);

// One block picture of the outside map: a diamond of w x h in the base
// colour, textured as kind 0 fields, 1 rocky hills or 2 woods.
Picture outmap_block(int kind, uint32_t base, int w, int h);
// The outside map's resource pictures, each standing on its bottom centre,
// its art above the level plate that covers its lowest kPlateHeight rows:
// 0 a gold mine, 1 a lumber stack, 2 a stone quarry, 3 a farm's field.
constexpr int kPlateHeight = 39;
Picture resource_picture(int kind);
// The outside map's label plate: part 0 its left end, 1 its middle
// (stretched under the label), 2 its right end; w x h each.
Picture plate_part(int part, int w, int h);
constexpr uint32_t kPlateColour = 0xFFECDEB4u;
constexpr uint32_t kGoldColour = 0xFFF0C030u;

}  // namespace sampleart

}  // namespace fixtures
