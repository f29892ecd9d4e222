// The sample world's art (see sampleart.h).
#include "tools/sampleart.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/rukwriter.h"

namespace fixtures {

namespace sampleart {

namespace {

constexpr double kPi = 3.14159265358979323846;

uint32_t rgb(int r, int g, int b) {
    return 0xFF000000u | static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 |
           static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 | static_cast<uint32_t>(std::clamp(b, 0, 255));
}

// A colour lightened (amount > 0) or darkened.
uint32_t shade(uint32_t c, int amount) {
    return rgb(static_cast<int>(c >> 16 & 0xFF) + amount, static_cast<int>(c >> 8 & 0xFF) + amount,
               static_cast<int>(c & 0xFF) + amount);
}

// A repeatable value in [0, 1) for a pixel and a seed.
double hash(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / static_cast<double>(0x1000000);
}

// The corners (top-left, top-right, bottom-left, bottom-right) each border
// shape covers, as the auto-tiler reads them.
constexpr int kShapeCorners[10][4] = {{1, 1, 1, 1}, {0, 1, 1, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1},
                                      {0, 0, 0, 1}, {1, 1, 0, 1}, {1, 1, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 0}};

// How much of the landform lies at (u, v) of a tile of that shape: the
// corners blended, with a ragged edge that vanishes on the tile's sides so
// neighbouring tiles meet.
double coverage(int type, double u, double v, int x, int y, int variant) {
    const int* c = kShapeCorners[type];
    double value = c[0] * (1 - u) * (1 - v) + c[1] * u * (1 - v) + c[2] * (1 - u) * v + c[3] * u * v;
    value += (hash(x / 2, y / 2, 77 + variant) - 0.5) * 0.18 * std::sin(kPi * u) * std::sin(kPi * v);
    return value;
}

uint32_t grass_at(int x, int y, int variant) {
    const double n = hash(x, y, 11 + variant);
    if (n < 0.10)
        return rgb(46, 104, 40);
    if (n < 0.22)
        return rgb(88, 158, 66);
    if (n > 0.995)
        return rgb(236, 220, 90);  // a flower
    return (x + y / 2 + variant) % 7 == 0 ? rgb(62, 128, 50) : rgb(70, 138, 56);
}

uint32_t sand_at(int x, int y, int variant) {
    const double n = hash(x, y, 23 + variant);
    if (n < 0.12)
        return rgb(196, 172, 116);
    if (n < 0.18)
        return rgb(238, 220, 168);
    return rgb(220, 198, 140);
}

uint32_t road_at(int x, int y, int variant) {
    // Cobbles of 8 x 4 in offset rows, with darker joints.
    const int row = y / 4;
    const int sx = (x + (row % 2) * 4) % 8, sy = y % 4;
    if (sx == 0 || sy == 0)
        return rgb(104, 96, 88);
    const double n = hash(x / 8 + row * 5, row, 31 + variant);
    return shade(rgb(156, 146, 132), static_cast<int>(n * 28) - 14 + (sy == 1 ? 10 : 0));
}

uint32_t water_at(int x, int y, int variant) {
    // Light wave dashes on a deep blue that brightens a little downwards.
    const double n = hash(x / 3, y, 41 + variant);
    if (n < 0.07 && y % 4 == 1)
        return rgb(140, 190, 240);
    return n < 0.3 ? rgb(44, 92, 176) : rgb(52, 104, 190);
}

uint32_t land_at(int landform, int x, int y, int variant) {
    switch (landform) {
        case kSand: return sand_at(x, y, variant);
        case kRoad: return road_at(x, y, variant);
        case kWater: return water_at(x, y, variant);
        default: return grass_at(x, y, variant);
    }
}

}  // namespace

void Picture::fill(int x, int y, int w, int h, uint32_t c) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            set(i, j, c);
}

void Picture::ellipse(int x, int y, int w, int h, uint32_t c) {
    const double cx = x + w / 2.0, cy = y + h / 2.0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            const double dx = (i + 0.5 - cx) / (w / 2.0), dy = (j + 0.5 - cy) / (h / 2.0);
            if (dx * dx + dy * dy <= 1.0)
                set(i, j, c);
        }
}

