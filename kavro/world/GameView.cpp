// The map view: see GameView.h. Sections: construction; scale; depth order;
// drawing; terrain; collision; path search.
#include "kavro/world/GameView.h"

#include <algorithm>
#include <numeric>
#include <cmath>
#include <new>
#include <vector>

#include "image/GraphicUtils.h"
#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "kavro/map/GameMap.h"
#include "kavro/map/Landform.h"
#include "kavro/map/pathsearch.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/PendingDrawItem.h"
#include "kavro/world/spritemethods.h"
#include "kavro/world/worldservices.h"
#include "lib/hashtable.h"
#include "lib/ref.h"
#include "lib/saturate.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"

namespace {

// Adapts GameView_free to the generic object signature; gameview_register_kind installs it as the
// destructor for TAG_GAMEVIEW.
void destroy_view(_object* o) { GameView_free(reinterpret_cast<_GameView*>(o)); }

// The tag alone tells the two kinds of layer entry apart: a short array is a map object, and
// whatever else a list holds is handled as a sprite.
bool is_map_object(_object* entry) { return entry && entry->tag == TAG_SHORTARR; }

// Drawing reads cells 0 to 3 of a record without further checks, so a shorter one comes back as
// null and is skipped.
_shortarr* map_object(_object* entry) {
    auto* record = reinterpret_cast<_shortarr*>(entry);
    return is_map_object(entry) && record->length >= 4 ? record : nullptr;
}

// The layer lists hang on the map, not on the view, so sprites merged into them stay there until
// GameView_clearYOrder takes them out.
_objectarr* map_layers(_GameView* view) {
    _GameMap* map = view && view->mapData ? view->mapData->map : nullptr;
    return map ? map->layers : nullptr;
}

// Accepts any layer number: one below 0 or past the array, or a slot that holds no vector, gives
// null. Callers rely on this for sprites that report layer -1 and for maps with fewer layers than
// the draw loop asks for.
_vector* layer_list(_objectarr* layers, int layer) {
    if (!layers || layer < 0 || layer >= layers->length)
        return nullptr;
    _object* list = layers->data[layer];
    return list && list->tag == TAG_VECTOR ? reinterpret_cast<_vector*>(list) : nullptr;
}

// Map objects take their animations from the first entry of npcAnimations; the animation number in
// a record counts within that set.
_RukAnimateSet* map_object_set(_GameView* view) {
    _objectarr* sets = view->mapData ? view->mapData->npcAnimations : nullptr;
    _object* set = sets && sets->length > 0 ? sets->data[0] : nullptr;
    return set && set->tag == TAG_RUKANIMATESET ? reinterpret_cast<_RukAnimateSet*>(set) : nullptr;
}

// The point used for depth: cells 1 and 2 of a map object, or the sprite's own getx and gety. A
// missing cell or method counts as 0, so even a record too short to be drawn has a place in the
// order.
void entry_point(_object* entry, int* x, int* y) {
    if (is_map_object(entry)) {
        auto* record = reinterpret_cast<_shortarr*>(entry);
        *x = record->length > 1 ? record->data[1] : 0;
        *y = record->length > 2 ? record->data[2] : 0;
        return;
    }
    auto* sprite = reinterpret_cast<_sprite*>(entry);
    _spritemethods* m = sprite_methods(sprite);
    *x = m->getx ? m->getx(sprite) : 0;
    *y = m->gety ? m->gety(sprite) : 0;
}

// The extent shown in map pixels less the buffer's size: 480 view pixels at scale 0.5 show 960, so
// a 1200-pixel buffer gives 960 - 1200 = -240. The result depends on the view size, the scale and
// mapData, and goes stale when one of them changes without a new call.
void compute_minimum(_GameView* view) {
    const double bw = view->mapData ? view->mapData->bufferWidth : 0;
    const double bh = view->mapData ? view->mapData->bufferHeight : 0;
    view->minimumX = saturate_to_int(view->width / static_cast<double>(view->scale) - bw);
    view->minimumY = saturate_to_int(view->height / static_cast<double>(view->scale) - bh);
}

// The box of an animation of the map-object set moved to (x, y), tested
// against the map pixels the view shows from (rx, ry) at its scale.
bool animation_visible(_GameView* view, _RukAnimateSet* set, int animation, int x, int y, int rx, int ry) {
    _intarr* box = view->box;
    if (!set || !box || box->length < 4)
        return false;
    // view->box is scratch space that each call overwrites, so its contents must not be relied on
    // across two tests. The box is relative to the object's own point, hence the x and y added
    // below.
    RukAnimateSet_getAnimateBox(set, box, animation);
    int width, height;
    GameView_visibleExtent(view, &width, &height);
    return GraphicUtils::rectIntersect(box->data[0] + x, box->data[1] + y, box->data[2], box->data[3], rx, ry,
                                       width, height);
}

// For a record whose cell 0 is -1, cell 3 is an index into the map's parts, not an animation tick.
// An index out of range gives null, and the object is not drawn.
_objectarr* part_list(_GameView* view, _shortarr* record) {
    _GameMap* map = view->mapData ? view->mapData->map : nullptr;
    const int index = record->data[3];
    if (!map || !map->parts || index < 0 || index >= vector_size(map->parts))
        return nullptr;
    _object* parts = vector_get_noref(map->parts, index);
    return parts && parts->tag == TAG_OBJECTARR ? reinterpret_cast<_objectarr*>(parts) : nullptr;
}

// Rounds down where C++ division rounds towards zero: -1 / 16 is 0 with remainder -1, corrected
// here to -1. The result is clamped to the int range. b must not be 0, which draw_tiles_in ensures
// by checking the tile size first.
int floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return static_cast<int>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, q)));
}

