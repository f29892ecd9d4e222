// The world: see GameWorld.h. Sections: construction; the engine's slots;
// maps and camera; hand scrolling; scale; scripts and collision.
#include "kavro/world/GameWorld.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cpci/threads/monitor.h"
#include "image/MathUtils.h"
#include "config/gameconfig.h"
#include "kavro/map/GameMap.h"
#include "kavro/map/GamePackage.h"
#include "kavro/ua/uasegment.h"
#include "vm/uivm.h"
#include "kavro/world/GameView.h"
#include "kavro/world/spritemethods.h"
#include "kavro/world/worldservices.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/ref.h"
#include "lib/saturate.h"
#include "lib/string.h"

namespace {

// The object system calls this for a record tagged TAG_GAMEWORLD once gameworld_register_kind has
// installed it; GameWorld_free then releases the fields and the record itself.
void destroy_world(_object* o) { GameWorld_free(reinterpret_cast<_GameWorld*>(o)); }

constexpr int kSameMapCommand = 10122;
constexpr int kResPointInfoType = 74;
constexpr int kSegResourceType = 99;
constexpr int kResourceType = 101;
constexpr int kErrorType = 0xFFFF;

// Without the outMapShown service the outside map counts as hidden, so drawing, touches and scale
// all fall through to the world's own view.
bool outmap_shown(_GameWorld* world) {
    return world->outMap && WORLD_SERVICES.outMapShown && WORLD_SERVICES.outMapShown(world->outMap);
}

int view_width() { return WORLD_SERVICES.viewWidth ? WORLD_SERVICES.viewWidth() : 0; }
int view_height() { return WORLD_SERVICES.viewHeight ? WORLD_SERVICES.viewHeight() : 0; }

// Takes two corners and stores x, y, width and height, the form calculateDistance is given. For a
// map 800 wide the right-hand box starts at x 799 and is kFar - 799 wide. Null when the array
// cannot be made.
_intarr* edge_box(int x1, int y1, int x2, int y2) {
    _intarr* box = intarr_create(4);
    if (box) {
        box->data[0] = x1;
        box->data[1] = y1;
        box->data[2] = x2 - x1;
        box->data[3] = y2 - y1;
    }
    return box;
}

// Indexed by the moving direction that runs into the box: below, right,
// left, above the map.
_objectarr* edges_of(_GameWorld* world) {
    // Built once per map and then reused; GameWorld_recvMap drops the boxes when the map changes.
    // Nothing is cached while there is no map, so a later call can still build them.
    if (world->edges || !world->map)
        return world->edges;
    // Large enough to lie beyond a map on each side, yet small enough that kFar - kNear,
    // 0x3FFFFFFF, still fits an int when edge_box subtracts the corners.
    constexpr int kFar = 0x1FFFFFFF;
    constexpr int kNear = -0x20000000;
    const int w = world->map->width, h = world->map->height;
    _objectarr* edges = objectarr_create(4);
    if (!edges)
        return nullptr;
    _intarr* boxes[4] = {edge_box(kNear, h - 1, kFar, kFar), edge_box(w - 1, kNear, kFar, kFar),
                         edge_box(kNear, kNear, 0, kFar), edge_box(kNear, kNear, kFar, 0)};
    // The array keeps its own reference to each box, so the one from creation is given up here.
    for (int i = 0; i < 4; ++i) {
        objectarr_set(edges, i, reinterpret_cast<_object*>(boxes[i]));
        release_field(boxes[i]);
    }
    world->edges = edges;
    return edges;
}

// One axis of the fling after a frame; the direction word is the view's.
void inertia_axis(int& speed, int& slowDown, int& scroll, uint8_t freeRun, int minimum, int32_t& direction) {
    if (speed == 0)
        return;
    scroll += speed;
    // Friction pulls the speed towards 0 from either side. With speed 10 and slowDown 4 the scroll
    // moves by 10, 6 and 2 in three frames, 18 in all; the next value, -2, has changed sign, so
    // the fling ends instead of turning back.
    const int next = speed > 0 ? speed - slowDown : speed + slowDown;
    if (next != 0 && (next > 0) != (speed > 0)) {
        speed = 0;
        direction = 0;
    } else {
        speed = next;
    }
    // A free run skips the limits below, and its braking grows by one each frame, so it still
    // comes to a stop.
    if (freeRun) {
        ++slowDown;
        return;
    }
    // Reaching either end of the scroll range pins the scroll there and ends the fling on this
    // axis; the other axis may keep going.
    if (scroll < minimum) {
        scroll = minimum;
        speed = 0;
    } else if (scroll > 0) {
        scroll = 0;
        speed = 0;
    }
}

// One axis of a drag: the draw origin it gives is kept between the view's
// minimum and 0, so the map's edges stop it.
int clamp_drag(int drag, int scroll, int camera, int minimum) {
    // Solves origin = scroll + drag - camera for the drag that puts the origin exactly on the
    // minimum. With minimum -500, scroll 0 and camera 100, a drag of -450 would give origin -550,
    // so it becomes -400.
    if (GameWorld_drawOrigin(scroll, drag, camera) < minimum)
        drag = minimum + camera - scroll;
    // Tested on the drag as already corrected, so if the minimum were above 0 the upper bound
    // would win and the origin would be 0.
    if (GameWorld_drawOrigin(scroll, drag, camera) > 0)
        drag = camera - scroll;
    return drag;
}

// Turns a screen distance into the view's unscaled units: 300 at scale 2 gives 150. The saturation
// keeps a quotient beyond the int range, as from a tiny scale, at the range's end.
int scaled(int v, float scale) { return saturate_to_int(static_cast<double>(v) / static_cast<double>(scale)); }

}  // namespace

