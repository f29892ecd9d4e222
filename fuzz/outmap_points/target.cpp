// Fuzzes the outside map's resource-point reply reader: any payload (type
// first) answering the pending request reads whole entries only, keeps no
// more than the buffer holds, and leaves points that the tap search and the
// drawing can walk.
#include <cstdint>

#include "game/outmap/outmap.h"
#include "game/outmap/outmapres.h"
#include "kavro/ua/uasegment.h"
#include "kavro/ua/uaservices.h"
#include "lib/random.h"
#include "lib/string.h"

namespace {

constexpr int kRequestId = 1234;

_OutMap* make_map() {
    g_uaServices.nextRequestId = [] { return kRequestId; };
    OUTMAP_HOST = {};
    OUTMAP_HOST.serverTime = [] { return 1000; };
    OUTMAP_HOST.stringWidth = [](_wstring* t) { return t ? 10 * t->length : 0; };
    _OutMap* m = OutMap_create();
    _RUKINT64 seed = INT64Init(0, 1);
    Random_SetSeed(&seed);
    OutMap_initMap(m, 40, 40, &seed, nullptr, nullptr, nullptr, 10, 10, 7);
    OutMap_RefreshMapInfo(m, 1);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static _OutMap* map = make_map();
    _UASegment* s = UASegment_create_received(data, static_cast<int>(size));
    if (!s)
        return 0;
    OutMap_recvResPointInfo(map, s);
    object_free(&s->head);
    if (map->pointCount < 0 || map->pointCount > map->points->length)
        __builtin_trap();
    for (int i = 0; i < map->pointCount; ++i) {
        auto* p = reinterpret_cast<ResPoint*>(map->points->data[i]);
        OutMap_findPoint(map, p->tileX, p->tileY);
    }
    return 0;
}
