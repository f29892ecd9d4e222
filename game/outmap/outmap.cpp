// The outside world map.
//
// Sections: the engine seams; construction and terrain; showing; drawing
// and the tick; touches and fling; scale; small queries.
#include "game/outmap/outmap.h"

#include <cmath>

#include "render/graphic/graphic.h"
#include "cpci/threads/monitor.h"
#include "game/base/objectex.h"
#include "game/outmap/outmapres.h"
#include "image/RukAnimateSet.h"
#include "image/SystemUtils.h"
#include "image/imageset.h"
#include "framework/gamemain.h"
#include "kavro/resource/animatecache.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "vm/uivm.h"
#include "vm/vmhold.h"
#include "vm/vmevent.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "kavro/ua/uasegment.h"
#include "lib/log.h"
#include "lib/memory.h"
#include "lib/random.h"
#include "lib/ref.h"
#include "lib/saturate.h"
#include "lib/string.h"
#include "render/GLGraphics.h"

// ---------------------------------------------------------------- the engine seams

namespace {

// Keeps an isometric map that scrolls under the finger: it generates terrain blocks, draws them
// relative to a movable origin and turns touches into drags, flings and taps. OutMap_initMap has
// to succeed before drawing or touches take effect, and OutMap_show then loads the art and the
// panel program that drawing and callbacks use. Touches, scale changes and the tick share the
// origin ox, oy; a tick either advances a running fling or pulls the origin back inside the map.
// The engine is reached through the OUTMAP_HOST table, and OutMap_bindWorld gives the world its
// entry points.
const char kPool[] = "outmap";

int engine_view_width() { return GameMain::getViewWidth(); }
int engine_view_height() { return GameMain::getViewHeight(); }

_GTL* engine_find_program(_wstring* name) {
    _GTLManager* m = GameMain::getGTLManagerNR();
    return m ? GTLM_getVMGame(m, name) : nullptr;
}

// The panel's VM is entered from outside its own run, so under the monitor
// keyed by that VM.
int engine_callback(_GTL* program, _wstring* function, _intarr* arguments) {
    if (!program || !program->vm)
        return 0;
    return uivm_call_held(program->vm, [&](_uivm* vm) { return uivm_callback(vm, function, arguments); });
}

void engine_open_ui(_wstring* name, _object* parameters) {
    if (_GTLManager* m = GameMain::getGTLManagerNR())
        GTLM_openUI(m, name, parameters);
}

void engine_send(_UASegment* segment) {
    if (GameMain* g = GameMain::getInstance())
        g->sendRequest(segment);
}

int engine_server_time() { return SystemUtils::getServerTime(); }
void engine_raise_event(int type, int parameter) { addEvent(type, parameter); }

void engine_clear_world() {
    // The world's outMap field is left alone, so the outside map survives the clearing that its
    // own showing asks for.
    if (_GameWorld* w = GameMain::getWorldNR()) {
        release_field(w->package);
        release_field(w->map);
        release_field(w->view);
    }
    if (SpriteManager* s = GameMain::getSpriteManagerNR())
        s->Clear();
}

_object* engine_load_animate_set(_wstring* name) {
    Ref<_wstring> pool(string_create4(kPool));
    return animatecache_load_animate_with_group(name, pool.get());
}

_animateplayer* engine_load_player(_wstring* name) {
    Ref<_object> set(engine_load_animate_set(name));
    // The loader hands back a plain object, so the tag has to be checked before the cast below.
    if (!set || set->tag != TAG_RUKANIMATESET)
        return nullptr;
    _animateplayer* p = animateplayer_create(name);
    if (!p)
        return nullptr;
    animateplayer_init(p, reinterpret_cast<_RukAnimateSet*>(set.get()));
    animateplayer_set_shown(p, 1);
    return p;
}

_imageset* engine_load_image_set(_wstring* name) {
    _imageset* set = imageset_create2(name);
    Ref<_wstring> pool(string_create4(kPool));
    if (set)
        imageset_bindTexture(set, pool.get(), name, 0, 1);
    return set;
}

void engine_step_player(_animateplayer* player) { animateplayer_cycle(player); }

int engine_string_width(_wstring* text) {
    CGLGraphics* c = GameMain::getGraphicNR();
    return c && text ? graphic_get_string_width(c->asGraphic(), text) : 0;
}

}  // namespace

// Static storage starts as null slots until g_hostReady fills them, and a test may clear one; the
// code below therefore checks a slot before calling it.
OutMapHost OUTMAP_HOST;

void outmap_host_reset() {
    // The values are matched to OutMapHost by position, so a slot added or moved there needs the
    // same change here. The two view functions have the same type, and swapping them would still
    // compile.
    OUTMAP_HOST = {engine_view_width, engine_view_height, engine_find_program, engine_callback, engine_open_ui,
                   engine_send,       engine_server_time, engine_raise_event,  engine_clear_world,
                   engine_load_player, engine_load_animate_set, engine_load_image_set, engine_step_player,
                   engine_string_width};
}