// ---------------------------------------------------------------- construction

_GameWorld* GameWorld_create() {
    // The destructor has to be known before the first world exists, or releasing that world would
    // not reach GameWorld_free.
    gameworld_register_kind();
    auto* world = reinterpret_cast<_GameWorld*>(object_create(TAG_GAMEWORLD, sizeof(_GameWorld)));
    if (!world)
        return nullptr;
    GameWorld_init(world);
    // GameWorld_init leaves the slots alone, so code that calls it on a larger record must fill
    // them itself.
    world->cycle = GameWorld_cycle;
    world->draw = GameWorld_draw;
    world->createView = GameWorld_createView;
    world->processPacket = GameWorld_processPacket;
    world->clearGameSprites = Gameworld_clearGameSprites;
    world->saveGameData = GameWorld_saveGameData;
    world->readGameData = GameWorld_readGameData;
    world->removeGameData = GameWorld_removeGameData;
    return world;
}

// Overwrites the reference fields without releasing them, so it is meant for a fresh record, or
// one that GameWorld_destory has emptied. The package, map, view, scroll words and slots are not
// touched and must already hold sensible values.
void GameWorld_init(_GameWorld* world) {
    if (!world)
        return;
    if (WORLD_SERVICES.forgetParticleFiles)
        WORLD_SERVICES.forgetParticleFiles();
    world->packageBytes = nullptr;
    world->discardLoads = 0;
    world->spareFlag = 1;
    world->gameData = hashtable_create(10);
    // Stays -1 until GameWorld_makePackage stores a package number; the instance below stays -1
    // until GameWorld_recvGoMap stores one.
    world->stage = -1;
    world->targetMapInstance = -1;
    world->spareReference = nullptr;
    world->edges = nullptr;
    world->recentre = 0;
    world->outMap = nullptr;
}

// Drops every counted reference, the game data table included, so saving and reading do nothing
// until GameWorld_init makes a new table. worldVm is not released because the world holds no count
// on it. The slots and the plain number fields keep their values.
void GameWorld_destory(_GameWorld* world) {
    if (!world)
        return;
    release_field(world->gameData);
    release_field(world->packageBytes);
    release_field(world->edges);
    release_field(world->package);
    release_field(world->map);
    release_field(world->view);
    release_field(world->spareReference);
    release_field(world->outMap);
}

