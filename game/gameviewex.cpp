// The game's map view and its camera path.
#include "game/gameviewex.h"

#include "game/ticker.h"
#include "image/SystemUtils.h"
#include "kavro/vm/uivm.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "lib/memory.h"
#include "lib/ref.h"

namespace {

// Extends the engine's map view with a timed camera path. startPath copies the points and stamps
// the start time; each draw then works out the elapsed time, interpolates a position, moves the
// world's camera there and draws the map. Once the time has run out, draw drops the path and calls
// the world script back. Functions that take a plain view check its tag first and treat a foreign
// one as having no path.
_GameViewEx* ex(_GameView* view) {
    return view && view->head.tag == TAG_GAMEVIEWEX ? reinterpret_cast<_GameViewEx*>(view) : nullptr;
}

// Nulls the pointer after freeing it, so that GameViewEx_free or a second clear does not free the
// array again. pathCallback is left alone.
void clear_path(_GameViewEx* view) {
    view->pathActive = 0;
    Memory_Free(view->pathPoints);
    view->pathPoints = nullptr;
    view->pathCount = 0;
    view->pathTotal = 0;
}

_GameWorld* world_of_game() { return WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr; }

// The path is over: forget it first, so that a callback that starts a new
// path keeps it, then tell the world script.
void end_path(_GameViewEx* view) {
    const int callback = view->pathCallback;
    clear_path(view);
    _GameWorld* world = world_of_game();
    _uivm* vm = world ? world->worldVm : nullptr;
    if (!vm)
        return;
    // Holds the script machine for the length of the call, as the script may drop other references
    // to it.
    Ref<_object> pinned(object_addref(reinterpret_cast<_object*>(vm)));
    Ref<_intarr> args(intarr_create(1));
    if (args)
        uivm_callback_by_id(vm, callback, args.get());
}

}  // namespace

_GameView* GameViewEx_create(_GameMap* map) {
    auto* view = reinterpret_cast<_GameViewEx*>(object_create(TAG_GAMEVIEWEX, sizeof(_GameViewEx)));
    if (!view)
        return nullptr;
    GameView_init(&view->base, map);
    // Set after GameView_init, so that these hooks replace whatever it put in the slots.
    view->base.cycle = GameViewEx_cycle;
    view->base.draw = GameViewEx_draw;
    view->base.drawYOrder = GameViewEx_drawYOrder;
    view->base.updateYOrder = GameView_updateYOrder;
    view->base.needYOrder = GameViewEx_needYOrder;
    return &view->base;
}

void GameViewEx_free(_GameView* view) {
    _GameViewEx* v = ex(view);
    if (!v)
        return;
    GameView_destory(view);
    // The array goes before the view, since the view holds the only pointer to it.
    Memory_Free(v->pathPoints);
    Memory_Free(v);
}

void GameViewEx_cycle(_GameView* view, int cameraX, int cameraY) { GameView_cycle(view, cameraX, cameraY); }

int GameViewEx_needYOrder() { return 1; }

int GameViewEx_startPath(_GameView* view, const GameCameraPoint* points, int count, int callbackId) {
    _GameViewEx* v = ex(view);
    if (!v || !points || count <= 0 || count > kCameraPathMaxPoints)
        return 0;
    // Allocated before the old path is cleared, so a failed allocation leaves a running path
    // untouched.
    auto* copy = static_cast<GameCameraPoint*>(Memory_Malloc(count * static_cast<int>(sizeof(GameCameraPoint))));
    if (!copy)
        return 0;
    clear_path(v);
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        copy[i] = points[i];
        // The last point has nothing to move towards, so its duration is dropped. Durations 100,
        // -5 and 300 give a total of 100.
        if (i == count - 1)
            copy[i].duration = 0;
        if (copy[i].duration > 0)
            total += copy[i].duration;
    }
    v->pathPoints = copy;
    v->pathCount = count;
    v->pathTotal = static_cast<int32_t>(total);
    v->pathCallback = callbackId;
    v->pathStart = SystemUtils::getTimeStamp();
    v->pathActive = 1;
    return 1;
}

void GameViewEx_stopPath(_GameView* view) {
    if (_GameViewEx* v = ex(view))
        clear_path(v);
}

// Walks the segments, taking each finished duration off elapsed, then interpolates in the one that
// is left. With (0,0) for 100, (50,20) for 200 and then (90,20), an elapsed of 150 leaves 50 in
// the second segment: x = 50 + 40 * 50 / 200 = 60, y = 20. Bad input leaves x and y as the caller
// set them.
void GameViewEx_pathPosition(const _GameViewEx* view, int32_t elapsed, int* x, int* y) {
    if (!view || !view->pathPoints || view->pathCount <= 0)
        return;
    int i = 0;
    // A duration of 0 or less is a jump to the next point.
    while (i < view->pathCount - 1) {
        const int32_t d = view->pathPoints[i].duration > 0 ? view->pathPoints[i].duration : 0;
        // Equality stays in the segment, where the formula lands exactly on the next point.
        if (elapsed <= d)
            break;
        elapsed -= d;
        ++i;
    }
    const GameCameraPoint& a = view->pathPoints[i];
    // Also keeps a zero duration away from the divisions below.
    if (i == view->pathCount - 1 || a.duration <= 0) {
        *x = a.x;
        *y = a.y;
        return;
    }
    const GameCameraPoint& b = view->pathPoints[i + 1];
    *x = a.x + static_cast<int>(int64_t{b.x - a.x} * elapsed / a.duration);
    *y = a.y + static_cast<int>(int64_t{b.y - a.y} * elapsed / a.duration);
}

void GameViewEx_draw(_GameView* view, CGLGraphics* canvas, int cameraX, int cameraY) {
    _GameViewEx* v = ex(view);
    if (v && v->pathActive) {
        const int32_t elapsed = SystemUtils::getTimeStamp() - v->pathStart;
        // Strictly greater, so a frame at exactly the total still shows the last point. On the
        // frame that ends the path, the map is drawn with the camera that was passed in.
        if (elapsed > v->pathTotal) {
            end_path(v);
        } else {
            int x = cameraX, y = cameraY;
            GameViewEx_pathPosition(v, elapsed, &x, &y);
            // The path moves the world's camera; the draw position keeps the
            // scroll and drag offsets the world added to it.
            if (_GameWorld* world = world_of_game()) {
                // The difference is taken before the world's camera is overwritten. With the world
                // at 100, a passed 110 and a path x of 130, the map is drawn at 140 and the world
                // is left at 130.
                cameraX += x - world->cameraX;
                cameraY += y - world->cameraY;
                world->cameraX = x;
                world->cameraY = y;
            }
        }
    }
    GameView_draw(view, canvas, cameraX, cameraY);
    gamepanel_draw_system_msg();
}

// The position the view hands on already holds the camera, the scroll and
// the drag offsets of the world.
void GameViewEx_drawYOrder(_GameView* view, CGLGraphics* canvas, int x, int y) {
    GameView_drawYOrder(view, canvas, x, y);
}
