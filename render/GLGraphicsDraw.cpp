// The canvas's drawing operations: lines, rectangles, rounded rectangles,
// arcs, triangles, strings and textured quads. Each computes its geometry in
// logical units, tests its box against the clip and appends to the current
// batch with the canvas's depth and colour. Point lists are built in the
// static scratch area, which holds kTempPoints points.
#include <cmath>
#include <cstdlib>

#include "cpci/gl/GLFontTexture.h"
#include "cpci/gl/GLTextures.h"
#include "lib/string.h"
#include "render/GLGraphics.h"
#include "lib/saturate.h"

namespace {

// The longest point list the scratch area holds, and so the largest arc
// angle (plus one point) and corner radius (plus one point) drawn.
constexpr int kMaxPoints = CGLGraphics::kTempPoints;
// With 5000 floats there are 1666 points, so this is 1665: a list running from 0 up to the limit
// inclusive still fits.
constexpr int kMaxRadius = kMaxPoints - 1;
// Triangle lists are flushed in pieces of whole triangles.
constexpr int kTrianglePoints = (kMaxPoints / 3) * 3;

// Takes 64 bits so that callers can do the arithmetic first and narrow afterwards; INT32_MAX + 1
// comes out as INT32_MAX instead of wrapping to a negative coordinate.
inline int clamp_int(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int>(v));
}

// Sums of caller coordinates and sizes, kept inside the int range.
inline int add(int a, int64_t b) { return clamp_int(int64_t(a) + b); }

inline int clamp_radius(int r) { return r < 0 ? 0 : (r > kMaxRadius ? kMaxRadius : r); }

inline int16_t clamp_short(int64_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// Writes point i of the scratch area in drawing coordinates.
inline void put(float* scratch, int i, float x, float y, float z) {
    // Callers think with y growing downward; the stored y grows upward, so the sign is turned
    // here. Code that writes vertices without going through this helper has to do the same.
    scratch[i * 3] = x;
    scratch[i * 3 + 1] = -y;
    scratch[i * 3 + 2] = z;
}

}  // namespace

// ---------------------------------------------------------------- lines and rectangles

void CGLGraphics::drawLine(int x1, int y1, int x2, int y2) {
    const int minX = x1 < x2 ? x1 : x2, minY = y1 < y2 ? y1 : y2;
    // The box counts both end points: from x 3 to 7 it is 5 wide, and a vertical line is 1 wide
    // rather than 0. The difference is taken in 64 bits because two int ends can lie further apart
    // than an int can hold.
    const int w = clamp_int(std::llabs(int64_t(x2) - x1) + 1);
    const int h = clamp_int(std::llabs(int64_t(y2) - y1) + 1);
    // The test may open a new clipped batch, so currentPaint must be read after it, never kept
    // from before. The other operations that test a box follow the same order.
    if (!checkApplyClip(static_cast<float>(minX), static_cast<float>(minY), w, h))
        return;
    float* p = tempVertexBuffer;
    put(p, 0, x1 + 0.1f, static_cast<float>(y1), z);
    put(p, 1, x2 + 0.1f, static_cast<float>(y2), z);
    currentPaint->drawLines(p, 2, static_cast<int>(drawColor));
}

void CGLGraphics::drawRect(int x, int y, int w, int h) {
    if (!checkApplyClip(static_cast<float>(x), static_cast<float>(y), w, h))
        return;
    // The outline sits one unit right of x: with x = 10 and w = 20 it runs from 11 to 31. The
    // right and bottom sums are made in 64 bits before they become floats.
    const float l = x + 1.0f, r = static_cast<float>(int64_t(x) + w + 1);
    const float t = static_cast<float>(y), b = static_cast<float>(int64_t(y) + h);
    float* p = tempVertexBuffer;
    // One strip goes down the left side, along the bottom, up the right side and back along the
    // top. The sixth point retraces the left side and ends one unit below the bottom edge.
    put(p, 0, l, t, z);
    put(p, 1, l, b, z);
    put(p, 2, r, b, z);
    put(p, 3, r, t, z);
    put(p, 4, l, t, z);
    put(p, 5, l, b + 1.0f, z);
    currentPaint->drawLines(p, 6, static_cast<int>(drawColor));
}