// Frees the record whatever its reference count, which makes it the final step of a release. A
// holder that only wants to give up its reference uses object_free.
void GameWorld_free(_GameWorld* world) {
    if (!world)
        return;
    GameWorld_destory(world);
    Memory_Free(world);
}

// ---------------------------------------------------------------- the engine's slots

void GameWorld_cycle(_GameWorld* world) {
    if (!world)
        return;
    if (world->view && world->view->cycle)
        world->view->cycle(world->view, world->cameraX, world->cameraY);
    if (WORLD_SERVICES.spritesCycle)
        WORLD_SERVICES.spritesCycle();
    // The outside map runs in addition to the view and sprites, not instead of them as in
    // GameWorld_draw, so the covered map keeps moving.
    if (outmap_shown(world) && WORLD_SERVICES.outMapCycle)
        WORLD_SERVICES.outMapCycle(world->outMap);
    if (WORLD_SERVICES.questCycle)
        WORLD_SERVICES.questCycle();
}

// The two size arguments belong to the slot's signature and are ignored here.
void GameWorld_draw(_GameWorld* world, int, int) {
    if (!world)
        return;
    CGLGraphics* canvas = WORLD_SERVICES.frameCanvas ? WORLD_SERVICES.frameCanvas() : nullptr;
    // A shown outside map takes the whole frame. Returning before the inertia step also freezes a
    // running fling, which carries on once the map is hidden.
    if (outmap_shown(world)) {
        if (WORLD_SERVICES.outMapDraw)
            WORLD_SERVICES.outMapDraw(world->outMap, canvas);
        return;
    }
    _GameView* view = world->view;
    if (!view)
        return;
    // Inertia advances once per drawn frame, not per cycle, and before the origin is worked out,
    // so this frame already shows the new scroll.
    if (world->inertia) {
        inertia_axis(world->speedX, world->slowDownX, world->scrollX, world->freeRunX, view->minimumX,
                     view->directions[0]);
        inertia_axis(world->speedY, world->slowDownY, world->scrollY, world->freeRunY, view->minimumY,
                     view->directions[1]);
        // The flag is shared by both axes, so it drops only when neither is still moving.
        if (world->speedX == 0 && world->speedY == 0)
            world->inertia = 0;
    }
    if (world->scrollX > 0)
        world->scrollX = 0;
    if (view->draw)
        view->draw(view, canvas, GameWorld_drawOrigin(world->scrollX, world->dragX, world->cameraX),
                   GameWorld_drawOrigin(world->scrollY, world->dragY, world->cameraY));
}

// GameWorld_recvMap calls this through the createView slot, so a world that refills the slot
// decides what view an arrived map gets.
_GameView* GameWorld_createView(_GameWorld*, _GameMap* map) { return GameView_create(map); }

// The result is the segment's own handled word, not a verdict formed here: an unknown type, or a
// known one whose service is absent, returns that word as it came.
int GameWorld_processPacket(_GameWorld* world, _UASegment* segment) {
    if (!world || !segment)
        return 0;
    // The cast makes the comparison unsigned: a type word of -1 becomes 65535 and matches
    // kErrorType.
    switch (static_cast<uint16_t>(segment->type)) {
    case kResPointInfoType:
        // Resource points belong to the outside map; without one they go.
        if (world->outMap && WORLD_SERVICES.outMapRecvResPointInfo)
            WORLD_SERVICES.outMapRecvResPointInfo(world->outMap, segment);
        break;
    case kSegResourceType:
        if (WORLD_SERVICES.receiveSegResource)
            WORLD_SERVICES.receiveSegResource(segment);
        break;
    case kResourceType:
        if (WORLD_SERVICES.receiveResource)
            WORLD_SERVICES.receiveResource(segment);
        break;
    // The fields are read in their order in the segment: an int, a short, then the text. Nothing
    // is shown to the player; only the text is an object, so only it needs releasing.
    case kErrorType: {
        UASegment_readInt(segment);
        UASegment_readShort(segment);
        _wstring* text = UASegment_readString(segment);
        if (text)
            object_free(&text->head);
        break;
    }
    default:
        break;
    }
    return segment->handled;
}