Bytes palette_image(const std::vector<Picture>& frames) {
    // Coarsen the colours bit by bit until they fit one palette of 255
    // colours after the transparent one.
    for (int drop = 0; drop <= 4; ++drop) {
        const uint32_t mask = 0xFF000000u | (0xFFu << drop & 0xFFu) * 0x010101u;
        std::map<uint32_t, uint8_t> index;
        std::vector<uint32_t> palette = {0u};
        bool fits = true;
        for (const Picture& p : frames)
            for (uint32_t c : p.argb) {
                if ((c >> 24) == 0)
                    continue;
                const uint32_t k = c & mask;
                if (index.count(k))
                    continue;
                if (palette.size() >= 256) {
                    fits = false;
                    break;
                }
                index[k] = static_cast<uint8_t>(palette.size());
                palette.push_back(k);
            }
        if (!fits)
            continue;
        RukPlainDesc d;
        d.palettes = {palette};
        for (const Picture& p : frames) {
            RukFrameDesc f;
            f.width = p.width;
            f.height = p.height;
            for (uint32_t c : p.argb)
                f.data.push_back((c >> 24) == 0 ? 0 : index[c & mask]);
            d.frames.push_back(f);
        }
        return ruk_write_plain(d);
    }
    return {};
}

Picture landform_tile(int landform, int type, int variant, int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            const double c = type == 0 ? 1.0 : coverage(type, u, v, x, y, variant);
            uint32_t colour = land_at(landform, x, y, variant);
            if (landform == kWater) {
                // The shore: foam at the water's edge, wet sand beyond it.
                if (c < 0.40)
                    continue;
                if (c < 0.5)
                    colour = hash(x, y, 5) < 0.3 ? rgb(206, 186, 132) : rgb(190, 168, 112);
                else if (c < 0.57)
                    colour = rgb(226, 238, 246);
                else if (c < 0.64)
                    colour = rgb(104, 156, 214);
            } else {
                if (c < 0.5)
                    continue;
                if (c < 0.56)
                    colour = landform == kRoad ? rgb(84, 78, 72) : shade(colour, -24);
            }
            // Light from the top left: the upper rows a touch brighter.
            p.set(x, y, shade(colour, y < h / 4 ? 6 : 0));
        }
    return p;
}

std::vector<uint32_t> grass_colours() {
    std::vector<uint32_t> out;
    for (uint32_t c : {rgb(46, 104, 40), rgb(88, 158, 66), rgb(236, 220, 90), rgb(62, 128, 50), rgb(70, 138, 56)}) {
        out.push_back(c);
        out.push_back(shade(c, 6));
    }
    return out;
}

Picture tree() {
    Picture p(30, 40);
    p.fill(13, 26, 5, 14, rgb(110, 72, 40));
    p.fill(13, 26, 1, 14, rgb(80, 50, 28));
    p.ellipse(1, 6, 28, 24, rgb(30, 92, 36));
    p.ellipse(3, 3, 22, 20, rgb(44, 120, 48));
    p.ellipse(6, 2, 14, 12, rgb(72, 156, 70));
    p.ellipse(9, 4, 5, 4, rgb(120, 196, 110));
    return p;
}

Picture house() {
    Picture p(48, 40);
    // Walls, with the sunny side lighter, a door and two windows.
    p.fill(4, 18, 40, 22, rgb(214, 196, 160));
    p.fill(30, 18, 14, 22, rgb(186, 168, 134));
    p.fill(20, 27, 8, 13, rgb(112, 70, 40));
    p.fill(26, 33, 1, 2, rgb(230, 200, 90));
    p.fill(8, 24, 8, 7, rgb(70, 110, 160));
    p.fill(8, 27, 8, 1, rgb(214, 196, 160));
    p.fill(33, 24, 7, 7, rgb(60, 96, 140));
    // The roof: rows of tiles narrowing to the ridge.
    for (int y = 0; y < 19; ++y) {
        const int half = 4 + y * 20 / 18;
        for (int x = 24 - half; x < 24 + half; ++x)
            p.set(x, y, y % 4 == 3 ? rgb(120, 40, 30) : (x < 24 ? rgb(180, 64, 46) : rgb(150, 52, 38)));
    }
    p.fill(36, 2, 4, 8, rgb(120, 110, 104));  // the chimney
    return p;
}

Picture fence() {
    Picture p(32, 16);
    for (int x : {1, 11, 21, 29}) {
        p.fill(x, 2, 3, 14, rgb(150, 104, 58));
        p.set(x + 1, 1, rgb(150, 104, 58));
        p.fill(x + 2, 3, 1, 13, rgb(110, 74, 40));
    }
    p.fill(0, 5, 32, 2, rgb(176, 126, 72));
    p.fill(0, 11, 32, 2, rgb(176, 126, 72));
    return p;
}

