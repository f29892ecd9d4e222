// StringUtils: splitting texts and formatting times. Static operations only.
#pragma once

#include "lib/object.h"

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
};