void CGLGraphics::fillRect(int x, int y, int w, int h) {
    if (!checkApplyClip(static_cast<float>(x), static_cast<float>(y), w, h))
        return;
    const float l = static_cast<float>(x), r = static_cast<float>(int64_t(x) + w);
    const float t = static_cast<float>(y), b = static_cast<float>(int64_t(y) + h);
    float* p = tempVertexBuffer;
    // The triangles share the diagonal from bottom left to top right and wind in opposite
    // directions, so turning on face culling in GL would drop half of the rectangle.
    put(p, 0, l, t, z);
    put(p, 1, l, b, z);
    put(p, 2, r, t, z);
    put(p, 3, l, b, z);
    put(p, 4, r, t, z);
    put(p, 5, r, b, z);
    currentPaint->fillTriangles(p, 6, static_cast<int>(drawColor));
}

void CGLGraphics::fillTriangle(int x1, int y1, int x2, int y2, int x3, int y3) {
    float* p = tempVertexBuffer;
    put(p, 0, static_cast<float>(x1), static_cast<float>(y1), z);
    put(p, 1, static_cast<float>(x2), static_cast<float>(y2), z);
    put(p, 2, static_cast<float>(x3), static_cast<float>(y3), z);
    currentPaint->fillTriangles(p, 3, static_cast<int>(drawColor));
}

// Appends the points gathered so far and sets the caller's counter back to 0, so writing goes on
// from the start of the scratch area. That is possible because fillTriangles copies the points
// into the vertex buffer before it returns.
void CGLGraphics::flushTriangles(int& used) {
    if (used > 0)
        currentPaint->fillTriangles(tempVertexBuffer, used, static_cast<int>(drawColor));
    used = 0;
}

// ---------------------------------------------------------------- rounded rectangles

_intarr* CGLGraphics::getRoundPoints(int rx, int ry) {
    // Clamping comes before the key is compared, so all oversized radii share one cache entry. The
    // canvas owns the array; the returned pointer is good until a call with other radii frees it.
    rx = clamp_radius(rx);
    ry = clamp_radius(ry);
    if (roundPoints && roundKey[0] == rx && roundKey[1] == ry)
        return roundPoints;
    if (roundPoints)
        object_free(reinterpret_cast<_object*>(roundPoints));
    // Floats are needed here: with both radii at 1665 the product A * B is about 7.7e12, far
    // beyond an int.
    const float A = static_cast<float>(rx) * rx, B = static_cast<float>(ry) * ry;
    // One point for each unit step along the longer radius, both ends included, so neighbouring
    // points never lie more than one unit apart on that axis.
    const int n = (rx >= ry ? rx : ry) + 1;
    roundPoints = intarr_create(n * 2);
    if (!roundPoints)
        return nullptr;
    // The key is stored after the array exists. If creation fails, the pointer is null and the
    // next call tries again whatever the key says.
    roundKey[0] = rx;
    roundKey[1] = ry;
    int32_t* out = roundPoints->data;
    // Float rounding can leave the last term a hair below zero.
    auto root = [](float v) { return v > 0 ? static_cast<int>(std::sqrt(v)) : 0; };
    // Steps along x from (0, ry) to (rx, 0). With rx = 5 and ry = 3, i = 3 gives (225 - 81) / 25 =
    // 5.76, whose root 2.4 is cut to 2, so the point is (3, 2). When both radii are 0 the loop
    // does not run, so nothing is divided by A = 0.
    if (rx >= ry) {
        out[0] = 0;
        out[1] = ry;
        for (int i = 1; i <= rx; ++i) {
            out[i * 2] = i;
            out[i * 2 + 1] = root((A * B - static_cast<float>(i) * i * B) / A);
        }
    } else {
        // The tall case steps along y, from (rx, 0) to (0, ry). B cannot be 0 here, because ry is
        // greater than an rx that is at least 0.
        out[0] = rx;
        out[1] = 0;
        for (int i = 1; i <= ry; ++i) {
            out[i * 2] = root((A * B - static_cast<float>(i) * i * A) / B);
            out[i * 2 + 1] = i;
        }
    }
    return roundPoints;
}