// The default for the slot does nothing. GameWorld_recvMap calls the slot after swapping the
// package bytes but before replacing the package, map and view, so a replacement still sees the
// old map.
void Gameworld_clearGameSprites(_GameWorld*) {}

// A null key, or a world already emptied, makes this a silent no-op.
void GameWorld_saveGameData(_GameWorld* world, _object* key, _object* value) {
    if (world && world->gameData && key)
        hashtable_insert(world->gameData, key, value);
}

// No world, no table and a null key all give the same null, so a caller cannot tell them apart.
_object* GameWorld_readGameData(_GameWorld* world, _object* key) {
    return world && world->gameData && key ? hashtable_search(world->gameData, key) : nullptr;
}

void GameWorld_removeGameData(_GameWorld* world, _object* key) {
    if (world && world->gameData && key)
        hashtable_remove(world->gameData, key);
}

// ---------------------------------------------------------------- maps and camera

void GameWorld_recvGoMap(int keytype, int instance, int x, int y) {
    _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
    if (!world)
        return;
    // Stored before anything is requested, because GameWorld_recvMap later picks the map with the
    // low four bits of the key and places the role at this x and y.
    world->targetMapKey = keytype;
    world->targetMapInstance = instance;
    world->targetX = x;
    world->targetY = y;
    // Before the first view there is no offset word: it counts as 0.
    if (!world->view || world->view->offsetX == 0) {
        world->firstFrameX = x;
        world->firstFrameY = y;
    }
    // The whole key must match, package number and map number alike. Then no package is fetched:
    // the role is moved first and told afterwards, so whatever handles the command finds it at its
    // new place.
    if (world->map && world->map->key == keytype) {
        _sprite* role = WORLD_SERVICES.role ? WORLD_SERVICES.role() : nullptr;
        if (!role)
            return;
        if (WORLD_SERVICES.setSpritePosition)
            WORLD_SERVICES.setSpritePosition(role, x, y);
        // The boxed key is this function's own reference and is dropped after the call, whether or
        // not the command service exists.
        _integer* key = integer_create(world->map->key);
        if (WORLD_SERVICES.spriteCommand)
            WORLD_SERVICES.spriteCommand(role, kSameMapCommand, reinterpret_cast<_object*>(key));
        if (key)
            object_free(&key->head);
        return;
    }
    // Only the package number goes into the name. Key 291 is 18 * 16 + 3, so it asks for 18.pkg,
    // and map 3 is taken from it on arrival. The longest int result fits easily in 24 bytes.
    char name[24];
    snprintf(name, sizeof name, "%d.pkg", keytype >> 4);
    _wstring* resource = string_create4(name);
    // Stays set until GameWorld_recvMap has placed a role on the arrived map.
    world->recentre = 1;
    if (resource && WORLD_SERVICES.requestResource)
        WORLD_SERVICES.requestResource(resource);
    if (resource)
        object_free(&resource->head);
}