Picture character(const Look& look, int way, int step, int w, int h) {
    Picture p(w, h);
    const int cx = w / 2;
    // Sideways ways turn the figure: a narrower body, the face to one side.
    const int side = (way >= 1 && way <= 3) ? -1 : (way >= 5 && way <= 7) ? 1 : 0;
    const bool back = way >= 3 && way <= 5;
    const int bodyW = side != 0 && (way == 2 || way == 6) ? w / 2 - 1 : w / 2 + 2;
    const int headH = h / 4, headW = headH + 2;
    const int headY = 1, bodyY = headY + headH, legY = h * 2 / 3;
    // Shadow on the ground.
    p.ellipse(cx - w / 3, h - 4, 2 * w / 3, 4, 0x60000000u);
    // Legs: apart in mid-stride.
    const uint32_t legs = look.robe ? look.cloth : look.trousers;
    const int stride = step ? 2 : 0;
    p.fill(cx - 4 - stride, legY, 3, h - legY - 2, legs);
    p.fill(cx + 1 + stride, legY, 3, h - legY - 2, shade(legs, -20));
    p.fill(cx - 4 - stride, h - 3, 4, 2, rgb(60, 40, 30));
    p.fill(cx + 1 + stride, h - 3, 4, 2, rgb(60, 40, 30));
    // Body (a robe reaches further down), its shaded side, a belt.
    const int bodyBottom = look.robe ? h - 4 : legY + 2;
    p.fill(cx - bodyW / 2, bodyY, bodyW, bodyBottom - bodyY, look.cloth);
    p.fill(cx + bodyW / 2 - 2, bodyY, 2, bodyBottom - bodyY, shade(look.cloth, -40));
    p.fill(cx - bodyW / 2, legY - 2, bodyW, 2, rgb(70, 44, 26));
    // Arms swing with the stride.
    const int swing = step ? 2 : 0;
    p.fill(cx - bodyW / 2 - 2, bodyY + 1 + swing, 2, h / 3 - 2, shade(look.cloth, -25));
    p.fill(cx + bodyW / 2, bodyY + 1 + (2 - swing), 2, h / 3 - 2, shade(look.cloth, -25));
    p.fill(cx - bodyW / 2 - 2, bodyY + h / 3 - 1 + swing, 2, 2, look.skin);
    p.fill(cx + bodyW / 2, bodyY + h / 3 - 1 + (2 - swing), 2, 2, look.skin);
    // Head: hair over the back of it, eyes on the side it faces.
    const int hx = cx - headW / 2 + side;
    p.ellipse(hx, headY, headW, headH + 1, look.skin);
    if (back) {
        p.ellipse(hx, headY, headW, headH + 1, look.hair);
    } else {
        p.fill(hx, headY, headW, 2, look.hair);
        const int ex = cx + side * 2;
        if (side <= 0)
            p.set(ex - 2, headY + headH / 2, rgb(20, 20, 30));
        if (side >= 0)
            p.set(ex + 1, headY + headH / 2, rgb(20, 20, 30));
    }
    return p;
}

Picture portrait(const Look& look, uint32_t frame, int size) {
    Picture p(size, size);
    p.fill(0, 0, size, size, frame);
    p.fill(2, 2, size - 4, size - 4, rgb(56, 64, 96));
    p.ellipse(4, size * 3 / 4 - 2, size - 8, size / 2, shade(look.cloth, 12));
    p.ellipse(size / 4, size / 6, size / 2, size / 2 + 2, look.skin);
    p.fill(size / 4, size / 6, size / 2, 3, look.hair);
    p.fill(size / 2 - 4, size / 6 + size / 4, 2, 2, rgb(20, 20, 30));
    p.fill(size / 2 + 2, size / 6 + size / 4, 2, 2, rgb(20, 20, 30));
    p.fill(size / 2 - 2, size / 6 + size / 2 - 3, 4, 1, rgb(150, 70, 60));
    // The frame again over the shoulders that reach it.
    p.fill(0, size - 2, size, 2, frame);
    p.fill(0, 0, 2, size, frame);
    p.fill(size - 2, 0, 2, size, frame);
    return p;
}

Picture helm(int w, int h) {
    Picture p(w, h);
    p.ellipse(1, 2, w - 2, 2 * h - 4, rgb(200, 204, 216));
    p.fill(0, h - 3, w, 3, rgb(150, 154, 170));
    p.ellipse(3, 3, w / 3, h / 2, rgb(240, 242, 250));
    p.fill(w / 2 - 1, 0, 2, 3, rgb(200, 40, 40));  // the plume
    // Nothing below the rim.
    for (int y = h; y < p.height; ++y)
        for (int x = 0; x < w; ++x)
            p.set(x, y, 0);
    return p;
}

