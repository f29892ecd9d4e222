// Integer trigonometry, square root, distances and rectangle tests.
#include "image/MathUtils.h"

// Gives sines and cosines scaled by 10000, whole-number square roots, distances, gaps between
// rectangles and point tests. sin folds every angle onto this quarter wave, cos goes through sin,
// and distance goes through sqrt. No state is kept between calls.
const int MathUtils::SIN_TABLE[91] = {
    0,    175,  349,  523,  698,  872,  1045, 1219, 1392, 1564, 1736, 1908, 2079, 2250, 2419, 2588,
    2756, 2924, 3090, 3256, 3420, 3584, 3746, 3907, 4067, 4226, 4384, 4540, 4695, 4848, 5000, 5150,
    5299, 5446, 5592, 5736, 5878, 6018, 6157, 6293, 6428, 6561, 6691, 6820, 6947, 7071, 7193, 7314,
    7431, 7547, 7660, 7771, 7880, 7986, 8090, 8192, 8290, 8387, 8480, 8572, 8660, 8746, 8829, 8910,
    8988, 9063, 9135, 9205, 9272, 9336, 9397, 9455, 9511, 9563, 9613, 9659, 9703, 9744, 9781, 9816,
    9848, 9877, 9903, 9925, 9945, 9962, 9976, 9986, 9994, 9998, 10000};

int MathUtils::sin(int degrees) {
    // Raised into 0-359 first; 64 bits so the most negative angle cannot
    // overflow on the way.
    int64_t a = degrees;
    // Adds enough whole turns to pass zero: -450 gains (450 / 360 + 1) * 360 = 720 and becomes
    // 270, giving -10000.
    if (a < 0)
        a += (-a / 360 + 1) * 360;
    int d = static_cast<int>(a % 360);
    if (d <= 90)
        return SIN_TABLE[d];
    if (d <= 180)
        return SIN_TABLE[180 - d];
    if (d <= 270)
        return -SIN_TABLE[d - 180];
    return -SIN_TABLE[360 - d];
}

int MathUtils::cos(int degrees) {
    return sin(static_cast<int>(90 - static_cast<int64_t>(degrees)));
}

_RUKINT64 MathUtils::sqrt(_RUKINT64 value) {
    const _RUKINT64 zero = INT64InitV(0);
    if (INT64Lt(value, zero))
        return zero;
    // Works out the root bit by bit from the largest power of four in a signed 64-bit value,
    // rounding down. For 10, the trial 4 leaves 6, then the trial 5 leaves 1 and the root is 3.
    _RUKINT64 bit = INT64LeftMove(INT64InitV(1), 62);
    _RUKINT64 result = zero;
    while (INT64Gt(bit, zero)) {
        _RUKINT64 trial = INT64Plus(result, bit);
        if (INT64Gte(value, trial)) {
            value = INT64Sub(value, trial);
            result = INT64Plus(INT64RightMove(result, 1), bit);
        } else {
            result = INT64RightMove(result, 1);
        }
        bit = INT64RightMove(bit, 2);
    }
    return result;
}

int MathUtils::distance(int x1, int y1, int x2, int y2) {
    _RUKINT64 dx = INT64Sub(INT64InitV(x2), INT64InitV(x1));
    _RUKINT64 dy = INT64Sub(INT64InitV(y2), INT64InitV(y1));
    _RUKINT64 squares = INT64Plus(INT64Mul(dx, dx), INT64Mul(dy, dy));
    return static_cast<int>(sqrt(squares).low);
}

int MathUtils::calculateDistance(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2, int side) {
    int gap;
    // side tells where the second rectangle lies: 0 above, 1 left, 2 right, 3 below. With y1 = 50,
    // y2 = 10 and h2 = 30, side 0 gives 10; overlap gives 0.
    switch (side) {
    case 0:
        gap = y1 - (y2 + h2);
        break;
    case 1:
        gap = x1 - (x2 + w2);
        break;
    case 2:
        gap = x2 - (x1 + w1);
        break;
    case 3:
        gap = y2 - (y1 + h1);
        break;
    default:
        return 0;
    }
    return gap < 0 ? 0 : gap;
}

bool MathUtils::rectIn(int px, int py, _intarr* rect) {
    if (!rect || rect->length < 4)
        return false;
    return rectIn(rect->data[0], rect->data[1], rect->data[2], rect->data[3], px, py);
}

bool MathUtils::rectIn(int x, int y, int w, int h, int px, int py) {
    // All four edges count as inside, so x = 0 and w = 10 accept px from 0 to 10.
    return px >= x && px <= x + w && py >= y && py <= y + h;
}

int MathUtils::round(int a, int b) {
    if (b == 0)
        return 0;
    return a / b + (a % b >= b / 2 ? 1 : 0);
}