// A package that does not parse, or lacks the map asked for, leaves the
// world showing what it showed.
void GameWorld_recvMap(_GameWorld* world, _bytearr* bytes) {
    if (!world)
        return;
    // Package and map are parsed into locals, so a refusal can return before any field of the
    // world has changed.
    _GamePackage* package = nullptr;
    _GameMap* map = nullptr;
    if (bytes) {
        package = GamePackage_create(bytes);
        map = package ? GamePackage_loadMap(package, world->targetMapKey & 0xF) : nullptr;
        if (!map) {
            KAVRO_LOGE("world: map package refused (map key %d)", world->targetMapKey);
            release_field(package);
            return;
        }
    }
    // The new reference is taken before the old one is released. If the caller passes the very
    // array the world already holds, the reverse order could free it in between.
    if (bytes)
        object_addref(&bytes->head);
    release_field(world->packageBytes);
    world->packageBytes = bytes;
    if (world->clearGameSprites)
        world->clearGameSprites(world);
    // Null bytes stop here: the stored bytes and the game sprites are gone, while the package, map
    // and view stay as they were.
    if (!bytes)
        return;
    release_field(world->package);
    world->package = package;
    release_field(world->map);
    world->map = map;
    // Read before the old view is released, so a setting made through GameWorld_setMapScalable
    // survives the change of map. A first view starts scalable.
    const uint8_t scalable = world->view ? world->view->scalable : 1;
    release_field(world->view);
    world->view = world->createView ? world->createView(world, map) : nullptr;
    if (world->view)
        GameView_setScalable(world->view, scalable);
    _sprite* role = WORLD_SERVICES.role ? WORLD_SERVICES.role() : nullptr;
    // Without a role yet, recentre stays set, as the arrival point has not been used.
    if (role) {
        if (WORLD_SERVICES.setSpritePosition)
            WORLD_SERVICES.setSpritePosition(role, world->targetX, world->targetY);
        world->recentre = 0;
    }
    // The boxes carry the old map's width and height; the next collision query builds them again
    // from the new map.
    release_field(world->edges);
}

// Centres the camera on the role, or on its ride. With no map or no role the camera stays where it
// was.
void GameWorld_moveMap(_GameWorld* world) {
    if (!world || !world->map)
        return;
    _sprite* role = WORLD_SERVICES.role ? WORLD_SERVICES.role() : nullptr;
    if (!role)
        return;
    _sprite* ride = WORLD_SERVICES.rideOf ? WORLD_SERVICES.rideOf(role) : nullptr;
    // While the role rides, the ride's position is the one followed.
    _sprite* follow = ride ? ride : role;
    _spritemethods* m = sprite_methods(follow);
    const int sx = m->getx ? m->getx(follow) : 0;
    const int sy = m->gety ? m->gety(follow) : 0;
    // The canvas scales about the screen's top-left, so the view shows its
    // logical size divided by the scale: the camera centres the sprite in
    // that and keeps the map's edges on screen at every scale.
    const float scale = world->view ? world->view->scale : 1.0f;
    const int vw = GameView_mapExtent(view_width(), scale), vh = GameView_mapExtent(view_height(), scale);
    // The camera keeps to 16 bits, as map coordinates do.
    auto axis = [](int position, int viewSize, int mapSize) {
        // With a view of 480 on a map of 800, a sprite at 100 gives -140, held at 0, and a sprite
        // at 700 gives 460, held at the limit of 320.
        int16_t camera = static_cast<int16_t>(position - viewSize / 2);
        if (camera < 0)
            camera = 0;
        const int16_t limit = static_cast<int16_t>(mapSize - viewSize);
        if (camera > limit)
            camera = limit;
        // A map smaller than the view is centred instead: 400 in a view of 480 gives limit -80 and
        // camera -40, which the draw origin turns into a margin of 40 on each side. This must come
        // last, since it overrides both clamps above.
        if (limit < 0)
            camera = static_cast<int16_t>(limit / 2);
        return static_cast<int>(camera);
    };
    world->cameraX = axis(sx, vw, world->map->width);
    world->cameraY = axis(sy, vh, world->map->height);
}

