// Splitting and time formatting.
#include "image/StringUtils.h"

#include <cstdio>

#include "cpci/system.h"
#include "lib/string.h"

_objectarr* StringUtils::splitString(_wstring* text, int separator) {
    if (!text)
        return nullptr;
    int parts = 1;
    for (int i = 0; i < text->length; ++i)
        if (text->units[i] == static_cast<uint16_t>(separator))
            ++parts;
    _objectarr* out = objectarr_create(parts);
    if (!out)
        return nullptr;
    int start = 0, k = 0;
    for (int i = 0; i <= text->length; ++i) {
        if (i < text->length && text->units[i] != static_cast<uint16_t>(separator))
            continue;
        if (i > start) {
            _wstring* part = string_sub_string(text, start, i);
            out->data[k] = part ? &part->head : nullptr;
        }
        ++k;
        start = i + 1;
    }
    return out;
}

_objectarr* StringUtils::splitString(_wstring* text) {
    return splitString(text, '\n');
}

_wstring* StringUtils::FormatIntToTime(int seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return string_create4(text);
}

_wstring* StringUtils::FormatIntToDateTime(int seconds, _wstring* dateSeparator, _wstring* middleSeparator,
                                           _wstring* timeSeparator) {
    _wstring* stamp = system_getTimeString(seconds);  // YYYYMMDDhhmmss
    if (!stamp)
        return nullptr;
    static const int cuts[7] = {0, 4, 6, 8, 10, 12, 14};
    _wstring* separators[5] = {dateSeparator, dateSeparator, middleSeparator, timeSeparator, timeSeparator};
    _wstring* out = string_create4("");
    for (int f = 0; f < 6 && out; ++f) {
        _wstring* part = string_sub_string(stamp, cuts[f], cuts[f + 1]);
        string_append(out, part);
        if (part)
            object_free(&part->head);
        if (f < 5)
            string_append(out, separators[f]);
    }
    object_free(&stamp->head);
    return out;
}