namespace {

// Runs during static initialisation, so the table and the destructor for TAG_OUTMAP are in place
// without a set-up call. Initialisers in other source files may still run earlier and must not
// count on either.
const bool g_hostReady = [] {
    outmap_host_reset();
    // The game's tag table is constant data, ready before any initialiser runs.
    objectex_set_destructor(TAG_OUTMAP, [](_object* o) { OutMap_free(reinterpret_cast<_OutMap*>(o)); });
    return true;
}();

// ---------------------------------------------------------------- construction and terrain

_wstring* text(const char* s) { return string_create4(s); }

// Division truncating toward zero, minus 1 when the numerator is on the
// given side of 0: the block and tile indices of a position.
int floor_like(int numerator, int denominator, bool whenPositive) {
    // C++ division drops the fraction toward zero, which would give the strips on both sides of 0
    // the same index. With 160 and whenPositive false, 159 gives 0 and -1 gives -1.
    const int q = numerator / denominator;
    return (whenPositive ? numerator > 0 : numerator < 0) ? q - 1 : q;
}

}  // namespace

int outmap_clamp(double v) {
    // The bounds are tested while the value is still a double, because converting one that does
    // not fit an int is undefined. With a limit of 268435456, ox + 2 * oy reaches at most
    // 805306368.
    if (v > kOutMapCoordinateLimit)
        return kOutMapCoordinateLimit;
    if (v < -kOutMapCoordinateLimit)
        return -kOutMapCoordinateLimit;
    return saturate_to_int(v);
}

_OutMap* OutMap_create() {
    return reinterpret_cast<_OutMap*>(object_create(TAG_OUTMAP, sizeof(_OutMap)));
}

int OutMap_isInitialised(const _OutMap* map) { return map && map->blockMap && map->tileSets ? 1 : 0; }

int OutMap_isInMapRect(const _OutMap* map, int c, int r) {
    return map && c >= 0 && c < map->blocksAcross && r >= 0 && r < map->blocksDown ? 1 : 0;
}

int OutMap_getBlock(const _OutMap* map, int c, int r) {
    if (!OutMap_isInMapRect(map, c, r) || !map->blockMap)
        return 0;
    // The array holds signed bytes; without the cast a block stored as 0xA0 would come back as -96
    // instead of 160.
    return static_cast<uint8_t>(map->blockMap->data[c * map->blocksDown + r]);
}

int OutMap_isValidPoint(const _OutMap* map, int c, int r) {
    // A neighbour outside the map does not refuse the point, so a centre on the edge can pass.
    // place_features avoids that by drawing centres at least one block in.
    for (int dc = -1; dc <= 1; ++dc)
        for (int dr = -1; dr <= 1; ++dr)
            if (OutMap_isInMapRect(map, c + dc, r + dr) && OutMap_getBlock(map, c + dc, r + dr) != 0)
                return 0;
    return 1;
}

void OutMap_setSpecialMap(_OutMap* map, int c, int r, int kind) {
    // The part of the feature each of the nine blocks shows, by offset.
    static const int kPart[3][3] = {{0, 2, 5}, {1, 4, 7}, {3, 6, 8}};  // [dx + 1][dy + 1]
    if (!map || !map->blockMap)
        return;
    // The part number fills the low four bits, so kind must have them clear. Kind 144 at offset
    // (1, 1) stores 144 | 8 = 152, which OutMap_drawRow reads as frame 8 of tile set 1.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (OutMap_isInMapRect(map, c + dx, r + dy))
                map->blockMap->data[(c + dx) * map->blocksDown + r + dy] =
                    static_cast<int8_t>(kind | kPart[dx + 1][dy + 1]);
}

namespace {

void place_features(_OutMap* map, _RUKINT64* random, int count, int kind) {
    for (int i = 0; i < count; ++i) {
        // A map too full for another feature stops trying rather than
        // drawing points for ever.
        for (int attempt = 0; attempt < kOutMapPlacementAttempts; ++attempt) {
            // Each attempt draws c and then r from the shared generator. The terrain depends on
            // that sequence, so an extra draw or a changed order gives a different map for the
            // same seed.
            const int c = Random_Range(random, 1, map->blocksAcross - 2);
            const int r = Random_Range(random, 1, map->blocksDown - 2);
            // All nine blocks must still be 0, which keeps a new feature from overwriting part of
            // an earlier one.
            if (OutMap_isValidPoint(map, c, r)) {
                OutMap_setSpecialMap(map, c, r, kind);
                break;
            }
        }
    }
}

// Each counted field of the record has to be listed here. OutMap_free and a repeated
// OutMap_initMap rely on it, and a pointer field added without its line would leak.
void release_fields(_OutMap* map) {
    release_field(map->blockMap);
    release_field(map->tileSets);
    release_field(map->uiImageSet);
    release_field(map->resourceSets);
    release_field(map->points);
    release_field(map->castleRequest);
    release_field(map->pointRequest);
    release_field(map->infoProgramName);
    release_field(map->infoParameters);
    release_field(map->smokePlayer);
    release_field(map->indicatorPlayer);
    release_field(map->uiImageSetName);
    release_field(map->friendListName);
    release_field(map->enemyListName);
    release_field(map->friendIds);
    release_field(map->enemyIds);
    release_field(map->panel);
    release_field(map->bufferSizeArgument);
    release_field(map->callbackArgument);
    release_field(map->panelName);
    release_field(map->drawCastleName);
    release_field(map->bufferSizeChangedName);
    release_field(map->buildingPointBuiltName);
    release_field(map->touchedCastleName);
}

}  // namespace