// At scale 2 with scroll -20, drag 0 and camera 100, screen point 301 becomes 150 after
// truncation; less the origin of -120 that is map point 270. Without a world the point is returned
// unchanged. Both result pointers are written without a check and must not be null.
void GameWorld_screenToMap(_GameWorld* world, int x, int y, int* mapX, int* mapY) {
    const float s = world && world->view ? world->view->scale : 1.0f;
    // A scale of 0 or below counts as 1, which keeps the division below defined.
    const double scale = s > 0.0f ? s : 1.0;
    // A script may set any scroll, so the origin is not summed in int.
    auto axis = [scale](int point, int64_t scroll, int64_t drag, int64_t camera) {
        return saturate_to_int(std::trunc(point / scale) - static_cast<double>(scroll + drag - camera));
    };
    *mapX = world ? axis(x, world->scrollX, world->dragX, world->cameraX) : x;
    *mapY = world ? axis(y, world->scrollY, world->dragY, world->cameraY) : y;
}

// ---------------------------------------------------------------- hand scrolling

void GameWorld_pointerPressed(_GameWorld* world, int x, int y) {
    if (!world)
        return;
    // The outside map receives raw screen points, as no view scale is applied to them here.
    if (outmap_shown(world)) {
        if (WORLD_SERVICES.outMapPointerPressed)
            WORLD_SERVICES.outMapPointerPressed(world->outMap, x, y);
        return;
    }
    if (!world->view)
        return;
    const float s = world->view->scale;
    // The press point anchors the whole drag, while the last point gives the speed between events.
    // They start equal, so the first drag event measures its speed from the press.
    world->pressX = world->lastX = scaled(x, s);
    world->pressY = world->lastY = scaled(y, s);
}

void GameWorld_pointerDragged(_GameWorld* world, int x, int y) {
    if (!world)
        return;
    if (outmap_shown(world)) {
        if (WORLD_SERVICES.outMapPointerDragged)
            WORLD_SERVICES.outMapPointerDragged(world->outMap, x, y);
        return;
    }
    _GameView* view = world->view;
    if (!view)
        return;
    const int px = scaled(x, view->scale), py = scaled(y, view->scale);
    // The drag is the full distance from the press, not an increment, so it is clamped afresh on
    // each event. The scroll itself does not change until the release.
    world->dragX = clamp_drag(px - world->pressX, world->scrollX, world->cameraX, view->minimumX);
    world->dragY = clamp_drag(py - world->pressY, world->scrollY, world->cameraY, view->minimumY);
    // The speed is the step since the previous event and is not clamped; the last one before the
    // release becomes the fling's starting speed.
    world->speedX = px - world->lastX;
    world->speedY = py - world->lastY;
    world->lastX = px;
    world->lastY = py;
}

void GameWorld_pointerReleased(_GameWorld* world, int x, int y) {
    if (!world)
        return;
    if (outmap_shown(world)) {
        if (WORLD_SERVICES.outMapPointerReleased)
            WORLD_SERVICES.outMapPointerReleased(world->outMap, x, y);
        return;
    }
    _GameView* view = world->view;
    if (!view)
        return;
    // Folding the drag into the scroll and then zeroing it leaves the sum, and so the picture,
    // unchanged: scroll -30 with drag -50 becomes scroll -80 with drag 0. Doing only one of the
    // two would make the map jump.
    world->scrollX += world->dragX;
    world->scrollY += world->dragY;
    world->pressX = world->pressY = world->dragX = world->dragY = world->lastX = world->lastY = 0;
    const int ax = std::abs(world->speedX), ay = std::abs(world->speedY);
    int32_t* d = view->directions;
    // A fling needs a speed of at least 5 on one axis. Below that both speeds are zeroed, and a
    // flag left by an earlier fling falls at the next draw of the view.
    if (ax <= 4 && ay <= 4) {
        world->speedX = world->speedY = world->slowDownX = world->slowDownY = 0;
        d[0] = 0, d[1] = 0, d[2] = -1, d[3] = -1;
        return;
    }
    // The ratio sorts the fling into three: speeds 30 and 10 give 3.0 and run along x only, 10 and
    // 30 give 0.33 and run along y only, 20 and 12 give 1.67 and run diagonally. A y speed of 0 is
    // tested separately so that nothing is divided by it.
    const double ratio = ay == 0 ? 0.0 : static_cast<double>(ax) / ay;
    if (ay == 0 || ratio >= 2.41) {
        // A speed of 30 then covers 30, 26, 22 and so on down to 2, 128 in eight frames, unless an
        // edge stops it first.
        world->slowDownX = 4;
        world->speedY = world->slowDownY = 0;
        d[0] = -1, d[1] = 0, d[2] = -1, d[3] = -1;
    } else if (ratio < 0.41) {
        world->speedX = world->slowDownX = 0;
        world->slowDownY = 4;
        d[0] = 0, d[1] = -1, d[2] = -1, d[3] = -1;
    } else {
        // Equal braking and equal speeds make a true diagonal, with both axes stopping together
        // when no edge interferes. Speeds -20 and 12 become -12 and 12. An x speed of 0 has ratio
        // 0 and went to the branch above, so the division cannot be by 0.
        world->slowDownX = world->slowDownY = 3;
        // The y speed's size with the x speed's sign.
        world->speedX = static_cast<int>(std::llabs(static_cast<int64_t>(world->speedX) * world->speedY) / world->speedX);
        d[0] = -1, d[1] = -1, d[2] = -1, d[3] = -1;
    }
    // Hands the fling to GameWorld_draw, with free running off so that the scroll limits apply.
    world->inertia = 1;
    world->freeRunX = world->freeRunY = 0;
}