void CGLGraphics::drawRoundRect(int x, int y, int w, int h, int rx, int ry) {
    if (!checkApplyClip(static_cast<float>(x), static_cast<float>(y), w, h))
        return;
    // The same clamp as in getRoundPoints, so the straight sides end where the corner curves
    // begin.
    rx = clamp_radius(rx);
    ry = clamp_radius(ry);
    const int right = add(x, w), bottom = add(y, h);
    // With x = 10, w = 20 and rx = 4 the top side runs from 14 to 26. The bottom and right sides
    // lie at bottom - 1 and right - 1, the last row and column inside the box.
    drawLine(add(x, rx), y, add(right, -rx), y);
    drawLine(add(x, rx), add(bottom, -1), add(right, -rx), add(bottom, -1));
    drawLine(x, add(y, ry), x, add(bottom, -ry));
    drawLine(add(right, -1), add(y, ry), add(right, -1), add(bottom, -ry));
    _intarr* points = getRoundPoints(rx, ry);
    if (!points)
        return;
    const int n = points->length / 2;
    const int32_t* pt = points->data;
    // Per corner: centre and the signs of the point offsets.
    const float cx[4] = {float(add(x, rx)), float(add(right, -rx - 1)), float(add(x, rx)), float(add(right, -rx - 1))};
    // The far centres are one unit further in, so the curves land on the sides drawn above: with
    // right = 30 and rx = 4 the centre is 25, and the offset 4 reaches 29, which is right - 1.
    const float cy[4] = {float(add(y, ry)), float(add(y, ry)), float(add(bottom, -ry - 1)), float(add(bottom, -ry - 1))};
    const int sx[4] = {-1, 1, -1, 1}, sy[4] = {-1, -1, 1, 1};
    // Each corner is its own strip, since drawLines opens a new run each time; in a single strip
    // the end of one corner would be joined to the start of the next.
    for (int c = 0; c < 4; ++c) {
        float* p = tempVertexBuffer;
        for (int i = 0; i < n; ++i)
            put(p, i, cx[c] + sx[c] * pt[i * 2], cy[c] + sy[c] * pt[i * 2 + 1], z);
        currentPaint->drawLines(p, n, static_cast<int>(drawColor));
    }
}

void CGLGraphics::fillRoundRect(int x, int y, int w, int h, int rx, int ry) {
    rx = clamp_radius(rx);
    ry = clamp_radius(ry);
    const int right = add(x, w), bottom = add(y, h);
    // Two strips between the corners and a full-width middle band, without overlap, so a
    // translucent colour is not blended twice. A 20 by 10 box with radii 4 and 3 gives 12 by 3
    // twice and 20 by 4 once, leaving four 4 by 3 corners.
    fillRect(add(x, rx), y, add(w, -2 * rx), ry);
    fillRect(add(x, rx), add(bottom, -ry), add(w, -2 * rx), ry);
    fillRect(x, add(y, ry), w, add(h, -2 * ry));
    _intarr* points = getRoundPoints(rx, ry);
    // Fewer than four values means a single point, which happens when both radii are 0; the
    // rectangles then cover the whole box.
    if (!points || points->length < 4)
        return;
    const int n = points->length / 2;
    const int32_t* pt = points->data;
    // Unlike the outline, the fill takes no extra unit off the far centres, because filled shapes
    // reach right up to the box edge.
    const float cx[4] = {float(add(x, rx)), float(add(right, -rx)), float(add(x, rx)), float(add(right, -rx))};
    const float cy[4] = {float(add(y, ry)), float(add(y, ry)), float(add(bottom, -ry)), float(add(bottom, -ry))};
    const int sx[4] = {-1, 1, -1, 1}, sy[4] = {-1, -1, 1, 1};
    int used = 0;
    for (int c = 0; c < 4; ++c) {
        for (int i = 1; i < n; ++i) {
            // Flushed before a triangle that would not fit, so none is split between pieces. A
            // piece holds 555 triangles: a radius of 200 needs 800 for the four corners and goes
            // out as 555 and 245.
            if (used + 3 > kTrianglePoints)
                flushTriangles(used);
            float* p = tempVertexBuffer;
            put(p, used++, cx[c], cy[c], z);
            put(p, used++, cx[c] + sx[c] * pt[(i - 1) * 2], cy[c] + sy[c] * pt[(i - 1) * 2 + 1], z);
            put(p, used++, cx[c] + sx[c] * pt[i * 2], cy[c] + sy[c] * pt[i * 2 + 1], z);
        }
    }
    flushTriangles(used);
}

// ---------------------------------------------------------------- arcs

