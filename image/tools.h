// The tools_ functions: direction tables (move, back, wobble), box union,
// digit lists for number drawing, the direction between two points, and the
// quest-dialog notification to the server.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;

// Direction codes: 0 down, 1 right, 2 left, 3 up; axis 0 is x, 1 is y.
// A direction outside 0-3 or an axis outside 0-1 gives 0 in the tables.

// box = the union of box and other, both {x, y, width, height}: nothing
// when other's width is 0, a copy of other when box's width is 0.
void tools_merge_box(_intarr* box, _intarr* other);
int tools_calulate_step_with_move_matrix(int8_t axis, int direction, int speed);
int tools_calculate_step_with_back_matrix(int8_t axis, int direction, int speed);
int tools_calulate_offset_with_vibra_matrix(int8_t axis, int direction, int phase);
// The direction from point 1 to point 2: with fourWay set and the vertical
// distance the larger, 0 (down) or 3 (up); else 1 (right) or 2 (left).
int tools_calulate_dir(int x1, int y1, int x2, int y2, int8_t fourWay);
// A direction pair {dx, dy} of -1, 0 or 1 towards point 2, into dir; dir is
// left unchanged when the point is within 4 on both axes.
void tools_calulate_dir_with_way_point_matrix(int x1, int y1, int x2, int y2, _intarr* dir);
// The sign glyph (10 for 0 and above, 11 below) then the decimal digits of
// the absolute value, as a new array.
_intarr* tools_get_number_frame_array(int number);
// The characters between the first "<i>" and the first "</i>" after it, as
// a new string; null when the text has no such pair.
_wstring* tools_is_num_string(_wstring* text);

// Segment 174 with the int and three bytes, sent when a quest dialog closes.
void tools_sendNotifyServer(int value, int8_t a, int8_t b, int8_t c);