// ---------------------------------------------------------------- scale

float GameWorld_getMapScale(_GameWorld* world) {
    if (!world)
        return 1.0f;
    if (outmap_shown(world))
        return WORLD_SERVICES.outMapGetScale ? WORLD_SERVICES.outMapGetScale(world->outMap) : 1.0f;
    return world->view ? world->view->scale : 1.0f;
}

void GameWorld_setMapScale(_GameWorld* world, float scale) {
    if (!world)
        return;
    if (outmap_shown(world)) {
        if (WORLD_SERVICES.outMapSetScale)
            WORLD_SERVICES.outMapSetScale(world->outMap, scale, 1);
    } else if (world->view) {
        // The scale goes straight to the current view; with no view the request is dropped.
        GameView_setScale(world->view, scale);
    }
}

// Unlike the scale, this flag is copied to the next view by GameWorld_recvMap.
void GameWorld_setMapScalable(_GameWorld* world, uint8_t flag) {
    if (!world)
        return;
    if (outmap_shown(world)) {
        if (WORLD_SERVICES.outMapSetScalable)
            WORLD_SERVICES.outMapSetScalable(world->outMap, flag);
    } else if (world->view) {
        GameView_setScalable(world->view, flag);
    }
}

// ---------------------------------------------------------------- scripts and collision

// Without the program loaded both VM words are cleared.
void GameWorld_setGtl(_GameWorld* world, uint8_t flag) {
    if (!world)
        return;
    // A flag of 0 never asks for the VM, so vm is null and both words below are cleared together.
    _uivm* vm = flag && WORLD_SERVICES.worldProgramVm ? WORLD_SERVICES.worldProgramVm() : nullptr;
    world->worldVm = vm;
    if (GAME_CONFIG)
        GAME_CONFIG->worldVm = vm;
    // The program keeps its VM; the world's word is not counted.
    if (vm)
        object_free(reinterpret_cast<_object*>(vm));
}

_intarr* GameWorld_getWorldCollisionBox(_GameWorld* world, unsigned direction) {
    // The direction is unsigned, so a negative number passed in turns into a large one and is
    // refused by the same test.
    if (!world || direction > 3)
        return nullptr;
    _objectarr* edges = edges_of(world);
    return edges ? reinterpret_cast<_intarr*>(object_addref(edges->data[direction])) : nullptr;
}

