// Tile maps: see GameMap.h. The map data lives in MapData.cpp.
#include "kavro/map/GameMap.h"


#include <algorithm>
#include <vector>

#include "kavro/map/GamePackage.h"
#include "lib/cursor.h"
#include "lib/log.h"
#include "lib/reason.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

void destroy_map(_object* o) { GameMap_free(reinterpret_cast<_GameMap*>(o)); }

// Yields 0 so that a failing check in GameMap_load can report and leave in one statement;
// load_list uses it for the report alone and ignores the result.
int refuse(const char* why) {
    ::refuse("tile map", why);
    return 0;
}

_vector* load_list(_GameMap* map, _InputStream* stream, int64_t* budget);

int layer_count() { return MAP_SERVICES.mapLayerCount ? MAP_SERVICES.mapLayerCount() : 7; }

// A map object {animation, x, y, fourth}.
_shortarr* map_object(StreamCursor& in, int fourth) {
    // The declarators are evaluated left to right, so the reads follow the file order: animation,
    // x, y. The cursor is tested once after all three, before memory is taken.
    const int animation = in.s16(), x = in.s16(), y = in.s16();
    if (!in.ok())
        return nullptr;
    _shortarr* o = shortarr_create(4);
    if (!o) {
        // Failing the cursor turns lost memory into a failed read, so load_list stops at its
        // in.ok() tests instead of returning a list with an object missing.
        in.fail();
        return nullptr;
    }
    o->data[0] = static_cast<int16_t>(animation);
    o->data[1] = static_cast<int16_t>(x);
    o->data[2] = static_cast<int16_t>(y);
    o->data[3] = static_cast<int16_t>(fourth);
    return o;
}

// By y, then x, as signed 16-bit values.
bool before(const _shortarr* a, const _shortarr* b) {
    // Neither of two equal positions comes before the other, as the sort in load_list requires. An
    // entry at y 10, x 90 precedes one at y 20, x 5, since x only breaks ties.
    return a->data[2] < b->data[2] || (a->data[2] == b->data[2] && a->data[1] < b->data[1]);
}

// The x and y of a list entry: a map object's fields, or the first two
// shorts after an animation index of any _shortarr.
bool entry_position(_object* o, int* x, int* y) {
    if (!o || o->tag != TAG_SHORTARR || reinterpret_cast<_shortarr*>(o)->length < 3)
        return false;
    *x = reinterpret_cast<_shortarr*>(o)->data[1];
    *y = reinterpret_cast<_shortarr*>(o)->data[2];
    return true;
}

}  // namespace

_GameMap* Create_GameMap(_GamePackage* package) {
    // The destructor has to be registered before the first map exists, because dropping a map,
    // even on the failure path below, goes through object_free.
    gamemap_register_kind();
    auto* map = reinterpret_cast<_GameMap*>(object_create(TAG_GAMEMAP, sizeof(_GameMap)));
    if (!map)
        return nullptr;
    if (package)
        map->package = reinterpret_cast<_GamePackage*>(object_addref(&package->head));
    map->landform = -1;
    map->parts = vector_create();
    if (!map->parts) {
        object_free(&map->head);
        return nullptr;
    }
    return map;
}

int64_t map_tile_cap() { return MAP_SERVICES.mapTileCap ? MAP_SERVICES.mapTileCap() : kMapDefaultTileCap; }
int64_t map_data_cap() { return MAP_SERVICES.mapDataCap ? MAP_SERVICES.mapDataCap() : kMapDefaultDataCap; }

int GameMap_load(_GameMap* map, _InputStream* stream, Refusal* why) {
    if (!map || !stream)
        return 0;
    // The refuse calls further down, also those in load_list, name no destination; this scope is
    // what ties them to why.
    RefusalScope scope(why);
    // The file is held in memory while it reads.
    int64_t budget = map_data_cap() - InputStream_Available(stream);
    if (budget < 0)
        return refuse("map file beyond the map data cap");
    StreamCursor in(stream);
    map->key = in.s8();
    release_field(map->name);
    map->name = in.utf();
    map->width = in.s16();
    map->height = in.s16();
    in.skip(1);
    const int terrainFlag = in.u8();
    if (!in.ok())
        return refuse("header cut short");
    if (map->width <= 0 || map->height <= 0)
        return refuse("map size outside 1 to 32767");
    const int tileWidth = map->package ? map->package->tileWidth : 0;
    const int tileHeight = map->package ? map->package->tileHeight : 0;
    if (tileWidth < kMapMinTileSize || tileHeight < kMapMinTileSize)
        return refuse("tile size below 2");
    release_field(map->terrain);
    if (terrainFlag == 1) {
        // Whole tiles only: a width of 100 with 16-pixel tiles gives 6 columns, and the last 4
        // pixels get no terrain. A 6 x 6 grid then takes 36 * 7 = 252 bytes from the budget.
        const int columns = map->width / tileWidth, rows = map->height / tileHeight;
        const int64_t tiles = static_cast<int64_t>(columns) * rows;
        if (tiles > map_tile_cap())
            return refuse("more tiles than the map tile cap");
        budget -= tiles * kMapBytesPerTile;
        if (budget < 0)
            return refuse("derived map data beyond the map data cap");
        map->seed = in.s32();
        map->landform = in.s8();
        // Checked before the rows are allocated, so a short file that claims a large grid is
        // turned away without taking that memory.
        if (!in.has(static_cast<int64_t>(columns) * rows))
            return refuse("terrain cut short");
        map->terrain = objectarr_create(rows);
        for (int r = 0; map->terrain && r < rows; ++r)
            map->terrain->data[r] = reinterpret_cast<_object*>(in.block(columns));
        if (!in.ok() || !map->terrain)
            return refuse("terrain does not read");
    }
    const int layers = layer_count();
    release_field(map->layers);
    map->layers = objectarr_create(layers > 0 ? layers : 0);
    if (!map->layers)
        return refuse("too many layers");
    // load_list opens its own cursor on the same stream, so each layer starts where the previous
    // list ended. The budget is shared too, and limits the layers together rather than one by one.
    for (int layer = 0; layer < layers; ++layer) {
        in.u8();
        in.skip(1);
        if (!in.ok())
            return refuse("fewer object layers than the configured map layer count");
        _vector* list = load_list(map, stream, &budget);
        // An exhausted budget also comes back as a null list, so it is tested first; otherwise the
        // refusal would blame a short file.
        if (budget < 0) {
            release_field(list);
            return refuse("derived map data beyond the map data cap");
        }
        if (!list)
            return refuse("object list cut short");
        map->layers->data[layer] = &list->head;
    }
    // No layer count is read from the file, so bytes left after the configured number of lists are
    // what reveals a file with more layers.
    if (InputStream_Available(stream) > 0)
        return refuse("more object layers than the configured map layer count");
    return 1;
}