int OutMap_initMap(_OutMap* map, int tilesAcross, int tilesDown, _RUKINT64* random, _object*, _object*,
                   _wstring* uiImageSetName, int startX, int startY, int ownId) {
    if (!map || !random)
        return 0;
    // Tested before anything is released, so a refused size leaves the record as it was. The lower
    // limit of 12 tiles gives 3 blocks, just room for one 3 x 3 feature; the upper gives 1024 x
    // 1024 blocks, which an int counts easily.
    if (tilesAcross < kOutMapMinTiles || tilesAcross > kOutMapMaxTiles || tilesDown < kOutMapMinTiles ||
        tilesDown > kOutMapMaxTiles) {
        KAVRO_LOGE("outside map of %d x %d tiles refused", tilesAcross, tilesDown);
        return 0;
    }
    release_fields(map);
    map->tilesAcross = tilesAcross;
    map->tilesDown = tilesDown;
    // Whole blocks only: 14 tiles give 3 blocks, and the last 2 tiles have no terrain of their
    // own.
    map->blocksAcross = tilesAcross / 4;
    map->blocksDown = tilesDown / 4;
    const int blocks = map->blocksAcross * map->blocksDown;
    map->blockMap = bytearr_create(blocks);
    map->tileSets = objectarr_create(kOutMapTileSets);
    map->resourceSets = objectarr_create(kOutMapResourceSets);
    map->infoParameters = objectarr_create(kOutMapParameters);
    map->bufferSizeArgument = intarr_create(1);
    map->callbackArgument = intarr_create(2);
    if (!map->blockMap || !map->tileSets || !map->resourceSets || !map->infoParameters ||
        !map->bufferSizeArgument || !map->callbackArgument) {
        // Dropping the partial set makes OutMap_isInitialised answer 0, so drawing and touches
        // ignore the map after a failed allocation.
        release_fields(map);
        return 0;
    }
    map->groundVariants = 4;
    // The counts follow the area. A map of 100 x 100 tiles has 25 * 25 = 625 blocks, so it asks
    // for 625 / 90 = 6 features of kind 144 and then 5000 / 900 = 5 of kind 128. The first kind
    // gets the pick of the free space.
    place_features(map, random, blocks / 90, 144);
    place_features(map, random, blocks * 8 / 900, 128);
    // Plain ground has to come last, since OutMap_isValidPoint takes a 0 block as free and would
    // find no room afterwards. Blocks still 0 get tile set 2 with a random variant as the frame.
    for (int i = 0; i < blocks; ++i)
        if (map->blockMap->data[i] == 0)
            map->blockMap->data[i] = static_cast<int8_t>(0xA0 | Random_nextInt(random, map->groundVariants));

    map->lastOriginX = map->lastOriginY = -1;
    map->viewWidth = OUTMAP_HOST.viewWidth ? OUTMAP_HOST.viewWidth() : 0;
    map->viewHeight = OUTMAP_HOST.viewHeight ? OUTMAP_HOST.viewHeight() : 0;
    // A tile step moves the origin by half a diamond, 80 across and 40 down: start (10, 20) gives
    // ox 800 and oy -1200. The sums are made in doubles so that extreme tile numbers cannot
    // overflow before the clamp.
    map->ox = outmap_clamp((static_cast<double>(startY) - startX) * 80);
    map->oy = outmap_clamp(-(static_cast<double>(startX) + startY) * 40);
    map->blockWidth = kOutMapBlockWidth;
    map->blockHeight = kOutMapBlockHeight;
    // Needs the view size read above. A view 480 high gives 960 / 320 + 1 = 4 blocks.
    map->visibleBlocksDown = map->viewHeight * 2 / kOutMapBlockHeight + 1;
    map->visibleBlocksAcross = map->viewWidth * 2 / kOutMapBlockWidth + 1;
    map->lastTouchX = map->lastTouchY = -1;
    map->vx = map->vy = map->vx0 = map->vy0 = 0;
    map->flingActive = map->flingWasRunning = 0;
    map->shown = 0;
    map->showBuildingPoints = 0;
    map->selectedX = map->selectedY = 0;
    map->selectionValid = 0;
    map->moved = 0;
    map->infoProgramName = text("zelbar_outmapinfo");
    map->ownId = ownId;
    map->exile = 0;
    // Added as unsigned so that a huge start value wraps instead of overflowing a signed int. The
    // offsets agree with OutMap_getCenterPoint: start (10, 20) puts tile (12, 28) at the centre.
    map->startX = static_cast<int>(static_cast<uint32_t>(startX) + 2u);
    map->startY = static_cast<int>(static_cast<uint32_t>(startY) + 8u);
    // The map takes its own reference to the caller's string, given back in release_fields.
    if (uiImageSetName)
        map->uiImageSetName = reinterpret_cast<_wstring*>(object_addref(&uiImageSetName->head));
    map->friendListName = text("friendIdList");
    map->enemyListName = text("enemyIdList");
    map->requestSize = kOutMapInitialRequestSize;
    map->scalable = 1;
    map->scale = 1.0f;
    map->panelName = text("zelbar_panel");
    map->drawCastleName = text("OutMap_drawCastle");
    map->bufferSizeChangedName = text("OutMap_requestBufferSizeChanged");
    map->buildingPointBuiltName = text("OutMap_isBuildingPointBuilt");
    map->touchedCastleName = text("OutMap_isTouchedCastle");
    // 300 records match the request size of 20: 20 * 20 / 4 * 3. OutMap_setScale at scale 1
    // therefore finds the size unchanged and keeps this buffer.
    OutMap_initResPointBuffer(map, kOutMapInitialPoints);
    return 1;
}

