// Fuzzes the animation-set reader with its chunks, and the body-file reader
// when the input starts like one: any set it accepts must answer every query
// (pieces, lengths, boxes, hook points, chunk lookups) without reading
// outside its tables.
#include <cstdint>
#include <cstring>

#include "image/RukAnimateSet.h"
#include "image/RukAnimateSetExtension.h"
#include "lib/string.h"

namespace {

void exercise(_RukAnimateSet* set) {
    RukAnimateSet_setImage(set, nullptr, nullptr);
    _objectarr* missing = RukAnimateSet_getMissingImage(set);
    if (missing)
        object_free(&missing->head);
    if (set->images && set->imageNames && set->imageNames->length > 0)
        RukAnimateSet_setImage(set, reinterpret_cast<_wstring*>(set->imageNames->data[0]), nullptr);
    RukAnimateSet_setImages(set, set->images);
    const int pieces = set->pieces ? set->pieces->length : 0;
    for (int i = 0; i < pieces && i < 512; ++i) {
        _RukAnimateFramePiece p;
        RukAnimateSet_selectPiece(set, i, 1, &p);
    }
    _intarr* box = intarr_create(4);
    const int frames = RukAnimateSet_getFrameCount(set);
    for (int f = 0; f < frames && f < 64; ++f)
        RukAnimateSet_getFrameSize(set, f, box);
    _wstring* name = string_create4("hand");
    const int animates = RukAnimateSet_getAnimateCount(set);
    for (int a = 0; a < animates && a < 32; ++a) {
        const int length = RukAnimateSet_getAnimateLength(set, a);
        RukAnimateSet_getAnimateBox(set, box, a);
        for (int t = -1; t <= length && t < 40; ++t) {
            int x, y, angle;
            RukAnimateSet_findParticleHookPoint(set, a, t, name, &x, &y, &angle);
        }
    }
    if (set->edgeExtension)
        set->edgeExtension->isArea(0, 0, 0);
    if (set->actionExtension)
        set->actionExtension->getActionAnimate(name);
    RukAnimateSet_findExtension(set, CHookPointExtension::typeID);
    object_free(&name->head);
    object_free(&box->head);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    _bytearr* bytes = bytearr_create(static_cast<int>(size));
    if (size)
        std::memcpy(bytes->data, data, size);
    _RukAnimateSet* set = RukAnimateSet_create(bytes);
    if (set) {
        exercise(set);
        object_free(&set->head);
    }
    // A leading 0x00 0x04 "body" name marks a body file in the corpus.
    if (size > 2 && data[0] == 0 && data[1] == 4) {
        _RukAnimateSet* body = RukAnimateSet_loadBodyFile(nullptr, bytes);
        if (body) {
            exercise(body);
            object_free(&body->head);
        }
    }
    object_free(&bytes->head);
    return 0;
}