_vector* GameMap_loadNPCList(_GameMap* map, _InputStream* stream) {
    // A list holds at most 32767 objects of at most 127 parts each, so it can take no more than
    // 32767 * 128 * 64 = 268427264 from the budget, which therefore cannot run out here.
    int64_t unbounded = INT64_MAX;
    return load_list(map, stream, &unbounded);
}

namespace {

// One layer's list; every object and part read takes kMapBytesPerObject
// from *budget, and the list stops once it runs out (*budget < 0).
_vector* load_list(_GameMap* map, _InputStream* stream, int64_t* budget) {
    if (!map || !stream)
        return nullptr;
    StreamCursor in(stream);
    const int n = in.s16();
    std::vector<_shortarr*> records;
    for (int i = 0; i < n && in.ok(); ++i) {
        if ((*budget -= kMapBytesPerObject) < 0) {
            in.fail();
            break;
        }
        // Taken before the parts are read, because the new part list will be appended at this
        // index. The layers share map->parts: with 3 lists already there, the next multi-part
        // object stores 3.
        const int partList = vector_size(map->parts);
        _shortarr* o = map_object(in, 0);
        if (!o)
            break;
        // From here on records holds the reference, so the breaks below need not free the object;
        // the loop after the sort does.
        records.push_back(o);
        // Animation -1 marks an object made of parts, and a part count with that many map objects
        // follows it in the file. For other values the record ends here and the fourth field stays
        // 0.
        if (o->data[0] != -1)
            continue;
        // The part list's index is kept in a 16-bit field.
        if (partList > 32767) {
            refuse("more multi-part objects than a 16-bit index reaches");
            in.fail();
            break;
        }
        o->data[3] = static_cast<int16_t>(partList);
        const int m = in.s8();
        // A zero or negative count still makes an empty part list, so that the index stored in the
        // object stays valid.
        _objectarr* parts = objectarr_create(m > 0 ? m : 0);
        for (int k = 0; parts && k < m && in.ok(); ++k) {
            if ((*budget -= kMapBytesPerObject) < 0) {
                in.fail();
                break;
            }
            parts->data[k] = reinterpret_cast<_object*>(map_object(in, 0));
        }
        // A part list lost for want of memory would leave the object without parts.
        if (in.ok() && !(parts && vector_add(map->parts, &parts->head))) {
            refuse("out of memory");
            in.fail();
        }
        if (parts)
            object_free(&parts->head);
    }
    // Equal positions keep their file order.
    std::stable_sort(records.begin(), records.end(), before);
    _vector* list = in.ok() ? vector_create1(static_cast<int>(records.size())) : nullptr;
    bool whole = list != nullptr;
    // Drops the reference from map_object whether or not the object joined the list, so a failed
    // read leaks none of them.
    for (_shortarr* o : records) {
        whole = whole && vector_add(list, &o->head);
        object_free(&o->head);
    }
    if (!whole)
        release_field(list);
    return list;
}

}  // namespace

// The caller gets its own reference and must free it, but the vector is the map's own: changes
// made to it show in the map.
_vector* GameMap_getNpcsByLayer(_GameMap* map, int layer) {
    if (!map || !map->layers || layer < 0 || layer >= map->layers->length || !map->layers->data[layer])
        return nullptr;
    return reinterpret_cast<_vector*>(object_addref(map->layers->data[layer]));
}

// Binary search for the first entry that sorts after the object; the list must already be in the
// order load_list gives. With equal x and y values 10, 20, 20, 30, inserting 20 looks at index 2,
// then 3, and inserts at 3, behind its equals.
void GameMap_orderInsert(_vector* list, _object* object) {
    int x = 0, y = 0;
    if (!list || !entry_position(object, &x, &y))
        return;
    int lo = 0, hi = vector_size(list);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        int ex = 0, ey = 0;
        entry_position(vector_get_noref(list, mid), &ex, &ey);
        if (y < ey || (y == ey && x < ex))
            hi = mid;
        else
            lo = mid + 1;
    }
    vector_insert(list, lo, object);
}

// Runs as the destructor of TAG_GAMEMAP and frees the record whatever its count, so code that
// holds a counted map should drop it with object_free.
void GameMap_free(_GameMap* map) {
    if (!map)
        return;
    release_field(map->name);
    release_field(map->package);
    release_field(map->terrain);
    release_field(map->spare);
    release_field(map->layers);
    release_field(map->parts);
    Memory_Free(map);
}

void gamemap_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_GAMEMAP, destroy_map);
        return true;
    }();
    (void)done;
}