_shortarr* CGLGraphics::getArcPoints(int w, int h, int start, int arc) {
    // A negative sweep yields null, and both arc operations then draw nothing. A sweep of 0 still
    // yields one point.
    if (arc < 0)
        return nullptr;
    if (arc > kMaxRadius)
        arc = kMaxRadius;
    // Compared after the sweep is limited, so longer sweeps reuse the same entry. As with the
    // round points, the array belongs to the canvas and lasts until the parameters change.
    if (arcPoints && arcKey[0] == w && arcKey[1] == h && arcKey[2] == start && arcKey[3] == arc)
        return arcPoints;
    if (arcPoints)
        object_free(reinterpret_cast<_object*>(arcPoints));
    arcPoints = shortarr_create((arc + 1) * 2);
    if (!arcPoints)
        return nullptr;
    arcKey[0] = w;
    arcKey[1] = h;
    arcKey[2] = start;
    arcKey[3] = arc;
    const int64_t hw = w / 2, hh = h / 2;
    for (int i = 0; i <= arc; ++i) {
        // Added in 64 bits because start may be near the int limit. A negative start leaves a
        // negative remainder, which the sine and cosine lookups accept.
        const int angle = static_cast<int>((int64_t(start) + i) % 360);
        // Points are offsets from the centre, cut toward zero, with y growing upward. For w = h =
        // 101 the half size is 50, and 60 degrees gives x = 50 * 5000 / 10000 = 25 and y = 50 *
        // 8660 / 10000 = 43.
        arcPoints->data[i * 2] = clamp_short(hw * cosDegrees(angle) / 10000);
        arcPoints->data[i * 2 + 1] = clamp_short(hh * sinDegrees(angle) / 10000);
    }
    return arcPoints;
}

void CGLGraphics::drawArc(int x, int y, int w, int h, int start, int arc) {
    // (x, y) is the centre, so half the size is taken off to get the top left corner that the clip
    // test expects.
    if (!checkApplyClip(static_cast<float>(add(x, -(w / 2))), static_cast<float>(add(y, -(h / 2))), w, h))
        return;
    _shortarr* points = getArcPoints(w, h, start, arc);
    if (!points)
        return;
    const int n = points->length / 2;
    float* p = tempVertexBuffer;
    // The point's y is subtracted because the offsets grow upward while canvas y grows downward.
    // At most 1666 points come back, which just fits the scratch area.
    for (int i = 0; i < n; ++i)
        put(p, i, static_cast<float>(x) + points->data[i * 2], static_cast<float>(y) - points->data[i * 2 + 1], z);
    currentPaint->drawLines(p, n, static_cast<int>(drawColor));
}

void CGLGraphics::fillArc(int x, int y, int w, int h, int start, int arc) {
    if (!checkApplyClip(static_cast<float>(add(x, -(w / 2))), static_cast<float>(add(y, -(h / 2))), w, h))
        return;
    _shortarr* points = getArcPoints(w, h, start, arc);
    if (!points)
        return;
    const int n = points->length / 2;
    const int16_t* pt = points->data;
    int used = 0;
    for (int i = 1; i < n; ++i) {
        // Small arcs round many neighbouring degrees to the same point, and those would be
        // triangles without area. With w = h = 2, for instance, 1 to 89 degrees all give (0, 0).
        if (pt[(i - 1) * 2] == pt[i * 2] && pt[(i - 1) * 2 + 1] == pt[i * 2 + 1])
            continue;
        if (used + 3 > kTrianglePoints)
            flushTriangles(used);
        float* p = tempVertexBuffer;
        put(p, used++, static_cast<float>(x), static_cast<float>(y), z);
        put(p, used++, static_cast<float>(x) + pt[(i - 1) * 2], static_cast<float>(y) - pt[(i - 1) * 2 + 1], z);
        put(p, used++, static_cast<float>(x) + pt[i * 2], static_cast<float>(y) - pt[i * 2 + 1], z);
    }
    flushTriangles(used);
}

// ---------------------------------------------------------------- strings

