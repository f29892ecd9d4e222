// StringUtils: splitting texts, formatting times and laying out marked-up
// text. Static operations only.
#pragma once

#include "lib/object.h"

struct _vector;
struct _wstring;

class StringUtils {
public:
    // The parts between separators, in order, as a new array; an empty part
    // is a null element ("a,,b" gives a, null, b; a trailing separator ends
    // with null). Null for a null text.
    static _objectarr* splitString(_wstring* text, int separator);
    // The same at line feeds.
    static _objectarr* splitString(_wstring* text);
    // hours:minutes:seconds, hours not limited to 24, each at least two digits.
    static _wstring* FormatIntToTime(int seconds);
    // The local date and time of a moment: year, month and day joined by the
    // date separator, the middle separator, then hour, minute and second
    // joined by the time separator (a null separator adds nothing).
    static _wstring* FormatIntToDateTime(int seconds, _wstring* dateSeparator, _wstring* middleSeparator,
                                         _wstring* timeSeparator);

    // Lays a marked-up text out into a new _vector of segments (6-element
    // _objectarr, 8 for an image with a second image over it: line, colour or
    // -1 for an image, text or image set, x, marker or frame, kind or second
    // set, shift, second frame), wrapping at width pixels when width > 0.
    // With keepObjects 0 image segments hold their markup text. Null for a
    // null text.
    static _vector* FormatString(_wstring* text, int width, uint8_t keepObjects);
    // The layout turned back into one markup string per line (at least one),
    // as a new _objectarr of _wstring.
    static _objectarr* FormatText(_wstring* text, int width);
};