// Works in two stages: the edge box in the moving direction gives a first limit, then the view's
// collision grid, when there is one, gets that limit along with the step.
int GameWorld_collisionWorld(_GameWorld* world, int x, int y, int width, int height, int direction, int step,
                             int fromX, int fromY) {
    if (!world)
        return 0;
    _objectarr* edges = static_cast<unsigned>(direction) <= 3 ? edges_of(world) : nullptr;
    _intarr* box = edges ? reinterpret_cast<_intarr*>(edges->data[direction]) : nullptr;
    int limit;
    if (box) {
        const int32_t* b = box->data;
        // A positive distance from (x, y) to the box leaves the full step. Otherwise the distance
        // from (fromX, fromY) caps it: a step of 8 with 5 left gives 5.
        if (MathUtils::calculateDistance(b[0], b[1], b[2], b[3], x, y, width, height, direction) > 0)
            limit = step;
        else
            limit = std::min(step, MathUtils::calculateDistance(b[0], b[1], b[2], b[3], fromX, fromY, width, height,
                                                                direction));
    } else {
        // Without a box the limit ends up 0 whatever the step, because the floor below lifts a
        // negative value. A bad direction or a world without a map therefore yields no movement
        // from this stage.
        limit = std::min(0, step);
    }
    // A mover already past the edge can have a negative distance; it is held in place rather than
    // pushed back.
    if (limit < 0)
        limit = 0;
    if (!world->view || !world->view->mapData)
        return limit;
    return MapData_collisionMap(world->view->mapData, x, y, width, height, direction, step, fromX, fromY, limit,
                                kCollisionWalk);
}

// The view is lent without a new reference, unlike the bytes from GameWorld_getPkgData, so a
// caller must not release it, and the next arrived map replaces it.
_GameView* GameWorld_getView(_GameWorld* world) { return world ? world->view : nullptr; }

// The caller owns the returned reference. After GameWorld_makePackage the bytes are gone and this
// gives null.
_bytearr* GameWorld_getPkgData(_GameWorld* world) {
    if (!world || !world->packageBytes)
        return nullptr;
    return reinterpret_cast<_bytearr*>(object_addref(&world->packageBytes->head));
}

int GameWorld_makePackage(_GameWorld* world) {
    if (!world)
        return 0;
    _GamePackage* package = world->packageBytes ? GamePackage_create(world->packageBytes) : nullptr;
    if (world->packageBytes && !package)
        KAVRO_LOGE("world: package bytes refused");
    // The old package is released only once the new one has parsed. The map and view are not
    // rebuilt here, in contrast to GameWorld_recvMap.
    if (package) {
        if (world->package)
            object_free(&world->package->head);
        world->package = package;
        world->stage = package->packageNumber;
    }
    // The bytes go whether or not they parsed, so a second call without new bytes returns 0.
    if (world->packageBytes)
        object_free(&world->packageBytes->head);
    world->packageBytes = nullptr;
    return package ? 1 : 0;
}

int GameWorld_sendCommand(_GameWorld* world, int code, _object* value) {
    _uivm* vm = world ? world->worldVm : nullptr;
    if (!vm)
        return 0;
    // The world's VM word is not counted, so this reference keeps the VM alive should the script
    // change it during the call. Declared first, it is destroyed last, after the guard has left
    // the VM's monitor.
    Ref<_object> pinned(object_addref(reinterpret_cast<_object*>(vm)));
    MonitorGuard guard(vm);
    Ref<_intarr> args(intarr_create(3));
    Ref<_wstring> function(string_create4("GameCommand"));
    if (!args || !function)
        return 0;
    // The arguments are plain ints, so the world and the value travel as temporary object numbers
    // made by the VM, with the code between them.
    args->data[0] = uivm_makeTempObject(vm, &world->head);
    args->data[1] = code;
    args->data[2] = uivm_makeTempObject(vm, value);
    return uivm_callback(vm, function.get(), args.get());
}

void gameworld_register_kind() {
    // A function-local static is initialised once, even with several threads, so each
    // GameWorld_create can call this at no further cost.
    static const bool done = [] {
        object_set_destructor(TAG_GAMEWORLD, destroy_world);
        return true;
    }();
    (void)done;
}