void OutMap_free(_OutMap* map) {
    if (!map)
        return;
    release_fields(map);
    Memory_Free(map);
}

int outmap_callback(_OutMap* map, _wstring* name, int a, int b) {
    // Without the panel program the callbacks are skipped and answer 0.
    if (!map || !map->panel || !map->callbackArgument || !OUTMAP_HOST.callback)
        return 0;
    // One array serves every call through here, so its two words last only until the next
    // callback.
    map->callbackArgument->data[0] = a;
    map->callbackArgument->data[1] = b;
    return OUTMAP_HOST.callback(map->panel, name, map->callbackArgument);
}

// ---------------------------------------------------------------- showing

void OutMap_loadRes(_OutMap* map) {
    static const char* const kTileSets[kOutMapTileSets] = {"outmaps_from1_0_1.ctn", "outmaps_from1_0_2.ctn",
                                                           "outmaps_from1_0_3.ctn"};
    static const char* const kResourceSets[kOutMapResourceSets] = {"maps_res_1.ruk", "maps_res_2.ruk",
                                                                   "maps_res_3.ruk"};
    if (!map)
        return;
    // Given up before the new lookup, so loading twice does not leak a reference, and a panel that
    // is no longer found leaves the field empty.
    release_field(map->panel);
    if (OUTMAP_HOST.findProgram && map->panelName)
        map->panel = OUTMAP_HOST.findProgram(map->panelName);
    auto player = [](const char* name) -> _animateplayer* {
        Ref<_wstring> n(text(name));
        return OUTMAP_HOST.loadPlayer ? OUTMAP_HOST.loadPlayer(n.get()) : nullptr;
    };
    release_field(map->smokePlayer);
    release_field(map->indicatorPlayer);
    map->smokePlayer = player("daditu_yan.ctn");
    map->indicatorPlayer = player("ani_indicate.ctn");
    for (int i = 0; map->tileSets && i < kOutMapTileSets; ++i) {
        Ref<_wstring> n(text(kTileSets[i]));
        _object* set = OUTMAP_HOST.loadAnimateSet ? OUTMAP_HOST.loadAnimateSet(n.get()) : nullptr;
        // tile_set casts entries to animation sets, so an object of another kind is given back and
        // the slot is emptied.
        if (set && set->tag != TAG_RUKANIMATESET) {
            object_free(set);
            set = nullptr;
        }
        // Stored even when null, so a failed load replaces an older set; OutMap_drawRow then skips
        // the blocks that use it. The reference received from the loader is given back on the next
        // line.
        objectarr_set(map->tileSets, i, set);
        object_free(set);
    }
    release_field(map->uiImageSet);
    if (map->uiImageSetName && OUTMAP_HOST.loadImageSet)
        map->uiImageSet = OUTMAP_HOST.loadImageSet(map->uiImageSetName);
    for (int i = 0; map->resourceSets && i < kOutMapResourceSets; ++i) {
        Ref<_wstring> n(text(kResourceSets[i]));
        _imageset* loaded = OUTMAP_HOST.loadImageSet ? OUTMAP_HOST.loadImageSet(n.get()) : nullptr;
        _object* set = reinterpret_cast<_object*>(loaded);
        objectarr_set(map->resourceSets, i, set);
        object_free(set);
    }
}

void OutMap_destroyRes(_OutMap* map) {
    if (!map)
        return;
    release_field(map->smokePlayer);
    release_field(map->indicatorPlayer);
    release_field(map->uiImageSet);
    release_field(map->panel);
    // Only the entries are emptied. The arrays stay, so the map still counts as initialised and
    // OutMap_loadRes can fill them again at the next showing.
    for (int i = 0; map->tileSets && i < map->tileSets->length; ++i)
        objectarr_set(map->tileSets, i, nullptr);
    for (int i = 0; map->resourceSets && i < map->resourceSets->length; ++i)
        objectarr_set(map->resourceSets, i, nullptr);
}

void OutMap_show(_OutMap* map, int on) {
    if (!map)
        return;
    if (on) {
        // Loading and clearing the world happen only on the change from hidden to shown; showing a
        // shown map just refreshes its information.
        if (!map->shown) {
            OutMap_loadRes(map);
            if (OUTMAP_HOST.clearWorld)
                OUTMAP_HOST.clearWorld();
        }
        map->shown = 1;
        OutMap_RefreshMapInfo(map, 1);
        return;
    }
    // Hiding gives up the art and the panel but keeps terrain, origin and scale, so the map
    // reappears where it was left.
    if (map->shown)
        OutMap_destroyRes(map);
    map->shown = 0;
}

// ---------------------------------------------------------------- drawing and the tick