// Reports no rows when the palette is absent, which is what lets terrain_word use md->palette once
// its row check has passed.
int terrain_rows(_MapData* md) { return md && md->palette && md->bufferRows ? md->bufferRows->length : 0; }

// Row 0 sets the width for the whole map. terrain_word still checks each row's own length, so a
// shorter row is blank past its end.
int terrain_columns(_MapData* md) {
    if (terrain_rows(md) <= 0)
        return 0;
    _object* row = md->bufferRows->data[0];
    if (row && row->tag == TAG_BYTEARR)
        return reinterpret_cast<_bytearr*>(row)->length;
    if (row && row->tag == TAG_SHORTARR)
        return reinterpret_cast<_shortarr*>(row)->length;
    return 0;
}

// The cell word of tile (column, row): its palette index read unsigned from
// a byte or a 16-bit row; 0 (nothing to draw) off the buffer.
uint32_t terrain_word(_MapData* md, int column, int row) {
    if (row < 0 || row >= terrain_rows(md) || column < 0)
        return 0;
    _object* line = md->bufferRows->data[row];
    int index;
    if (line && line->tag == TAG_BYTEARR) {
        auto* bytes = reinterpret_cast<_bytearr*>(line);
        if (column >= bytes->length)
            return 0;
        // The cast keeps the upper half of the range positive: a stored byte of -1 is palette
        // index 255. The 16-bit branch does the same.
        index = static_cast<uint8_t>(bytes->data[column]);
    } else if (line && line->tag == TAG_SHORTARR) {
        auto* shorts = reinterpret_cast<_shortarr*>(line);
        if (column >= shorts->length)
            return 0;
        index = static_cast<uint16_t>(shorts->data[column]);
    } else {
        return 0;
    }
    return index < md->palette->length ? static_cast<uint32_t>(md->palette->data[index]) : 0;
}

// One layer code: frame + 1 in bits 0-4 (0 for none), the transform in
// bits 5-6, the landform set in bits 7-10.
void draw_layer_code(_MapData* md, CGLGraphics* canvas, uint32_t code, int x, int y) {
    // Code 197 is 128 + 64 + 5: the low five bits give 5, so frame 4; 197 >> 5 is 6, whose low two
    // bits give transform 2; 197 >> 7 gives set 1. A code whose low five bits are 0 ends up with
    // frame -1 and draws nothing.
    const int frame = static_cast<int>(code & 31) - 1;
    const int transform = static_cast<int>(code >> 5) & 3;
    const int set = static_cast<int>(code >> 7) & 15;
    _objectarr* sets = md ? md->landforms : nullptr;
    if (frame < 0 || !sets || set >= sets->length)
        return;
    _object* landform = sets->data[set];
    if (!landform || landform->tag != TAG_LANDFORMIMAGE)
        return;
    if (_imageset* images = reinterpret_cast<_LandformImage*>(landform)->images)
        imageset_draw_frame2(images, canvas->asGraphic(), frame, static_cast<float>(x), static_cast<float>(y),
                             transform, -1.0f, -1.0f);
}

// The tiles overlapping the map pixel rectangle [left, right) x [top,
// bottom), each drawn at its map position less (dx, dy).
void draw_tiles_in(_GameView* view, CGLGraphics* canvas, int64_t left, int64_t top, int64_t right, int64_t bottom,
                   int dx, int dy) {
    _MapData* md = view->mapData;
    const int tw = md ? md->tileWidth : 0, th = md ? md->tileHeight : 0;
    if (!canvas || tw <= 0 || th <= 0 || right <= left || bottom <= top)
        return;
    // The rectangle's right and bottom edges are exclusive, hence the - 1 before dividing.
    // Rounding down matters left of the map: with right = 0 and 16-pixel tiles the last column is
    // floor(-1 / 16) = -1 and the loop is empty, while rounding towards zero would draw column 0,
    // which the rectangle does not touch.
    const int columnFrom = std::max(0, floor_div(left, tw));
    const int columnTo = std::min(terrain_columns(md) - 1, floor_div(right - 1, tw));
    const int rowFrom = std::max(0, floor_div(top, th));
    const int rowTo = std::min(terrain_rows(md) - 1, floor_div(bottom - 1, th));
    for (int r = rowFrom; r <= rowTo; ++r)
        for (int c = columnFrom; c <= columnTo; ++c)
            GameView_drawMapTile(view, canvas, terrain_word(md, c, r), c * tw - dx, r * th - dy);
}

