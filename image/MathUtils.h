// MathUtils: integer trigonometry in whole degrees (sine and cosine scaled
// by 10000 from a 91-entry table), the 64-bit integer square root and
// distance, the gap between two boxes, and rectangle tests.
#pragma once

#include "lib/int64.h"
#include "lib/object.h"

class MathUtils {
public:
    static int sin(int degrees);
    static int cos(int degrees);
    // floor(sqrt(value)); 0 for a negative value.
    static _RUKINT64 sqrt(_RUKINT64 value);
    // The distance between two points, from 64-bit squares (low word).
    static int distance(int x1, int y1, int x2, int y2);
    // The gap between box 1 and box 2 on one side (0 down: box 2 above,
    // 1 right: box 2 to the left, 2 left: box 2 to the right, 3 up: box 2
    // below), never below 0; 0 for any other side.
    static int calculateDistance(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2, int side);
    // The point inside the rectangle, edges included: rect is {x, y, w, h}.
    static bool rectIn(int px, int py, _intarr* rect);
    static bool rectIn(int x, int y, int w, int h, int px, int py);
    // a / b, plus 1 when the remainder is at least half of b; 0 when b is 0.
    static int round(int a, int b);

    static const int SIN_TABLE[91];
};