namespace {

_RukAnimateSet* tile_set(const _OutMap* map, int index) {
    // The three index bits of a block can ask for up to 7 while the array has 3 entries.
    if (!map->tileSets || index < 0 || index >= map->tileSets->length)
        return nullptr;
    _object* o = map->tileSets->data[index];
    return o && o->tag == TAG_RUKANIMATESET ? reinterpret_cast<_RukAnimateSet*>(o) : nullptr;
}

void draw_building_points(_OutMap* map, _graphic* g, int c, int r, int x, int y) {
    // Each row pairs a tile with its marker position. Lowering the first tile number by 2 moves
    // the marker 160 right and 80 up, and lowering the second by 2 moves it 160 left and 80 up, so
    // a changed tile needs its pixels changed to match.
    const int tiles[4][4] = {{4 * c + 4, 4 * r + 4, x - 320, y},
                             {4 * c + 2, 4 * r + 2, x - 320, y - 160},
                             {4 * c + 2, 4 * r + 4, x - 160, y - 80},
                             {4 * c + 4, 4 * r + 2, x - 480, y - 80}};
    // A marker is drawn where the panel answers 0. Without a panel outmap_callback also answers 0,
    // so all four markers appear.
    for (const auto& t : tiles)
        if (outmap_callback(map, map->buildingPointBuiltName, t[0], t[1]) == 0 && map->uiImageSet)
            imageset_draw_frame3(map->uiImageSet, g, 24, static_cast<float>(t[2]), static_cast<float>(t[3]), 0, 33,
                                 -1.0f, -1.0f);
}

}  // namespace

void OutMap_drawRow(_OutMap* map, _graphic* g, int x, int y, int c, int r) {
    // Lowering c while raising r by one stays on the same screen line and moves one block width to
    // the right, so five steps span 3200 map units.
    for (int k = 0; k < 5; ++k) {
        const int bc = c - k, br = r + k, bx = x + kOutMapBlockWidth * k;
        if (!OutMap_isInMapRect(map, bc, br))
            continue;
        const int block = OutMap_getBlock(map, bc, br);
        // The mask drops the top bit, which only marks the block as made: 0x98 selects set 1 and
        // frame 8.
        if (_RukAnimateSet* set = tile_set(map, (block & 0x70) >> 4))
            RukAnimateSet_drawFrame(set, g, block & 0x0F, static_cast<float>(bx), static_cast<float>(y), 0, 100, 100,
                                    -1);
        if (map->showBuildingPoints)
            draw_building_points(map, g, bc, br, bx, y);
    }
}

void OutMap_draw(_OutMap* map, CGLGraphics* canvas) {
    if (!OutMap_isInitialised(map) || !canvas)
        return;
    _graphic* g = canvas->asGraphic();
    // Everything up to the reset at the end is drawn in map units. The background is therefore
    // widened by the scale: a view of 800 at scale 0.5 needs 1600 units.
    canvas->setScale(map->scale);
    graphic_fill_rect_color(g, 0, 0, outmap_clamp(map->viewWidth / map->scale),
                            outmap_clamp(map->viewHeight / map->scale), static_cast<int>(0xFF757575u));
    const int a = map->firstBlockA, b = map->firstBlockB;
    // Turns the first block pair into view coordinates. With a = b = 2, ox 0 and oy -800, h is 0
    // and y0 is -800 + 160 * 5 = 0.
    const int h = (b - a) * 320 - map->ox, y0 = map->oy + 160 * (a + b + 1);
    // Raising c and r together moves down 320; raising r alone moves right 320 and down 160. The
    // two calls so interleave staggered rows from top to bottom, and the single call after the
    // loop closes the pattern with a thirteenth row.
    for (int i = 0; i <= 5; ++i) {
        OutMap_drawRow(map, g, h, y0 + 320 * i, a + i, b + i - 1);
        OutMap_drawRow(map, g, h + 320, y0 + 320 * i + 160, a + i, b + i);
    }
    OutMap_drawRow(map, g, h, y0 + 1920, a + 6, b + 5);
    if (map->selectionValid) {
        // The inverse of the tile arithmetic in OutMap_pointerPressed. Tile (3, 5) with the origin
        // at 0 gives t 160 and bottom 320, a diamond from 80 to 240 across and 240 to 320 down.
        const int t = (map->selectedY - map->selectedX) * 80 - map->ox;
        const int bottom = map->oy + (map->selectedX + map->selectedY) * 40;
        graphic_set_color(g, static_cast<int>(0xFFFFFFFFu));
        graphic_draw_line(g, t - 80, bottom - 40, t, bottom - 80);
        graphic_draw_line(g, t - 80, bottom - 40, t, bottom);
        graphic_draw_line(g, t + 80, bottom - 40, t, bottom - 80);
        graphic_draw_line(g, t + 80, bottom - 40, t, bottom);
    }
    // Bounded by the array as well as by the count, so a count larger than the buffer cannot read
    // past its end.
    for (int i = 0; map->points && i < map->pointCount && i < map->points->length; ++i) {
        _object* p = map->points->data[i];
        if (p && p->tag == TAG_RESPOINT)
            OutMap_drawResPoint(map, g, map->ox, map->oy, reinterpret_cast<ResPoint*>(p));
    }
    // The panel gets the origin and draws after the terrain, the selection and the resource
    // points, so its castles lie over them.
    outmap_callback(map, map->drawCastleName, map->ox, map->oy);
    // The scale belongs to the shared canvas; leaving it set would resize whatever is drawn next.
    // A new early return above must restore it too.
    canvas->setScale(1.0f);
}

