// The outside map's resource points and map information requests.
//
// Sections: records and the buffer; requests; the reply; drawing a point;
// opening a place.
#include "game/outmap/outmapres.h"

#include <initializer_list>

#include "game/base/objectex.h"

#include "render/graphic/graphic.h"
#include "game/outmap/outmap.h"
#include "image/GraphicUtils.h"
#include "image/StringUtils.h"
#include "image/imageset.h"
#include "kavro/ua/uasegment.h"
#include "lib/log.h"
#include "lib/memory.h"
#include "lib/ref.h"
#include "lib/string.h"

namespace {

// Asks the server what lies around the view origin, reads its answer into a fixed buffer of
// reusable records, and draws or opens the points held there. OutMap_initResPointBuffer has to run
// before a reply can be stored, because the reply overwrites existing records and creates none.
// OutMap_RefreshMapInfo leaves its request in map->pointRequest, and OutMap_recvResPointInfo
// accepts a reply by comparing ids with it. Drawing and lookup both go through alive(), so an
// expired point stays in the buffer but is neither shown nor found. The destructor registered here
// ties the record's tag to ResPoint_free.
const bool g_registered = [] {
    objectex_set_destructor(TAG_RESPOINT, [](_object* o) { ResPoint_free(reinterpret_cast<ResPoint*>(o)); });
    return true;
}();

// One entry of the reply: two ints, a string (two length bytes at least),
// two bytes and two ints.
constexpr int kEntryHead = 4 + 4 + 2;
constexpr int kEntryTail = 1 + 1 + 4 + 4;

// Without a serverTime hook the clock reads 0, so a point with a positive endTime counts as live.
bool alive(const ResPoint* p) {
    const int now = OUTMAP_HOST.serverTime ? OUTMAP_HOST.serverTime() : 0;
    return p->endTime > now;
}

}  // namespace

// ---------------------------------------------------------------- records and the buffer

ResPoint* ResPoint_create() { return reinterpret_cast<ResPoint*>(object_create(TAG_RESPOINT, sizeof(ResPoint))); }

// Frees the record whatever its reference count, so a record still held by an array has to be let
// go with object_free instead.
void ResPoint_free(ResPoint* point) {
    if (!point)
        return;
    release_field(point->label);
    Memory_Free(point);
}

void OutMap_initResPointBuffer(_OutMap* map, int count) {
    if (!map || count < 0)
        return;
    release_field(map->points);
    // Zeroed together with the release, so that a failed allocation below leaves no count pointing
    // at missing records.
    map->pointCount = 0;
    map->points = objectarr_create(count);
    for (int i = 0; map->points && i < count; ++i) {
        ResPoint* p = ResPoint_create();
        objectarr_set(map->points, i, &p->head);
        // Drops the creating reference; the array slot keeps the record.
        object_free(&p->head);
    }
}

// ---------------------------------------------------------------- requests

int OutMap_RefreshMapInfo(_OutMap* map, int force) {
    if (!OutMap_isInitialised(map))
        return 0;
    // s and d undo the projection of OutMap_drawResPoint: at the screen's zero point tileX is -s /
    // 160 and tileY is d / 160. A block is four tiles, hence 640. With ox 1000 and oy -1000, s is
    // -1000 and d is 3000, so the blocks are 1 and 4 and the origin becomes 0, 15.
    const int s = map->ox + 2 * map->oy, d = map->ox - 2 * map->oy;
    // Integer division rounds toward zero, so the extra 1 moves negative results down: s = 1000
    // gives -1 - 1 = -2.
    map->firstBlockA = s / -640 - (s > 0 ? 1 : 0);
    map->firstBlockB = d / 640 - (d < 0 ? 1 : 0);
    const int x0 = map->firstBlockA * 4 - 4, y0 = map->firstBlockB * 4 - 1;
    const bool changed = x0 != map->lastOriginX;
    if (changed)
        map->lastOriginX = x0;
    // A change of y0 alone still sends both requests, although the result is then 0.
    if (y0 != map->lastOriginY)
        map->lastOriginY = y0;
    else if (!changed && !force)
        return 0;
    release_field(map->castleRequest);
    // Replacing pointRequest also changes which reply is accepted, since OutMap_recvResPointInfo
    // checks against the id of the request held here.
    release_field(map->pointRequest);
    map->castleRequest = UASegment_create2(kOutMapCastleRequest, 1);
    map->pointRequest = UASegment_create2(kOutMapPointRequest, 1);
    for (_UASegment* s2 : {map->castleRequest, map->pointRequest}) {
        if (!s2)
            continue;
        // The origin is clamped in the message but remembered unclamped, so moving from -4 to -8
        // sends again with the same 0.
        UASegment_writeInt(s2, map->lastOriginX < 0 ? 0 : map->lastOriginX);
        UASegment_writeInt(s2, map->lastOriginY < 0 ? 0 : map->lastOriginY);
        UASegment_writeShort(s2, map->requestSize);
        UASegment_writeShort(s2, map->requestSize);
        UASegment_flush_out(s2);
        if (OUTMAP_HOST.sendRequest)
            OUTMAP_HOST.sendRequest(s2);
    }
    return changed ? 1 : 0;
}

