// The text and drawing utility calls (0x3500-0x351C): marked-up text laid
// out into lines, strings split, mixed text measured and drawn, outlined
// text, frames of image sets repeated along a row, a column or an area,
// panel backgrounds, image numbers and the distance of two points. Each
// call checks its objects and hands the rest to the utility unchanged.
#include "image/GraphicUtils.h"
#include "image/MathUtils.h"
#include "image/StringUtils.h"
#include "image/imageset.h"
#include "syscalls/syscall_calls.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "lib/string.h"
#include "ui/gutility.h"

namespace {

// Turns script arguments into calls of the text and drawing utilities. syscall_text picks the
// case, looks the objects up in a fixed order (graphic, image set, text) and stops at the first
// one that is missing, so nothing is drawn with part of its arguments. Graphics are accepted by
// family and not by a single tag, so each kind in that family can be drawn on. Layout and split
// calls return new objects through sc_return, the measuring calls return a number, and most of the
// drawing calls answer 0.
_graphic* graphic(_uivm* vm, int32_t handle) {
    return reinterpret_cast<_graphic*>(sc_need_family(vm, handle, SyscallTagFamily::Graphic));
}

_imageset* image_set(_uivm* vm, int32_t handle) { return sc_need_as<_imageset>(vm, handle, TAG_IMAGESET); }

// Split parts as scripts see them: an empty part is the empty string.
_objectarr* with_empty_parts(_objectarr* parts) {
    // The loop condition includes the null test, so a failed split passes through as null.
    for (int i = 0; parts && i < parts->length; ++i)
        if (!parts->data[i])
            parts->data[i] = reinterpret_cast<_object*>(string_create4(""));
    return parts;
}

}  // namespace

int syscall_text(_uivm* vm, int number, int32_t* a) {
    // Only the low 16 bits select the call, and the later comparison with 0x3507 has to use the
    // same mask.
    switch (number & 0xFFFF) {
    case 0x3500: {
        _wstring* text = sc_string(vm, a[0]);
        return text ? sc_return(vm, StringUtils::FormatText(text, a[1])) : 0;
    }
    case 0x3513: {
        _wstring* text = sc_string(vm, a[0]);
        return text ? sc_return(vm, StringUtils::FormatString(text, a[1], 0)) : 0;
    }
    case 0x3510: {
        _wstring* text = sc_string(vm, a[0]);
        return text ? sc_return(vm, with_empty_parts(StringUtils::splitString(text))) : 0;
    }
    // Only the first unit of the separator is used: ";," splits at ';' alone. An empty separator
    // is refused first, because units[0] would not be a unit of it.
    case 0x3511: {
        _wstring* text = sc_string(vm, a[0]);
        _wstring* separator = text ? sc_string(vm, a[1]) : nullptr;
        if (!separator || separator->length < 1)
            return 0;
        return sc_return(vm, with_empty_parts(StringUtils::splitString(text, separator->units[0])));
    }
    // Runs the drawing routine without a graphic, only for the number it returns; 0x3502 is the
    // call that passes one.
    case 0x3504: {
        _wstring* text = sc_string(vm, a[0]);
        return text ? GraphicUtils::DrawMixedText(nullptr, text, 0, 0, 0, 0, 1, 0) : 0;
    }
    // Null text is allowed and passed on to the utility; only an object of another kind ends the
    // call here.
    case 0x351B: {
        _object* text = nullptr;
        if (!sc_may(vm, a[0], TAG_WSTRING, &text))
            return 0;
        return UI::GUtility::getMixedStrPreferedHeight(reinterpret_cast<_wstring*>(text), a[1] != 0 ? 1 : 0);
    }
    case 0x3501:
        return MathUtils::distance(a[0], a[1], a[2], a[3]);
    case 0x3502: {
        _graphic* g = graphic(vm, a[0]);
        _wstring* text = g ? sc_string(vm, a[1]) : nullptr;
        if (!text)
            return 0;
        return GraphicUtils::DrawMixedText(g, text, a[2], a[3], a[4], 0, static_cast<uint8_t>(a[5]), a[6]);
    }
    case 0x3503: {
        _graphic* g = graphic(vm, a[0]);
        _wstring* text = g ? sc_string(vm, a[1]) : nullptr;
        if (text)
            GraphicUtils::Draw3DString(g, text, a[2], a[3], a[4], a[5], a[6], 0);
        return 0;
    }
    // Row and column take the same arguments and the same checks, and differ only in the utility
    // called.
    case 0x3507:
    case 0x3508: {
        _graphic* g = graphic(vm, a[0]);
        _imageset* set = g ? image_set(vm, a[4]) : nullptr;
        if (!set)
            return 0;
        if ((number & 0xFFFF) == 0x3507)
            GraphicUtils::DrawSpellRow(g, a[1], a[2], a[3], set, a[5], a[6]);
        else
            GraphicUtils::DrawSpellCol(g, a[1], a[2], a[3], set, a[5], a[6]);
        return 0;
    }
    case 0x3509: {
        _graphic* g = graphic(vm, a[0]);
        // Here the image set is a[5] and not a[4] as for the row and column, since an area needs
        // one more number before it.
        _imageset* set = g ? image_set(vm, a[5]) : nullptr;
        if (set)
            GraphicUtils::DrawSpellArea(g, a[1], a[2], a[3], a[4], set, a[6], 0);
        return 0;
    }
    case 0x3512:
        if (_graphic* g = graphic(vm, a[0]))
            GraphicUtils::DrawBack(g, a[1], a[2], a[3], a[4]);
        return 0;
    // Takes the digits as a string and returns what the utility answers. 0x351C makes the same
    // checks, passes three more arguments and always answers 0.
    case 0x3514: {
        _graphic* g = graphic(vm, a[0]);
        _imageset* set = g ? image_set(vm, a[1]) : nullptr;
        _wstring* digits = set ? sc_string(vm, a[3]) : nullptr;
        if (!digits)
            return 0;
        return GraphicUtils::DrawImageNumber(g, set, a[2], digits, a[4], a[5], a[6], a[7]);
    }
    case 0x351C: {
        _graphic* g = graphic(vm, a[0]);
        _imageset* set = g ? image_set(vm, a[1]) : nullptr;
        _wstring* digits = set ? sc_string(vm, a[3]) : nullptr;
        if (digits)
            GraphicUtils::DrawImageNumber(g, set, a[2], digits, a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
        return 0;
    }
    // A zero handle ends the call before the family check, so a script may pass no graphic at all.
    // Unlike 0x3514, this call takes plain numbers and no image set or string.
    case 0x351A: {
        _object* g = nullptr;
        if (!a[0])
            return 0;
        g = sc_need_family(vm, a[0], SyscallTagFamily::Graphic);
        if (g)
            GraphicUtils::drawImageNumber(reinterpret_cast<_graphic*>(g), a[1], a[2], a[3], a[4], a[5] != 0 ? 1 : 0);
        return 0;
    }
    default:
        return 0;
    }
}
