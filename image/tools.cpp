// Direction tables, box union, digit lists and the server notification.
#include "image/tools.h"

#include "lib/string.h"
#include "image/services.h"

namespace {

// Rows are direction codes, columns the x and y parts; y grows downwards. Each kBack row negates
// the same kMove row, so the wobble swings equally to both sides.
constexpr int kMove[4][2] = {{0, 1}, {1, 0}, {-1, 0}, {0, -1}};
constexpr int kBack[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};

int component(const int (&table)[4][2], int8_t axis, int direction) {
    if (direction < 0 || direction > 3 || axis < 0 || axis > 1)
        return 0;
    return table[direction][axis];
}

}  // namespace

void tools_merge_box(_intarr* box, _intarr* other) {
    // Width alone marks a box as empty; the height is not looked at.
    if (!box || !other || box->length < 4 || other->length < 4 || other->data[2] == 0)
        return;
    int32_t* b = box->data;
    const int32_t* o = other->data;
    if (b[2] == 0) {
        for (int i = 0; i < 4; ++i)
            b[i] = o[i];
        return;
    }
    // All four edges are worked out before b is written, since right and bottom still need the old
    // origin. {0, 0, 10, 10} with {5, -5, 10, 10} gives {0, -5, 15, 15}.
    int x = b[0] < o[0] ? b[0] : o[0];
    int y = b[1] < o[1] ? b[1] : o[1];
    int right = b[0] + b[2] > o[0] + o[2] ? b[0] + b[2] : o[0] + o[2];
    int bottom = b[1] + b[3] > o[1] + o[3] ? b[1] + b[3] : o[1] + o[3];
    b[0] = x;
    b[1] = y;
    b[2] = right - x;
    b[3] = bottom - y;
}

int tools_calulate_step_with_move_matrix(int8_t axis, int direction, int speed) {
    return speed * component(kMove, axis, direction);
}

int tools_calculate_step_with_back_matrix(int8_t axis, int direction, int speed) {
    return speed * component(kBack, axis, direction);
}

int tools_calulate_offset_with_vibra_matrix(int8_t axis, int direction, int phase) {
    // Even phases wobble along the move table, odd ones back.
    return component((phase & 1) ? kBack : kMove, axis, direction);
}

int tools_calulate_dir(int x1, int y1, int x2, int y2, int8_t fourWay) {
    // Widened first, because the difference of two distant ints can overflow 32 bits.
    int64_t dx = static_cast<int64_t>(x2) - x1;
    int64_t dy = static_cast<int64_t>(y2) - y1;
    // A tie counts as horizontal, and identical points give 1. From (0, 0) to (3, -5) the result
    // is 3 with fourWay, otherwise 1.
    if (fourWay && (dx < 0 ? -dx : dx) < (dy < 0 ? -dy : dy))
        return dy >= 0 ? 0 : 3;
    return dx >= 0 ? 1 : 2;
}

void tools_calulate_dir_with_way_point_matrix(int x1, int y1, int x2, int y2, _intarr* dir) {
    if (!dir || dir->length < 2)
        return;
    int64_t dx = static_cast<int64_t>(x2) - x1;
    int64_t dy = static_cast<int64_t>(y2) - y1;
    if (dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4)
        return;
    // Each axis keeps its own dead zone: dx 10 with dy 3 gives {1, 0}.
    dir->data[0] = dx > 4 ? 1 : dx < -4 ? -1 : 0;
    dir->data[1] = dy > 4 ? 1 : dy < -4 ? -1 : 0;
}

_intarr* tools_get_number_frame_array(int number) {
    // In 64 bits even the lowest int can be negated.
    int64_t v = number;
    if (v < 0)
        v = -v;
    int digits[12];
    int n = 0;
    // The body runs at least once, so 0 still yields a digit: {10, 0}.
    do {
        digits[n++] = static_cast<int>(v % 10);
        v /= 10;
    } while (v);
    _intarr* frames = intarr_create(n + 1);
    if (!frames)
        return nullptr;
    frames->data[0] = number >= 0 ? 10 : 11;
    // Digits were gathered lowest first, so they are copied in reverse: -305 becomes {11, 3, 0,
    // 5}.
    for (int i = 0; i < n; ++i)
        frames->data[1 + i] = digits[n - 1 - i];
    return frames;
}

void tools_sendNotifyServer(int value, int8_t a, int8_t b, int8_t c) {
    const uint32_t v = static_cast<uint32_t>(value);
    // High byte first, as sendSegment expects. The array ends with this call, so a receiver that
    // queues the segment must copy it.
    const uint8_t body[7] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                             static_cast<uint8_t>(v),       static_cast<uint8_t>(a),       static_cast<uint8_t>(b),
                             static_cast<uint8_t>(c)};
    KAVRO_SERVICE_DO(image, sendSegment, 174, body, 7);
}

_wstring* tools_is_num_string(_wstring* text) {
    const int open = string_find_string(text, 0, "<i>");
    if (open < 0)
        return nullptr;
    // Searching past the opening tag skips any earlier "</i>".
    const int close = string_find_string(text, open + 3, "</i>");
    if (close < 0)
        return nullptr;
    return string_sub_string(text, open + 3, close);
}