CGLFontTexture* CGLGraphics::placeText(_wstring* s, int extra, int& x, int& y, int anchor) {
    if (!s || s->length <= 0)
        return nullptr;
    CGLFontTexture* font = getFontTexture();
    if (!font)
        return nullptr;
    // The extra size counts in the anchoring too: a 30 wide text with extra 2, centred, moves left
    // by 16 instead of 15.
    const int w = font->stringWidth(s) + extra;
    const int h = font->getFontHeight() + extra;
    if (anchor != 0) {
        // The masked value must match exactly: 1 centres the text on x, 8 puts its right edge
        // there, and everything else, such as both bits together, leaves x as the left edge.
        if ((anchor & 0x0D) == 1)
            x -= w / 2;
        else if ((anchor & 0x0D) == 8)
            x -= w;
        // The same scheme for y: 2 centres, 0x20 puts the bottom edge on y, and other values keep
        // y as the top.
        if ((anchor & 0x32) == 2)
            y -= h / 2;
        else if ((anchor & 0x32) == 0x20)
            y -= h;
    }
    if (!checkApplyClip(static_cast<float>(x), static_cast<float>(y), w, h))
        return nullptr;
    return font;
}

void CGLGraphics::drawString(_wstring* s, int x, int y, int anchor) {
    // x and y are passed by reference and come back as the top left corner of the text, so they
    // must not be used as the anchor point afterwards.
    CGLFontTexture* font = placeText(s, 0, x, y, anchor);
    if (!font)
        return;
    currentPaint->drawString(font, s, static_cast<float>(x), static_cast<float>(y), z, static_cast<int>(drawColor));
}

void CGLGraphics::draw3DString(_wstring* s, int x, int y, int anchor, int outline) {
    CGLFontTexture* font = placeText(s, 2, x, y, anchor);
    if (!font)
        return;
    uint32_t edge = static_cast<uint32_t>(outline);
    // An outline without an alpha byte is taken as opaque: 0x102030 becomes 0xFF102030. A fully
    // transparent outline therefore cannot be asked for.
    if ((edge & 0xFF000000u) == 0)
        edge |= 0xFF000000u;
    // The outline needs the filter applied here, whereas drawColor already contains it.
    const int edgeColour = filterColor(static_cast<int>(edge), colorFilter);
    currentPaint->draw3DString(font, s, static_cast<float>(x), static_cast<float>(y), z, static_cast<int>(drawColor),
                               edgeColour);
}

// ---------------------------------------------------------------- textured quads

void CGLGraphics::drawTexture(CGLTextureWrapper* wrapper, int area, int transform, float x, float y, float w, float h,
                              int argb) {
    if (!wrapper)
        return;
    // The area's size is looked up once, here, for the box and the quad.
    if (w == -1)
        w = static_cast<float>(wrapper->getAreaWidth(area));
    if (h == -1)
        h = static_cast<float>(wrapper->getAreaHeight(area));
    // Transforms above 3 swap the sides, so a 30 by 10 area is tested as a 10 by 30 box. The batch
    // still gets w and h unswapped, because it makes the same swap when it places the corners.
    const bool turned = transform > 3;
    if (!checkApplyClip(x, y, saturate_to_int(turned ? h : w), saturate_to_int(turned ? w : h)))
        return;
    currentPaint->drawTexture(wrapper, area, transform, x, y, z, argb, w, h);
}

void CGLGraphics::drawTexture(CGLTextureWrapper* wrapper, int area, int transform, float x, float y, float w,
                              float h) {
    // Without a colour of its own the quad takes the colour filter as its vertex colour; the
    // filter's initial value -1 is opaque white.
    drawTexture(wrapper, area, transform, x, y, w, h, colorFilter);
}

void CGLGraphics::drawTexture(CGLTextureWrapper* wrapper, int area, int transform, float x, float y, int argb) {
    drawTexture(wrapper, area, transform, x, y, -1.0f, -1.0f, argb);
}

void CGLGraphics::drawTexture(CGLTextureWrapper* wrapper, int area, int transform, float x, float y) {
    drawTexture(wrapper, area, transform, x, y, -1.0f, -1.0f, colorFilter);
}

void CGLGraphics::drawTextureRotate(CGLTextureWrapper* wrapper, int area, int pivotX, int pivotY, int angle, float x,
                                    float y) {
    currentPaint->drawTextureRotate(wrapper, area, pivotX, pivotY, angle, x, y, z, colorFilter);
}

void CGLGraphics::drawTextureFree(CGLTextureWrapper* wrapper, int area, const float* corners, int argb,
                                  const CGLPaintOption& option) {
    // The corners are handed on as they are: their y is not negated and the canvas depth is not
    // added. The given colour is combined with the filter here, since the batch stores colours as
    // it gets them.
    currentPaint->drawTextureFree(wrapper, area, corners, filterColor(argb, colorFilter), option);
}