Picture outmap_block(int kind, uint32_t base, int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (std::abs(2 * x - w + 1) * h + std::abs(2 * y - h + 1) * w > w * h)
                continue;
            uint32_t c = base;
            const double n = hash(x, y, 90 + kind);
            if (kind == 0 && (x + 2 * y) % 12 < 2)
                c = shade(base, -18);  // furrows
            else if (kind == 1 && n < 0.08)
                c = rgb(130, 120, 104);  // stones
            else if (kind == 2 && hash(x / 6, y / 4, 91) < 0.35 && (x % 6 + y % 4) < 6)
                c = shade(base, -26);  // tree tops
            else if (n < 0.1)
                c = shade(base, 10);
            // The edge in the light and in the shade.
            if (std::abs(2 * x - w + 1) * h + std::abs(2 * y - h + 1) * w > w * h - 2 * (w + h))
                c = shade(c, y < h / 2 ? 24 : -30);
            p.set(x, y, c);
        }
    return p;
}

namespace {

Picture resource_art(int kind) {
    Picture p(44, 34);
    p.ellipse(2, 24, 40, 10, 0x50000000u);
    switch (kind) {
        case 0:  // grey rocks with gold in them and a pit's dark mouth
            p.ellipse(2, 8, 40, 24, rgb(120, 116, 110));
            p.ellipse(6, 6, 26, 20, rgb(150, 146, 138));
            p.ellipse(16, 18, 14, 10, rgb(40, 32, 28));
            for (const auto& g : {std::make_pair(10, 10), std::make_pair(26, 9), std::make_pair(33, 17),
                                  std::make_pair(8, 19), std::make_pair(20, 12)})
                p.ellipse(g.first, g.second, 5, 4, kGoldColour);
            p.set(11, 10, rgb(255, 244, 180));
            p.set(27, 9, rgb(255, 244, 180));
            break;
        case 1:  // logs, their cut ends showing
            for (int row = 0; row < 3; ++row)
                for (int i = 0; i < 3 - row; ++i) {
                    const int x = 6 + i * 11 + row * 5, y = 20 - row * 9;
                    p.ellipse(x, y, 11, 11, rgb(120, 80, 44));
                    p.ellipse(x + 2, y + 2, 7, 7, rgb(214, 172, 110));
                    p.set(x + 5, y + 5, rgb(150, 104, 58));
                }
            break;
        case 2:  // cut stone blocks
            for (int i = 0; i < 4; ++i)
                p.fill(4 + (i % 2) * 18 + (i / 2) * 8, 20 - (i / 2) * 10, 16, 10, rgb(176 - i * 8, 172 - i * 8, 166 - i * 8));
            break;
        default:  // rows of wheat
            p.ellipse(2, 10, 40, 22, rgb(150, 110, 60));
            for (int y = 12; y < 30; y += 4)
                for (int x = 6; x < 40; x += 3)
                    if (hash(x, y, 3) < 0.8)
                        p.fill(x, y - 2, 1, 3, rgb(232, 200, 90));
            break;
    }
    return p;
}

}  // namespace

Picture resource_picture(int kind) {
    // The level plate covers the lowest 39 rows above the point: the art
    // stands on top of them.
    const Picture art = resource_art(kind);
    Picture p(art.width + 4, art.height + kPlateHeight + 2);
    for (int y = 0; y < art.height; ++y)
        for (int x = 0; x < art.width; ++x)
            p.set(x + 2, y + 2, art.at(x, y));
    return p;
}

Picture plate_part(int part, int w, int h) {
    Picture p(w, h);
    const uint32_t edge = rgb(120, 84, 40);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The ends are rounded: a half ellipse on the outer side.
            const double dx = part == 0 ? (w - x - 0.5) / w : part == 2 ? (x + 0.5) / w : 0;
            const double dy = (y + 0.5 - h / 2.0) / (h / 2.0);
            const double r = dx * dx + dy * dy;
            if (part != 1 && r > 1.0)
                continue;
            const bool border = y < 2 || y >= h - 2 || (part != 1 && r > 0.72);
            p.set(x, y, border ? edge : kPlateColour);
        }
    return p;
}

}  // namespace sampleart

}  // namespace fixtures