namespace {

// Moves v by step toward 0; false when it would cross 0. The step is 64
// bits wide: |vy0| / |vx0| may be large after a wild drag.
bool toward_zero(int& v, int64_t step) {
    const int64_t next = v > 0 ? int64_t(v) - step : int64_t(v) + step;
    // Landing exactly on 0 counts as success. From 20 in steps of 6, v goes 14, 8, 2; the next
    // step would give -4, so v stays 2 and the caller clears the speeds.
    if ((v > 0 && next < 0) || (v < 0 && next > 0))
        return false;
    v = static_cast<int>(next);
    return true;
}

}  // namespace

void OutMap_cycle(_OutMap* map) {
    if (!map)
        return;
    if (OutMap_isInitialised(map))
        OutMap_RefreshMapInfo(map, 0);
    if (map->flingActive) {
        // A fling needs both speed parts, so it ends as soon as either is 0. Later ticks then go
        // to the boundary branch.
        if (map->vx == 0 || map->vy == 0) {
            map->flingActive = 0;
            map->vx0 = map->vy0 = 0;
            return;
        }
        map->ox = outmap_clamp(static_cast<double>(map->ox) + map->vx);
        map->oy = outmap_clamp(static_cast<double>(map->oy) + map->vy);
        // The horizontal speed falls by 6 a tick and the vertical one in proportion to the
        // starting magnitudes, which keeps the direction nearly straight. With vx0 30 and vy0 15
        // the steps are 6 and 3, and both reach 0 after five ticks.
        if (!toward_zero(map->vx, 6)) {
            map->vx = map->vy = 0;
        } else {
            // |vx0| is not 0 while a fling runs; the test keeps a zero out of
            // the divisor all the same.
            const int64_t step = map->vx0 != 0 ? 6 * int64_t(map->vy0) / map->vx0 : 0;
            if (!toward_zero(map->vy, step))
                map->vx = map->vy = 0;
        }
        // The origin as block indices: ox 0 and oy -640 give 2 and 2. Truncation lets the origin
        // run almost a block below 0 before an index turns negative.
        const int bx = (map->ox - 2 * map->oy) / 640, by = (map->ox + 2 * map->oy) / -640;
        if (bx < 0 || by < 0 || bx > map->blocksDown || by > map->blocksAcross) {
            // Beyond the map the speed is quartered on top of the normal slowing, so a vx of 34
            // becomes 8 and the overshoot stays short.
            map->vx >>= 2;
            map->vy >>= 2;
        }
    } else {
        // The limits are not applied while a fling runs; an overshoot is corrected here once it
        // has ended.
        OutMap_setBoundary(map);
    }
    if (map->smokePlayer && OUTMAP_HOST.stepPlayer)
        OUTMAP_HOST.stepPlayer(map->smokePlayer);
}

// ---------------------------------------------------------------- touches and fling

void OutMap_pointerPressed(_OutMap* map, int x, int y) {
    if (!map)
        return;
    map->moved = 0;
    if (!OutMap_isInitialised(map))
        return;
    const int px = outmap_clamp(x / map->scale), py = outmap_clamp(y / map->scale);
    map->lastTouchX = px;
    map->lastTouchY = py;
    const int q = 160;
    // Undoes the isometric projection. With the origin at 0, a touch at (160, 280) gives nx 560
    // and ny 880, so tile (3, 5). The clamped terms add up to at most six times the coordinate
    // limit, which still fits an int.
    const int nx = q - map->ox - px - 2 * (map->oy - py);
    const int ny = q + map->ox + px - 2 * (map->oy - py);
    map->selectedX = floor_like(nx, q, false);
    map->selectedY = floor_like(ny, q, false);
    // Tile numbers count from 1 here. A press outside the map leaves no selection, and
    // OutMap_pointerDraged then ignores the drag.
    map->selectionValid = map->selectedX >= 1 && map->selectedX <= map->tilesAcross && map->selectedY >= 1 &&
                          map->selectedY <= map->tilesDown;
    // Read before the next line clears the magnitudes. A press that stops a coasting map is
    // remembered, so its release does not also open the tile under the finger.
    map->flingWasRunning = map->vx0 > 0 || map->vy0 > 0;
    map->vx = map->vy = map->vx0 = map->vy0 = 0;
    map->flingActive = 0;
}

void OutMap_pointerDraged(_OutMap* map, int x, int y) {
    if (!map)
        return;
    // Set even when the drag is ignored below, so the release that follows is not taken for a tap.
    map->moved = 1;
    if (!OutMap_isInitialised(map) || !map->selectionValid)
        return;
    const int px = outmap_clamp(x / map->scale), py = outmap_clamp(y / map->scale);
    // The signs differ because drawing subtracts ox but adds oy; this way the land follows the
    // finger on both axes. The last movement also stays behind as the speed that a release may
    // turn into a fling.
    map->vx = map->lastTouchX - px;
    map->ox = outmap_clamp(static_cast<double>(map->ox) + map->vx);
    map->vy = py - map->lastTouchY;
    map->oy = outmap_clamp(static_cast<double>(map->oy) + map->vy);
    map->lastTouchX = px;
    map->lastTouchY = py;
    OutMap_setBoundary(map);
}