// A sprite as the depth order sees it: its layer and point, read once.
struct SpriteKey {
    int layer, y, x;
    // Borrowed: a reference is taken when the sprite is placed in a layer list, not here.
    _object* sprite;
};

}  // namespace

// ---------------------------------------------------------------- construction

_GameView* GameView_create(_GameMap* map) {
    // Comes before the object is made, so that the destructor is in place before a view can be
    // freed.
    gameview_register_kind();
    auto* view = reinterpret_cast<_GameView*>(object_create(TAG_GAMEVIEW, sizeof(_GameView)));
    if (!view)
        return nullptr;
    GameView_init(view, map);
    // GameView_draw reaches the depth pass through the drawYOrder slot, so replacing that slot
    // changes what is drawn. GameView_cycle calls GameView_updateYOrder directly and does not look
    // at the updateYOrder slot.
    view->cycle = GameView_cycle;
    view->draw = GameView_draw;
    view->drawYOrder = GameView_drawYOrder;
    view->updateYOrder = GameView_updateYOrder;
    view->needYOrder = GameView_needYOrder;
    return view;
}

// The order matters: scale, mapData and the view size must be set before compute_minimum, and
// mapData before the batch table is built at the end. Without the size services the view is 0 by
// 0.
void GameView_init(_GameView* view, _GameMap* map) {
    if (!view)
        return;
    view->scalable = 1;
    view->scale = 1.0f;
    view->mapData = MapData_create(map);
    view->dirtyBoxes = vector_create();
    view->lists[0] = vector_create();
    view->lists[1] = vector_create();
    view->stillOnly = 1;
    view->box = intarr_create(4);
    view->width = WORLD_SERVICES.viewWidth ? WORLD_SERVICES.viewWidth() : 0;
    view->height = WORLD_SERVICES.viewHeight ? WORLD_SERVICES.viewHeight() : 0;
    compute_minimum(view);
    view->normalQueue = vector_create();
    view->topQueue = vector_create();
    view->table = hashtable_create(100);
    view->lastList = vector_create();
    view->trackSets = vector_create();
    view->collisionChanged = 0;
    GameView_rebuildBatchTable(view);
}

void GameView_destory(_GameView* view) {
    if (!view)
        return;
    release_field(view->batchTable);
    release_field(view->batchSource);
    // Must run before mapData is released: the layers are reached through it, and without them the
    // references to the sprites in the map's lists could not be given back.
    GameView_clearYOrder(view);
    release_field(view->mapData);
    release_field(view->dirtyBoxes);
    release_field(view->lists[0]);
    release_field(view->lists[1]);
    release_field(view->box);
    release_field(view->normalQueue);
    release_field(view->topQueue);
    release_field(view->table);
    release_field(view->lastList);
    release_field(view->references[0]);
    release_field(view->references[1]);
    release_field(view->trackSets);
}

// Releases the fields and then the memory itself without looking at a reference count, so other
// holders of the view are not taken into account.
void GameView_free(_GameView* view) {
    if (!view)
        return;
    GameView_destory(view);
    Memory_Free(view);
}

// ---------------------------------------------------------------- scale

int GameView_mapExtent(int size, float scale) {
    // The negated comparison also catches NaN, which yields the size unchanged. Rounding up keeps
    // a partly visible pixel: 481 view pixels at scale 0.75 are 641.33 map pixels, so 642.
    if (!(scale > 0.0f) || scale == 1.0f)
        return size;
    return saturate_to_int(std::ceil(size / static_cast<double>(scale)));
}

void GameView_visibleExtent(_GameView* view, int* width, int* height) {
    *width = view ? GameView_mapExtent(view->width, view->scale) : 0;
    *height = view ? GameView_mapExtent(view->height, view->scale) : 0;
}

float GameView_getScale(_GameView* view) { return view ? view->scale : 1.0f; }

uint8_t GameView_getScalable(_GameView* view) { return view ? view->scalable : 0; }

void GameView_setScalable(_GameView* view, uint8_t flag) {
    if (view)
        view->scalable = flag;
}

// A map with no buffer on an axis sets no limit on that axis (nothing to
// divide by).
int GameView_testScale(_GameView* view, float* scale) {
    if (!view || !scale)
        return 0;
    // A view that is not scalable accepts 1 alone; another value is rewritten to 1 and reported
    // with 0.
    if (!view->scalable) {
        if (*scale == 1.0f)
            return 1;
        *scale = 1.0f;
        return 0;
    }
    if (*scale >= 1.0f)
        return 1;
    const int bw = view->mapData ? view->mapData->bufferWidth : 0;
    const int bh = view->mapData ? view->mapData->bufferHeight : 0;
    double m = 0.0;
    if (bw > 0)
        m = std::max(m, view->width / static_cast<double>(bw));
    if (bh > 0)
        m = std::max(m, view->height / static_cast<double>(bh));
    // m is the smallest scale at which the buffer still fills the view on both axes. A 480 by 320
    // view on a 600 by 800 buffer gives the larger of 0.8 and 0.4: a request of 0.5 becomes 0.8
    // with result 0, while 0.9 stays as it is with result 1.
    if (m > *scale) {
        *scale = static_cast<float>(m);
        return 0;
    }
    return 1;
}