// ---------------------------------------------------------------- the reply

namespace {

// Holds an entry while it is being read, so one that is cut short never half overwrites a record
// in the buffer.
struct Entry {
    int tileX, tileY, setNumber, frame, type, level, endTime, ownerId;
};

// The image set number and the frame from "set,frame"; a missing second
// number is 0.
void split_picture(_wstring* text, int& setNumber, int& frame) {
    // "2,7" gives set 2 and frame 7, and "2" gives set 2 and frame 0. If the split fails both stay
    // 0, and resource_set finds no picture for set 0.
    setNumber = frame = 0;
    Ref<_objectarr> parts(StringUtils::splitString(text, ','));
    if (!parts)
        return;
    auto number = [&](int i) {
        _object* o = i < parts->length ? parts->data[i] : nullptr;
        return o && o->tag == TAG_WSTRING ? string_parse_int(reinterpret_cast<_wstring*>(o)) : 0;
    };
    setNumber = number(0);
    frame = number(1);
}

// One entry, or false when the segment ran out inside it.
bool read_entry(_UASegment* s, Entry& e) {
    if (UASegment_available(s) < kEntryHead)
        return false;
    e.tileX = UASegment_readInt(s);
    e.tileY = UASegment_readInt(s);
    Ref<_wstring> picture(UASegment_readString(s));
    // The string has a variable length, so the fixed bytes behind it can be checked only after it
    // is read. A false result leaves the segment inside the entry, and the caller has to stop
    // there.
    if (!picture || UASegment_available(s) < kEntryTail)
        return false;
    split_picture(picture.get(), e.setNumber, e.frame);
    e.type = UASegment_readByte(s);
    e.level = UASegment_readByte(s);
    e.endTime = UASegment_readInt(s);
    e.ownerId = UASegment_readInt(s);
    return true;
}

void store(ResPoint* p, const Entry& e) {
    p->level = e.level;
    p->type = e.type;
    p->endTime = e.endTime;
    p->ownerId = e.ownerId;
    p->tileX = e.tileX;
    p->tileY = e.tileY;
    p->setNumber = e.setNumber;
    p->frame = e.frame;
    // Records are reused from one reply to the next, so the previous label is released before the
    // new one is made.
    release_field(p->label);
    p->label = string_concat3("Lv", e.level);
    // Measured once here, so drawing can size the plate without measuring the text each time.
    p->labelWidth = OUTMAP_HOST.stringWidth ? OUTMAP_HOST.stringWidth(p->label) : 0;
}

}  // namespace

void OutMap_recvResPointInfo(_OutMap* map, _UASegment* segment) {
    if (!map || !segment)
        return;
    // A tap in progress when the reply arrives opens nothing.
    map->moved = 1;
    const int id = UASegment_readInt(segment);
    if (!map->pointRequest || id != map->pointRequest->requestId)
        return;
    // The count is taken as signed: 0xFFFF becomes -1 and then 0, which empties the list and still
    // raises the event.
    int count = static_cast<int16_t>(UASegment_readShort(segment));
    if (count < 0)
        count = 0;
    const int capacity = map->points ? map->points->length : 0;
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        Entry e;
        if (!read_entry(segment, e)) {
            KAVRO_LOGE("resource points: reply ends inside entry %d of %d", i, count);
            break;
        }
        // Entries beyond the buffer are read and dropped.
        if (kept >= capacity)
            continue;
        _object* o = map->points->data[kept];
        if (!o || o->tag != TAG_RESPOINT)
            continue;
        store(reinterpret_cast<ResPoint*>(o), e);
        ++kept;
    }
    // Records from kept onward may hold data of an earlier reply; pointCount is what keeps
    // OutMap_findPoint away from them.
    map->pointCount = kept;
    if (OUTMAP_HOST.raiseEvent)
        OUTMAP_HOST.raiseEvent(kOutMapPointsEvent, 0);
}

// ---------------------------------------------------------------- drawing a point

namespace {

// A null set draws nothing, so a point with an unusable set number still gets its plate and label.
void draw(_imageset* set, _graphic* g, int frame, int x, int y, int anchor, int w = -1, int h = -1) {
    if (set)
        imageset_draw_frame3(set, g, frame, static_cast<float>(x), static_cast<float>(y), 0, anchor,
                             static_cast<float>(w), static_cast<float>(h));
}

_imageset* resource_set(_OutMap* map, int setNumber) {
    // The number comes from the server: only 1 to 3 name a set.
    if (setNumber < 1 || setNumber > 3 || !map->resourceSets || setNumber > map->resourceSets->length)
        return nullptr;
    _object* o = map->resourceSets->data[setNumber - 1];
    return o && o->tag == TAG_IMAGESET ? reinterpret_cast<_imageset*>(o) : nullptr;
}

}  // namespace