void OutMap_pointerReleased(_OutMap* map) {
    if (!OutMap_isInitialised(map))
        return;
    if (map->lastTouchX != -1 || map->lastTouchY != -1) {
        if (map->moved) {
            map->vx0 = std::abs(map->vx);
            map->vy0 = std::abs(map->vy);
            // Squared as doubles, since a large drag would overflow an int.
            const double speed = static_cast<double>(map->vx) * map->vx + static_cast<double>(map->vy) * map->vy;
            // The threshold grows as the map is zoomed out, because speeds are in map units. A
            // last movement of (4, 5) gives 41, which flings at scale 1 but not at scale 0.5,
            // where 72 is needed.
            if (speed > 36.0 / map->scale)
                map->flingActive = 1;
        }
        // Cleared before the tile is opened, so a second release without a new press does nothing.
        map->lastTouchX = map->lastTouchY = -1;
        if (!map->moved && !map->flingWasRunning)
            OutMap_pointerOpenManually(map, map->selectedX, map->selectedY);
    }
    map->flingWasRunning = 0;
}

void OutMap_setBoundary(_OutMap* map) {
    if (!map || map->scale <= 0.0f)
        return;
    // Worked in 64 bits and doubles: a tiny scale makes the view very wide.
    const int64_t f = int64_t(kOutMapBlockWidth) * map->blocksDown, g = int64_t(kOutMapBlockWidth) * map->blocksAcross;
    const double w = map->viewWidth / static_cast<double>(map->scale);
    const double h = map->viewHeight / static_cast<double>(map->scale);
    // First the origin is held to the box around the map. With 25 blocks down and a view of 800 x
    // 480 at scale 1, oy may run from -7520 to 0 and ox from -8000 to 7200.
    const int64_t halfNeg = (-f) >> 1, half = f / 2;
    int64_t ox = map->ox, oy = map->oy;
    if (oy > 0)
        oy = 0;
    else if (halfNeg + h > oy)
        oy = outmap_clamp(halfNeg + h);
    if (ox < halfNeg)
        ox = halfNeg;
    else if (ox > half - w)
        ox = outmap_clamp(half - w);
    // The map is a diamond, so near its top the horizontal range narrows. At ox -3000 and oy -100,
    // d1 is 2160 and moves ox to -840, exactly onto the slanted limit.
    const int64_t d1 = 2 * oy - 640 - ox, d2 = ox + 2 * oy + 320;
    if (d1 > 0)
        ox += d1;
    if (d2 > 0)
        ox -= d2;
    // The lower edges are corrected through oy and use the ox already corrected above, so this has
    // to come second. With 25 blocks across, ox -4000 and oy -7000, t1 is 1320 and raises oy to
    // -5680.
    const int64_t t1 = ((-ox - g) >> 1) + 320 - oy;
    const int64_t t2 = ((outmap_clamp(w) + ox - g) >> 1) + 320 - oy;
    if (t1 > 0)
        oy += t1;
    if (t2 > 0)
        oy += t2;
    map->ox = outmap_clamp(static_cast<double>(ox));
    map->oy = outmap_clamp(static_cast<double>(oy));
}

// ---------------------------------------------------------------- scale

int OutMap_testScale(const _OutMap* map, float* scale) {
    if (!map || !scale)
        return 0;
    // With scaling switched off, 1 is the only scale accepted.
    if (!map->scalable) {
        if (*scale == 1.0f)
            return 1;
        *scale = 1.0f;
        return 0;
    }
    if (*scale >= 1.0f || map->blocksDown <= 0)
        return 1;
    // The smallest scale is the one at which the map still fills the view in both directions. For
    // 25 blocks down and a view of 800 x 480, the height needs 480 / 8000 = 0.06 and the width 800
    // / 16000 = 0.05, so 0.06 is the limit.
    const float byHeight = map->viewHeight / (640.0f * map->blocksDown / 2.0f);
    const float byWidth = map->viewWidth / (640.0f * map->blocksDown);
    const float least = byHeight > byWidth ? byHeight : byWidth;
    if (*scale >= least)
        return 1;
    *scale = least;
    return 0;
}

int OutMap_requestSizeFor(const _OutMap* map, float scale) {
    float held = scale;
    if (map && map->blocksDown > 0) {
        const float byHeight = map->viewHeight / (640.0f * map->blocksDown / 2.0f);
        const float byWidth = map->viewWidth / (640.0f * map->blocksDown);
        float least = byHeight > byWidth ? byHeight : byWidth;
        // A view larger than the map would allow no scale below 1 at all.
        if (least > 1.0f)
            least = 1.0f;
        if (held < least)
            held = least;
    } else if (held < 1.0f) {
        // Without a usable map no limit can be worked out, so the scale is held at 1 and the size
        // cannot exceed 20.
        held = 1.0f;
    }
    // Zooming out asks for a wider area: scale 1 gives 20, 0.5 gives 40 and 0.06 gives 333.
    return static_cast<int>(20.0f / held);
}