void GameView_setScale(_GameView* view, float scale) {
    if (!view)
        return;
    // A scale that is not a positive number would make every minimum
    // meaningless; it is taken as 1.
    if (!(scale > 0.0f))
        scale = 1.0f;
    // The result can be ignored because the accepted value has been written back into scale.
    // compute_minimum has to follow the assignment below, since it divides by view->scale.
    GameView_testScale(view, &scale);
    view->scale = scale;
    compute_minimum(view);
    _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
    // Zooming out shows more of the map and so raises minimumX; a scroll that was within range at
    // the old scale may now lie below it.
    if (world && world->scrollX < view->minimumX)
        world->scrollX = view->minimumX;
}

// ---------------------------------------------------------------- depth order

void GameView_cycle(_GameView* view, int, int) {
    // The order is rebuilt from the sprite list on each cycle, so a sprite that has moved since
    // the last one gets its new place here.
    GameView_updateYOrder(view);
    if (WORLD_SERVICES.tracksCycle)
        WORLD_SERVICES.tracksCycle();
}

int GameView_needYOrder() { return 1; }

// Takes the sprites out of each layer and gives back the references their entries held. Null
// entries are dropped too, which GameView_updateYOrder needs: its merge reads whatever remains as
// a map object without checking.
void GameView_clearYOrder(_GameView* view) {
    _objectarr* layers = map_layers(view);
    if (!layers)
        return;
    for (int layer = 0; layer < layers->length; ++layer) {
        _vector* list = layer_list(layers, layer);
        if (!list)
            continue;
        // One compaction pass keeps the map objects in their order, as
        // removing the others from the last to the first would.
        int kept = 0;
        for (int i = 0; i < list->size; ++i) {
            _object* entry = list->items[i];
            if (is_map_object(entry))
                list->items[kept++] = entry;
            else if (entry)
                object_free(entry);
        }
        // The slots past the new size still hold old pointers, to entries moved forward or already
        // released, so they are cleared before the size shrinks.
        for (int i = kept; i < list->size; ++i)
            list->items[i] = nullptr;
        list->size = kept;
    }
}

// Expects a list already in (y, x) order and stops at the first entry that sorts after the sprite.
// Both comparisons are strict, so a sprite at (5, 20) goes behind an entry at (5, 20), and equal
// sprites keep the order in which they were inserted. The merge in GameView_updateYOrder uses the
// same test; the two must change together.
void GameView_insertYOrder(_vector* list, _object* sprite) {
    if (!list || !sprite)
        return;
    int sx, sy;
    entry_point(sprite, &sx, &sy);
    const int n = vector_size(list);
    for (int i = 0; i < n; ++i) {
        int ex, ey;
        entry_point(list->items[i], &ex, &ey);
        if (sy < ey || (sy == ey && sx < ex)) {
            vector_insert(list, i, sprite);
            return;
        }
    }
    vector_add(list, sprite);
}