void OutMap_drawResPoint(_OutMap* map, _graphic* g, int ox, int oy, ResPoint* p) {
    if (!map || !p || !alive(p))
        return;
    // The tile numbers come from the server.
    const int x = outmap_clamp((static_cast<double>(p->tileY) - p->tileX) * 80 - ox);
    const int y = outmap_clamp(oy + (static_cast<double>(p->tileX) + p->tileY) * 40);
    draw(resource_set(map, p->setNumber), g, p->frame, x, y, 33);
    // The plate is the label plus 15 on each side, centred on x and ending at y. A label 40 wide
    // gives a plate 70 wide, from x - 35 to x + 35.
    const int lw = p->labelWidth, w = lw + 30, h = 39;
    const int left = x - lw / 2 - 15, top = y - 39;
    const bool own = p->ownerId == map->ownId;
    draw(map->uiImageSet, g, own ? 20 : 17, left, top, 20);
    draw(map->uiImageSet, g, own ? 21 : 18, left + 15, top, 20, lw, 39);
    draw(map->uiImageSet, g, own ? 22 : 19, left + w, top, 24);
    graphic_set_color(g, static_cast<int>(0xFF000000u));
    GraphicUtils::DrawString(g, p->label, left + w / 2, top + h / 2, 3);
    if (own)
        draw(map->uiImageSet, g, 23, left, top + 5, 24);
}

// ---------------------------------------------------------------- opening a place

ResPoint* OutMap_findPoint(_OutMap* map, int tileX, int tileY) {
    for (int i = 0; map && map->points && i < map->pointCount && i < map->points->length; ++i) {
        _object* o = map->points->data[i];
        auto* p = o && o->tag == TAG_RESPOINT ? reinterpret_cast<ResPoint*>(o) : nullptr;
        // An expired record at the tile is passed over, so a live one later in the buffer is still
        // found.
        if (p && p->tileX == tileX && p->tileY == tileY && alive(p))
            return p;
    }
    return nullptr;
}

namespace {

// Boxes the values into the map's slots, hands a copy of them to the information program and
// clears the slots again. Slots beyond the given values are therefore null in the copy, not
// leftovers from the previous call.
void open_with(_OutMap* map, std::initializer_list<int> values) {
    _objectarr* slots = map->infoParameters;
    if (!slots)
        return;
    int i = 0;
    for (int v : values) {
        _integer* box = integer_create(v);
        objectarr_set(slots, i++, &box->head);
        object_free(&box->head);
    }
    // The program manager keeps the parameter until the program starts,
    // which may be after its image arrives: it gets its own array, so
    // clearing the map's slots cannot empty what the program will read.
    if (_objectarr* handed = objectarr_create(slots->length)) {
        for (int k = 0; k < slots->length; ++k)
            objectarr_set(handed, k, slots->data[k]);
        if (OUTMAP_HOST.openUI)
            OUTMAP_HOST.openUI(map->infoProgramName, &handed->head);
        object_free(&handed->head);
    }
    for (int k = 0; k < slots->length; ++k)
        objectarr_set(slots, k, nullptr);
}

}  // namespace

// Tries three things in order: the castle callback, where a nonzero answer ends the call, then a
// live point, then the selected tile. The first value handed to the program tells the cases apart,
// 0 for a point and 2 for a selected tile.
void OutMap_pointerOpenManually(_OutMap* map, int tileX, int tileY) {
    if (!OutMap_isInitialised(map))
        return;
    if (outmap_callback(map, map->touchedCastleName, tileX, tileY) != 0)
        return;
    if (ResPoint* p = OutMap_findPoint(map, tileX, tileY)) {
        open_with(map, {0, p->type, p->level, tileX, tileY, p->setNumber, p->frame});
        return;
    }
    const int sx = map->selectedX, sy = map->selectedY;
    if (sx > 0 && sx < map->tilesAcross && sy > 0 && sy < map->tilesDown && sx % 2 == 0 && sy % 2 == 0) {
        // Tiles count from 1 within blocks of four, so tiles 2 and 4 fall in block 0 and tile 6 in
        // block 1. The kind is bits 4 to 6 of the block value: 0x35 gives 3.
        const int kind = (OutMap_getBlock(map, (sx - 1) / 4, (sy - 1) / 4) >> 4) & 7;
        open_with(map, {2, sx, sy, kind});
        if (map->indicatorPlayer)
            map->exile = 0;
    }
}