void OutMap_setScale(_OutMap* map, float scale, int resize) {
    // A scale of 0 or below (or not a number) would divide by zero or
    // flip the map.
    if (!map || !(scale > 0.0f) || std::isinf(scale))
        return;
    // Stored before OutMap_setBoundary, which works out the visible area from it. The lower limit
    // is not applied here; that is left to OutMap_testScale.
    map->scale = scale;
    OutMap_setBoundary(map);
    if (!resize)
        return;
    const int n = OutMap_requestSizeFor(map, scale);
    // Small scale changes often round to the same size, and the points already held are then kept.
    if (n == map->requestSize)
        return;
    map->requestSize = n;
    // At scale 0.5, n is 40, so the buffer gets 400 * 3 = 1200 records while the panel is told
    // 400. The panel hears of it last, after the map has resized its own buffer and refreshed.
    OutMap_initResPointBuffer(map, (n * n / 4) * 3);
    OutMap_RefreshMapInfo(map, 1);
    if (map->bufferSizeArgument)
        map->bufferSizeArgument->data[0] = n * n / 4;
    if (map->panel && OUTMAP_HOST.callback)
        OUTMAP_HOST.callback(map->panel, map->bufferSizeChangedName, map->bufferSizeArgument);
}

float OutMap_getScale(const _OutMap* map) { return map ? map->scale : 1.0f; }
void OutMap_setScalable(_OutMap* map, int flag) {
    if (map)
        map->scalable = flag ? 1 : 0;
}
int OutMap_getScalable(const _OutMap* map) { return map ? map->scalable : 0; }

// ---------------------------------------------------------------- small queries

void OutMap_GoToPosition(_OutMap* map, int tileX, int tileY) {
    if (!map)
        return;
    // Tile (10, 20) gives ox 320 and oy -800, from which OutMap_getCenterPoint reads (10, 20)
    // again. The map edges are not considered here; the next tick without a fling applies them.
    map->ox = outmap_clamp((static_cast<double>(tileY) - tileX - 6) * 80);
    map->oy = outmap_clamp(400 - (static_cast<double>(tileX) + tileY) * 40);
}

_intarr* OutMap_getCenterPoint(const _OutMap* map) {
    if (!map)
        return nullptr;
    _intarr* p = intarr_create(2);
    if (p) {
        // The caller owns the new array. The offsets 2 and 8 are fixed, so the answer does not
        // change with the scale.
        p->data[0] = (-map->ox - 2 * map->oy) / 160 + 2;
        p->data[1] = (map->ox - 2 * map->oy) / 160 + 8;
    }
    return p;
}

void OutMap_ShowBuindPoint(_OutMap* map, int on) {
    if (map)
        map->showBuildingPoints = static_cast<uint8_t>(on);
}

void OutMap_setExile(_OutMap* map, int on) {
    if (map)
        map->exile = static_cast<uint8_t>(on);
}

int OutMap_getRelationship(const _OutMap* map, int id) {
    auto has = [id](const _intarr* a) {
        for (int i = 0; a && i < a->length; ++i)
            if (a->data[i] == id)
                return true;
        return false;
    };
    // Friends are looked up first, so an id on both lists counts as a friend. A missing map or
    // list matches nobody and gives 2.
    if (map && has(map->friendIds))
        return 1;
    if (map && has(map->enemyIds))
        return 3;
    return 2;
}

// ---------------------------------------------------------------- the world's slots

namespace {

// The world keeps its map as a plain object; null or another kind becomes null here, which the
// shown, tick, draw, touch and scale operations accept.
_OutMap* as_map(_object* o) { return object_has_tag(o, TAG_OUTMAP) ? reinterpret_cast<_OutMap*>(o) : nullptr; }

}  // namespace

_OutMap* OutMap_of(_GameWorld* world) { return world ? as_map(world->outMap) : nullptr; }

void OutMap_bindWorld(WorldServices* w) {
    if (!w)
        return;
    // The lambdas capture nothing, so they can be stored as plain function pointers; the map
    // arrives as an argument on each call.
    w->outMapShown = [](_object* o) {
        _OutMap* m = as_map(o);
        return m ? static_cast<int>(m->shown) : 0;
    };
    w->outMapCycle = [](_object* o) { OutMap_cycle(as_map(o)); };
    w->outMapDraw = [](_object* o, CGLGraphics* canvas) { OutMap_draw(as_map(o), canvas); };
    w->outMapPointerPressed = [](_object* o, int x, int y) { OutMap_pointerPressed(as_map(o), x, y); };
    w->outMapPointerDragged = [](_object* o, int x, int y) { OutMap_pointerDraged(as_map(o), x, y); };
    // The release position is dropped, because OutMap_pointerReleased works from the last press or
    // drag.
    w->outMapPointerReleased = [](_object* o, int, int) { OutMap_pointerReleased(as_map(o)); };
    w->outMapGetScale = [](_object* o) { return OutMap_getScale(as_map(o)); };
    w->outMapSetScale = [](_object* o, float scale, int resize) { OutMap_setScale(as_map(o), scale, resize); };
    w->outMapSetScalable = [](_object* o, int flag) { OutMap_setScalable(as_map(o), flag); };
    w->outMapRecvResPointInfo = [](_object* o, _UASegment* s) { OutMap_recvResPointInfo(as_map(o), s); };
}