// Every sprite goes before the first entry below it (by y, then x), after
// equal ones. Inserting the registry's sprites one by one that way gives
// the same lists as merging each layer's map objects with its sprites
// sorted stably by (y, x): a sprite never lands before a sprite inserted
// earlier that is not below it. The merge does it in one pass per layer.
int GameView_updateYOrder(_GameView* view) {
    _objectarr* layers = map_layers(view);
    if (!layers)
        return 0;
    // Runs even when no sprites follow, so the lists then hold map objects alone instead of the
    // last cycle's sprites.
    GameView_clearYOrder(view);
    _vector* sprites = WORLD_SERVICES.spriteList ? WORLD_SERVICES.spriteList() : nullptr;
    const int count = vector_size(sprites);
    if (count <= 0)
        return 0;
    // Kept between calls so that its memory is reused. What it holds after a call is out of date
    // and is dropped at the start of the next one.
    static thread_local std::vector<SpriteKey> keys;
    keys.clear();
    for (int i = 0; i < count; ++i) {
        _object* entry = sprites->items[i];
        if (!entry)
            continue;
        auto* sprite = reinterpret_cast<_sprite*>(entry);
        _spritemethods* m = sprite_methods(sprite);
        const int layer = m->getLayerIndex ? m->getLayerIndex(sprite) : -1;
        // A sprite without getLayerIndex, or on a layer the map does not have, is left out of the
        // lists and of the returned count.
        if (!layer_list(layers, layer))
            continue;
        SpriteKey key{layer, 0, 0, entry};
        entry_point(entry, &key.x, &key.y);
        keys.push_back(key);
    }
    // Sorting by layer first turns each layer's sprites into one unbroken run, which the loop
    // below walks as [k, end). Stability keeps sprites at the same point in the order of the
    // sprite list.
    std::stable_sort(keys.begin(), keys.end(), [](const SpriteKey& a, const SpriteKey& b) {
        if (a.layer != b.layer)
            return a.layer < b.layer;
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    int placed = 0;
    size_t k = 0;
    while (k < keys.size()) {
        const int layer = keys[k].layer;
        size_t end = k;
        while (end < keys.size() && keys[end].layer == layer)
            ++end;
        _vector* list = layer_list(layers, layer);
        const int objects = list->size;
        const int total = objects + static_cast<int>(end - k);
        // When the list cannot grow it keeps its map objects and goes without sprites for this
        // cycle. No reference has been taken for the run yet, so there is nothing to give back.
        if (!vector_reserve(list, total)) {
            k = end;
            continue;
        }
        // Merged from the back in place: the map objects before the first
        // sprite's place stay where they are.
        _object** items = list->items;
        // With map objects at y 10 and 30 and sprites at y 20 and 30, all at x 0, the sprite at 30
        // goes to slot 3, the object at 30 moves to slot 2, the sprite at 20 takes slot 1 and the
        // object at 10 stays in slot 0. out - o equals the number of sprites still to place, so a
        // write cannot reach an object that has not been moved yet.
        int o = objects - 1, out = total - 1;
        for (size_t s = end; s-- > k;) {
            const SpriteKey& key = keys[s];
            while (o >= 0) {
                // Only map objects are left after the clear.
                auto* record = reinterpret_cast<_shortarr*>(items[o]);
                const int ex = record->length > 1 ? record->data[1] : 0;
                const int ey = record->length > 2 ? record->data[2] : 0;
                if (!(key.y < ey || (key.y == ey && key.x < ex)))
                    break;
                items[out--] = items[o--];
            }
            // This is the reference GameView_clearYOrder gives back on the next cycle or when the
            // view is destroyed.
            items[out--] = object_addref(key.sprite);
        }
        list->size = total;
        placed += static_cast<int>(end - k);
        k = end;
    }
    return placed;
}

// ---------------------------------------------------------------- drawing

void GameView_draw(_GameView* view, CGLGraphics* canvas, int x, int y) {
    if (!view)
        return;
    if (canvas)
        canvas->setScale(view->scale);
    _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
    _GameMap* map = view->mapData ? view->mapData->map : nullptr;
    // Runs once per request, since the flag is cleared at the end. An extent of 480 and a map 400
    // wide give scrollX 40; a map 1000 wide gives -260. This frame is then drawn at firstFrameX
    // and firstFrameY in place of the caller's x and y.
    if (world && world->recentre) {
        // Centred in what the view shows at its scale.
        const int mw = map ? map->width : 0, mh = map ? map->height : 0;
        int width, height;
        GameView_visibleExtent(view, &width, &height);
        world->scrollX = (width - mw) >> 1;
        world->scrollY = (height - mh) >> 1;
        world->dragX = world->dragY = 0;
        x = world->firstFrameX;
        y = world->firstFrameY;
        world->recentre = 0;
    }
    if (canvas) {
        // The draw origin is added to map positions (the layer lists below
        // draw at position - (-x)), so the view's top-left in map pixels is
        // its negation: the terrain moves with the map objects and sprites.
        if (map)
            GameView_drawMap(view, canvas, -x, -y);
        canvas->setAlphaTest(1);
        if (view->drawYOrder)
            view->drawYOrder(view, canvas, -x, -y);
        canvas->setAlphaTest(0);
    }
    // Comes after the terrain and the layers, and before the canvas scale goes back to 1.
    PendingDrawItem_drawPendingItems(view);
    if (canvas)
        canvas->setScale(1.0f);
}

void GameView_drawMap(_GameView* view, CGLGraphics* canvas, int x, int y) {
    if (!view || !canvas)
        return;
    _MapData* md = view->mapData;
    // The table is rebuilt when the map has a different row array from the one it was made from,
    // or when isGray has changed since its cells were recorded. batchSource holds a reference, so
    // a new array cannot turn up at the old address and pass for the same one. The grey test needs
    // a table: without one the tiles are drawn afresh each frame anyway.
    if (md && md->bufferRows &&
        (md->bufferRows != view->batchSource || (view->batchTable && view->batchGray != CGLGraphics::isGray)))
        GameView_rebuildBatchTable(view);
    if (!view->batchTable || view->batchCellSize <= 0) {
        GameView_drawMapNoBuffer(view, canvas, x, y);
        return;
    }
    _objectarr* rows = view->batchTable;
    const int d = view->batchCellSize;
    _object* first = rows->length > 0 ? rows->data[0] : nullptr;
    const int columns = first && first->tag == TAG_OBJECTARR ? reinterpret_cast<_objectarr*>(first)->length : 0;
    int width, height;
    GameView_visibleExtent(view, &width, &height);
    // The end is exclusive and rounded up. For x = 300, width 480 and d = 256, columns run from 1
    // to (300 + 256 + 479) / 256 = 4, so cells 1 to 3 cover the visible pixels 300 to 779.
    const int rowFrom = std::max(0, y / d), rowTo = std::min(rows->length, (y + d + height - 1) / d);
    const int columnFrom = std::max(0, x / d), columnTo = std::min(columns, (x + d + width - 1) / d);
    // The cells hold their tiles at full map positions, so one shift serves them all; the opposite
    // shift after the loop puts the canvas back.
    canvas->translate(-x, -y);
    for (int r = rowFrom; r < rowTo; ++r) {
        _object* row = rows->data[r];
        if (!row || row->tag != TAG_OBJECTARR)
            continue;
        auto* cells = reinterpret_cast<_objectarr*>(row);
        for (int c = columnFrom; c < columnTo && c < cells->length; ++c)
            if (CGLGraphics* cell = CGLGraphics::fromObject(cells->data[c]))
                canvas->drawBatch(cell, 0, 0);
    }
    canvas->translate(x, y);
}

void GameView_drawYOrder(_GameView* view, CGLGraphics* canvas, int x, int y) {
    if (!view || !canvas)
        return;
    vector_removeall(view->dirtyBoxes);
    _objectarr* layers = map_layers(view);
    if (!layers)
        return;
    _RukAnimateSet* set = map_object_set(view);
    // The count may be larger than the map's own number of layers, because layer_list gives null
    // for the surplus.
    const int layerCount = MAP_SERVICES.mapLayerCount ? MAP_SERVICES.mapLayerCount() : 7;
    for (int layer = 0; layer < layerCount; ++layer) {
        _vector* list = layer_list(layers, layer);
        if (!list)
            continue;
        for (int i = 0; i < list->size; ++i) {
            _object* entry = list->items[i];
            if (!entry)
                continue;
            if (!is_map_object(entry)) {
                auto* sprite = reinterpret_cast<_sprite*>(entry);
                _spritemethods* m = sprite_methods(sprite);
                if (m->draw)
                    m->draw(sprite, canvas->asGraphic(), x, y);
                continue;
            }
            _shortarr* record = map_object(entry);
            if (!record)
                continue;
            // Cell 0 is the animation number, or -1 for an object made of several parts, which are
            // looked up through cell 3. The parts are records of the same form and carry their own
            // ticks.
            if (record->data[0] == -1) {
                _objectarr* parts = part_list(view, record);
                if (parts && GameView_checkMultiAnimNPCInView(view, parts))
                    GameView_drawMultiAnimNPC(view, layer, parts, view->box, canvas, x, y);
            } else if (animation_visible(view, set, record->data[0], record->data[1], record->data[2], x, y)) {
                GameView_drawSingleAnimNPC(view, layer, 0, record, view->box, canvas, x, y);
            }
        }
    }
}

// One visible part is enough: the group is then drawn whole, including the parts outside the view,
// so the ticks of its parts move on together.
uint8_t GameView_checkMultiAnimNPCInView(_GameView* view, _objectarr* parts) {
    if (!view || !parts)
        return 0;
    _RukAnimateSet* set = map_object_set(view);
    for (int i = 0; i < parts->length; ++i) {
        _shortarr* part = map_object(parts->data[i]);
        if (part && animation_visible(view, set, part->data[0], part->data[1], part->data[2], view->offsetX,
                                      view->offsetY))
            return 1;
    }
    return 0;
}

void GameView_drawMultiAnimNPC(_GameView* view, int layer, _objectarr* parts, _intarr* box, CGLGraphics* canvas,
                               int x, int y) {
    if (!view || !parts)
        return;
    for (int i = 0; i < parts->length; ++i)
        if (_shortarr* part = map_object(parts->data[i]))
            GameView_drawSingleAnimNPC(view, layer, 0, part, box, canvas, x, y);
}

// Passes 1 for advance, so each draw moves the animation on by a tick. A single object outside the
// view is not drawn by GameView_drawYOrder, and its animation stands still meanwhile.
void GameView_drawSingleAnimNPC(_GameView* view, int, int, _shortarr* record, _intarr*, CGLGraphics* canvas, int x,
                                int y) {
    GameView_drawMapNpc(view, canvas, x, y, record, 1);
}

// Cell 3 of the record is the current tick, kept in the map's own data, so two objects with the
// same animation run independently. With advance 0 the record is left unchanged.
void GameView_drawMapNpc(_GameView* view, CGLGraphics* canvas, int x, int y, _shortarr* record, uint8_t advance) {
    if (!view || !canvas || !record || record->length < 4)
        return;
    _RukAnimateSet* set = map_object_set(view);
    if (!set)
        return;
    const int animation = record->data[0], tick = record->data[3];
    RukAnimateSet_drawAnimateFrame(set, canvas->asGraphic(), animation, tick, static_cast<float>(record->data[1] - x),
                                   static_cast<float>(record->data[2] - y));
    // The tick wraps at the animation's length: with a length of 4 it goes 0, 1, 2, 3 and back to
    // 0, since 3 + 1 < 4 fails.
    if (advance)
        record->data[3] = static_cast<int16_t>(tick + 1 < RukAnimateSet_getAnimateLength(set, animation) ? tick + 1 : 0);
}

// ---------------------------------------------------------------- terrain

int GameView_batchCellSize(int tileWidth, int tileHeight) {
    constexpr int64_t kWanted = 256, kLargest = 1024;
    if (tileWidth <= 0 || tileHeight <= 0)
        return static_cast<int>(kWanted);
    // The least common multiple of the two tile sides, so that tile borders fall on cell borders
    // in both directions. Dividing before multiplying, in 64 bits, keeps large sizes from
    // overflowing.
    const int64_t both = static_cast<int64_t>(tileWidth) / std::gcd(tileWidth, tileHeight) * tileHeight;
    // A cell this large would defeat the purpose of skipping what is out of view, so the plain
    // size is used. Tiles may then straddle a cell border, and draw_tiles_in puts such a tile in
    // both cells.
    if (both > kLargest)
        return static_cast<int>(kWanted);
    // Rounds the wanted size up to a multiple of both: 24 by 16 tiles have the common multiple 48,
    // and 303 / 48 = 6 gives 288, which is 12 tiles across and 18 down. 16 by 16 tiles give
    // exactly 256.
    return static_cast<int>((kWanted + both - 1) / both * both);
}

void GameView_rebuildBatchTable(_GameView* view) {
    if (!view)
        return;
    // The old table goes first, so each early return below leaves the view without one and
    // GameView_drawMap falls back to drawing tile by tile.
    release_field(view->batchTable);
    release_field(view->batchSource);
    view->batchCellSize = 0;
    _MapData* md = view->mapData;
    const int rows = terrain_rows(md), columns = terrain_columns(md);
    if (rows <= 0 || columns <= 0 || md->tileWidth <= 0 || md->tileHeight <= 0)
        return;
    // Marked as seen even when no table is made, so that the draw does not
    // try again every frame.
    view->batchSource = reinterpret_cast<_objectarr*>(object_addref(&md->bufferRows->head));
    view->batchGray = CGLGraphics::isGray;
    if (static_cast<int64_t>(rows) * columns > kBatchTableMaxTiles)
        return;
    const int d = GameView_batchCellSize(md->tileWidth, md->tileHeight);
    // Rounded up so that a partial cell at the edge counts: 100 rows of 16 pixels are 1600 pixels,
    // and (1600 + 255) / 256 = 7 cells.
    const int64_t cellRows = (static_cast<int64_t>(rows) * md->tileHeight + d - 1) / d;
    const int64_t cellColumns = (static_cast<int64_t>(columns) * md->tileWidth + d - 1) / d;
    // One quad per tile and layer; the canvas grows for more layers.
    const int64_t tilesPerCell =
        static_cast<int64_t>(d / md->tileWidth + 2) * static_cast<int64_t>(d / md->tileHeight + 2);
    // A starting size, not a limit. For 16 by 16 tiles and 256-pixel cells it is 18 * 18 * 4 =
    // 1296; the two extra tiles per axis allow for tiles cut by the cell's borders.
    const int capacity = static_cast<int>(std::min<int64_t>(tilesPerCell * 4, 1 << 16));
    if (cellRows > INT32_MAX || cellColumns > INT32_MAX)
        return;
    _objectarr* table = objectarr_create(static_cast<int>(cellRows));
    if (!table)
        return;
    // Has to be set before the loop, because GameView_drawCellMap reads it and draws nothing while
    // it is 0. The failure path below sets it back.
    view->batchCellSize = d;
    for (int r = 0; r < table->length; ++r) {
        _objectarr* line = objectarr_create(static_cast<int>(cellColumns));
        if (!line) {
            object_free(&table->head);
            view->batchCellSize = 0;
            return;
        }
        // From here the table owns the line, so freeing the table on a later failure covers the
        // lines already made.
        table->data[r] = &line->head;
        for (int c = 0; c < line->length; ++c) {
            auto* cell = new (std::nothrow) CGLGraphics(capacity);
            if (!cell)
                continue;
            GameView_drawCellMap(view, cell, r, c);
            // A cell with nothing in it is not kept; its slot stays null and GameView_drawMap
            // passes over it.
            if (cell->getVertexCount() > 0)
                line->data[c] = cell->asObject();
            else
                object_free(cell->asObject());
        }
    }
    view->batchTable = table;
}

// A word packs three layer codes: bits 22-31, 11-21 and 0-10. Below 0x400000 the first code is 0
// and the tile is skipped whole, whatever the other two hold. The codes are drawn in that order,
// so later ones lie on top, and the last counts only if the middle one is not 0. Word 0x401003 has
// the codes 1, 2 and 3 and draws frames 0, 1 and 2 of set 0.
void GameView_drawMapTile(_GameView* view, CGLGraphics* canvas, uint32_t word, int x, int y) {
    if (!view || !canvas || word < 0x400000u)
        return;
    _MapData* md = view->mapData;
    draw_layer_code(md, canvas, word >> 22, x, y);
    const uint32_t middle = (word >> 11) & 0x7FF, low = word & 0x7FF;
    if (!middle)
        return;
    draw_layer_code(md, canvas, middle, x, y);
    if (low)
        draw_layer_code(md, canvas, low, x, y);
}

// Draws with no offset, so the tiles are recorded at their map positions, which is what the single
// translate in GameView_drawMap depends on.
void GameView_drawCellMap(_GameView* view, CGLGraphics* canvas, int row, int column) {
    if (!view || view->batchCellSize <= 0 || row < 0 || column < 0)
        return;
    const int64_t d = view->batchCellSize;
    draw_tiles_in(view, canvas, column * d, row * d, (column + 1) * d, (row + 1) * d, 0, 0);
}

// Here x and y serve twice: as the corner of the visible rectangle and as the offset taken from
// each tile's position, so no translate is needed. The far edges are summed in 64 bits to avoid
// overflow.
void GameView_drawMapNoBuffer(_GameView* view, CGLGraphics* canvas, int x, int y) {
    if (!view)
        return;
    int width, height;
    GameView_visibleExtent(view, &width, &height);
    draw_tiles_in(view, canvas, x, y, static_cast<int64_t>(x) + width, static_cast<int64_t>(y) + height, x, y);
}

// ---------------------------------------------------------------- collision

void GameView_refreshCollisionData(_GameView* view) {
    if (!view || !view->collisionChanged)
        return;
    // Cleared before the sprites are handled, because GameView_registerAntiBlock sets it again for
    // each one it applies. While such sprites exist the next refresh therefore rebuilds from the
    // map once more, so cells erased for a sprite's old position do not linger.
    view->collisionChanged = 0;
    MapData_rebuildMapCollisionData(view->mapData);
    _vector* sprites = WORLD_SERVICES.spriteList ? WORLD_SERVICES.spriteList() : nullptr;
    if (!WORLD_SERVICES.spriteCollisionObject)
        return;
    for (int i = 0; i < vector_size(sprites); ++i) {
        auto* sprite = reinterpret_cast<_sprite*>(vector_get_noref(sprites, i));
        if (sprite && WORLD_SERVICES.spriteCollisionObject(sprite))
            GameView_registerAntiBlock(view, sprite);
    }
}

// A collision object shorter than four cells of data is ignored.
void GameView_registerAntiBlock(_GameView* view, _sprite* sprite) {
    if (!view || !view->mapData || !sprite || !WORLD_SERVICES.spriteCollisionObject)
        return;
    _bytearr* area = WORLD_SERVICES.spriteCollisionObject(sprite);
    _MapData* md = view->mapData;
    if (!area || area->length < 4 || md->cellWidth <= 0 || md->cellHeight <= 0)
        return;
    int sx, sy;
    entry_point(reinterpret_cast<_object*>(sprite), &sx, &sy);
    // Read as unsigned, so the cell offsets in the first two bytes run from 0 to 255 and reach
    // right and down from the sprite's own cell.
    const auto* a = reinterpret_cast<const uint8_t*>(area->data);
    // With 16-pixel cells a sprite at (100, 50) is in cell (6, 3); area bytes 1, 0, 2, 2 then
    // erase from cell (7, 3), with 2 and 2 passed as the last two arguments.
    MapData_eraseCollision(md, sx / md->cellWidth + a[0], sy / md->cellHeight + a[1], a[2], a[3]);
    view->collisionChanged = 1;
}

// ---------------------------------------------------------------- path search

namespace {
// Built anew for each call, so a search works from the mapData the view holds at that moment.
PathGrid view_grid(_GameView* view) { return PathGrid_ofMapData(view ? view->mapData : nullptr); }
}  // namespace

// Does not call GameView_refreshCollisionData, and neither do the two methods below; a pending
// collisionChanged stays pending until that method is called.
_objectarr* GameView_searchPathAStar(_GameView* view, int startColumn, int startRow, int goalColumn, int goalRow,
                                     int mask) {
    if (!view)
        return nullptr;
    return PathGrid_search(view_grid(view), startColumn, startRow, goalColumn, goalRow, mask, nullptr);
}

_objectarr* GameView_optimizePath(_GameView* view, _objectarr* path, int mask) {
    if (!view)
        return nullptr;
    return PathGrid_optimize(view_grid(view), path, mask);
}

int GameView_availablePath(_GameView* view, int column1, int row1, int column2, int row2, int mask) {
    if (!view)
        return 0;
    return PathGrid_available(view_grid(view), column1, row1, column2, row2, mask);
}

void gameview_register_kind() {
    // The initializer of a local static runs once, even with several threads, so GameView_create
    // can call this for each view at almost no cost.
    static const bool done = [] {
        object_set_destructor(TAG_GAMEVIEW, destroy_view);
        return true;
    }();
    (void)done;
}
