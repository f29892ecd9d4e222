// The game's map view and its camera path.
#include "game/world/gameviewex.h"

#include <vector>

#include "game/world/gamekinds.h"
#include "game/world/gamerole.h"
#include "game/hud/minimap.h"
#include "game/base/objectex.h"
#include "game/hud/ticker.h"
#include "image/GraphicUtils.h"
#include "image/MathUtils.h"
#include "image/SystemUtils.h"
#include "config/gameconfig.h"
#include "kavro/map/GameMap.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/quest/quest.h"
#include "vm/uivm.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "lib/memory.h"
#include "lib/ref.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"

namespace {

// Views carrying another tag give null, and the callers then do nothing or fall back to plain
// drawing. The cast holds because the base view is the first member, so both pointers have the
// same address.
_GameViewEx* ex(_GameView* view) {
    return view && view->head.tag == TAG_GAMEVIEWEX ? reinterpret_cast<_GameViewEx*>(view) : nullptr;
}

// Leaves pathCallback and pathStart as they are; nothing reads them while pathActive is 0.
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
    // Must be read before the path is cleared and the script runs, since a path started by the
    // callback stores its own id in the same field.
    const int callback = view->pathCallback;
    clear_path(view);
    _GameWorld* world = world_of_game();
    _uivm* vm = world ? world->worldVm : nullptr;
    if (!vm)
        return;
    // Holds the VM for the length of the call, so it stays alive even if the script makes the
    // world let go of it.
    Ref<_object> pinned(object_addref(reinterpret_cast<_object*>(vm)));
    Ref<_intarr> args(intarr_create(1));
    if (args)
        uivm_callback_by_id(vm, callback, args.get());
}

}  // namespace

_GameView* GameViewEx_create(_GameMap* map) {
    // Registered before the object is created, so that releasing a view by its tag ends in
    // GameViewEx_free.
    objectex_set_destructor(TAG_GAMEVIEWEX, [](_object* o) { GameViewEx_free(reinterpret_cast<_GameView*>(o)); });
    auto* view = reinterpret_cast<_GameViewEx*>(object_create(TAG_GAMEVIEWEX, sizeof(_GameViewEx)));
    if (!view)
        return nullptr;
    GameView_init(&view->base, map);
    // The slots are assigned after the base init, so these functions are the ones that stand.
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
    // The base releases its own parts first while the block is still allocated; the path points go
    // next because their pointer lives in the block freed last.
    GameView_destory(view);
    Memory_Free(v->pathPoints);
    Memory_Free(v);
}

void GameViewEx_cycle(_GameView* view, int cameraX, int cameraY) { GameView_cycle(view, cameraX, cameraY); }

int GameViewEx_needYOrder() { return 1; }

// Everything that can fail comes before clear_path, so a refused call leaves a playing path
// untouched. The points are copied, and the caller keeps its own array. A replaced path ends
// without its callback.
int GameViewEx_startPath(_GameView* view, const GameCameraPoint* points, int count, int callbackId) {
    _GameViewEx* v = ex(view);
    if (!v || !points || count <= 0 || count > kCameraPathMaxPoints)
        return 0;
    auto* copy = static_cast<GameCameraPoint*>(Memory_Malloc(count * static_cast<int>(sizeof(GameCameraPoint))));
    if (!copy)
        return 0;
    clear_path(v);
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        copy[i] = points[i];
        // The last point has no segment after it, so its duration is dropped from the total.
        // Durations 1000, 500 and 300 give a total of 1500.
        if (i == count - 1)
            copy[i].duration = 0;
        // A negative duration counts as 0 here, matching the walk in GameViewEx_pathPosition; the
        // two must agree or the path would end too early or too late.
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

// Finds the segment that holds the elapsed time, then interpolates in it. With points (0,0) for
// 1000, (100,50) for 500 and (200,50) last, elapsed 1200 leaves 200 in the second segment: x = 100
// + 100 * 200 / 500 = 140, y = 50. Without points x and y are left unchanged, so the caller sets
// them beforehand.
void GameViewEx_pathPosition(const _GameViewEx* view, int32_t elapsed, int* x, int* y) {
    if (!view || !view->pathPoints || view->pathCount <= 0)
        return;
    int i = 0;
    // A duration of 0 or less is a jump to the next point.
    while (i < view->pathCount - 1) {
        const int32_t d = view->pathPoints[i].duration > 0 ? view->pathPoints[i].duration : 0;
        // A time equal to the duration stays in this segment and yields its end, which is the next
        // point's position.
        if (elapsed <= d)
            break;
        elapsed -= d;
        ++i;
    }
    const GameCameraPoint& a = view->pathPoints[i];
    // Guards both the read of point i + 1 and the division by the duration below.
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
        // At exactly the total the last point is still shown; the path ends on the first draw
        // after that. That draw leaves the camera where it was, and a path started by the callback
        // first shows on the next draw.
        if (elapsed > v->pathTotal) {
            end_path(v);
        } else {
            int x = cameraX, y = cameraY;
            GameViewEx_pathPosition(v, elapsed, &x, &y);
            // The path moves the world's camera; the draw origin keeps the
            // scroll and drag offsets the world put in it and moves against
            // the camera.
            if (_GameWorld* world = world_of_game()) {
                // The differences must be taken before the world's camera is overwritten. With the
                // camera at 100 and the path at 140, the draw origin moves by -40.
                cameraX -= x - world->cameraX;
                cameraY -= y - world->cameraY;
                world->cameraX = x;
                world->cameraY = y;
            }
        }
    }
    GameView_draw(view, canvas, cameraX, cameraY);
    // Over the map: the mini map, then the ticker.
    _MiniMap* mini = view && view->mapData && object_has_tag(view->mapData->miniMap, TAG_MINIMAP)
                         ? reinterpret_cast<_MiniMap*>(view->mapData->miniMap)
                         : nullptr;
    if (mini && mini->draw && canvas)
        mini->draw(mini, canvas->asGraphic());
    gamepanel_draw_system_msg();
}

// The position the view hands on already holds the camera, the scroll and
// the drag offsets of the world.
void GameViewEx_drawYOrder(_GameView* view, CGLGraphics* canvas, int x, int y) {
    GameView_drawYOrder(view, canvas, x, y);
}

// ---------------------------------------------------------------- target search

namespace {

_mvsprite* addref(_mvsprite* m) { return reinterpret_cast<_mvsprite*>(object_addref(mvsprite_object(m))); }

// The type is read as a signed byte, so a low byte of 255 becomes -1 and falls under the type <= 0
// case of may_target.
int8_t type_of(_mvsprite* m) { return static_cast<int8_t>(m->base.type); }

// Id -1 means no quest is required. A quest that isn't found, or is in state 0 or 2, counts as
// closed.
bool quest_open(int id) {
    if (id == -1)
        return true;
    _Quest* q = Quest_findQuest(id, 0);
    if (!q)
        return false;
    // The state is read before the reference is released, as the quest may go away with it.
    const bool open = q->state != 0 && q->state != 2;
    object_free(&q->head);
    return open;
}

// Death is checked only for net players and NPCs. A gather sprite needs at least one open quest in
// its list, so a null or empty list makes it untargetable. Other types pass once they are
// selectable and shown.
bool may_target(_mvsprite* m) {
    _gamesprite* g = &m->base;
    if (!g->canSelect || !g->base.shown)
        return false;
    const int type = type_of(m);
    if (type <= 0)
        return true;
    if (type == kSpriteTypeNetPlayer || type == kSpriteTypeNpc)
        return !g->dead && m->faction != 0;
    if (type == kSpriteTypeGather) {
        if (mvsprite_object(m)->tag != TAG_GAMEGATHER)
            return false;
        _shortarr* quests = reinterpret_cast<_gamegather*>(m)->quests;
        for (int i = 0; quests && i < quests->length; ++i)
            if (quest_open(quests->data[i]))
                return true;
        return false;
    }
    return true;
}

_vector* registry_list() {
    SpriteManager* registry = SpriteManager::getInstance();
    return registry ? registry->spriteList() : nullptr;
}

int search_radius() { return GAME_CONFIG ? GAME_CONFIG->targetSearchRange : 80; }

// The sprite the role rides on (borrowed) or null.
_object* ridden_by(_mvsprite* role) {
    // The reference ends with this function, so the result is fit for comparing addresses, which
    // is all findNearTarget does with it.
    Ref<_object> owner(reinterpret_cast<_object*>(gamesprite_get_onHookSpriteOwner(&role->base)));
    return owner.get();
}

int distance_to(_mvsprite* a, _mvsprite* b) {
    return MathUtils::distance(mvsprite_sprite(a)->x, mvsprite_sprite(a)->y, mvsprite_sprite(b)->x,
                               mvsprite_sprite(b)->y);
}

}  // namespace

// Checks no distance, so a sprite outside the search radius passes too.
_mvsprite* checkTarget(_mvsprite* m) { return m && may_target(m) ? addref(m) : nullptr; }

// One pass over the registry that skips the role itself, its carrier, exits, faction 0 and the
// role's own pet; other pets stay eligible.
_mvsprite* findNearTarget() {
    _mvsprite* role = mvsprite_role();
    _vector* list = registry_list();
    if (!role || !list)
        return nullptr;
    _object* ridden = ridden_by(role);
    const int radius = search_radius();
    _mvsprite* best = nullptr;
    int bestDistance = 0;
    for (int i = 0; i < vector_size(list); ++i) {
        _object* o = vector_get_noref(list, i);
        _mvsprite* m = mvsprite_of(o);
        if (!m || m == role || o == ridden || m->faction == 0)
            continue;
        const int type = type_of(m);
        if (type == kSpriteTypeExit)
            continue;
        if (type == kSpriteTypePet && o->tag == TAG_GAMEPET &&
            gamepet_get_master(reinterpret_cast<_gamepet*>(m)) == role)
            continue;
        const int d = distance_to(m, role);
        // The radius itself is still in range. Of two sprites at the same distance the later one
        // in the registry wins, because only a greater distance is rejected. may_target comes last
        // since it may look up quests.
        if (d > radius || (best && d > bestDistance) || !may_target(m))
            continue;
        best = m;
        bestDistance = d;
    }
    return best ? addref(best) : nullptr;
}

// Insertion sort over shrinking gaps, moving key and value together. The final pass with gap 1
// guarantees the order. Pairs with equal keys may change places.
void shellSort(int32_t* pairs, int count) {
    static const int kGaps[] = {1,     4,     10,     23,     57,     132,     301,     701,     1577,
                                3548,  7983,  17961,  40412,  90927,  204585,  460316,  1035711, 2330349};
    const int n = static_cast<int>(sizeof kGaps / sizeof kGaps[0]);
    if (!pairs || count < 2)
        return;
    // Starts at the first gap from 701 up that exceeds a ninth of the count. For 20 pairs that is
    // 701; the gaps of 20 or more are skipped below, leaving 10, 4 and 1.
    int start = n - 1;
    for (int k = 7; k < n; ++k)
        if (kGaps[k] > count / 9) {
            start = k;
            break;
        }
    for (int k = start; k >= 0; --k) {
        const int gap = kGaps[k];
        if (gap >= count)
            continue;
        for (int i = gap; i < count; ++i) {
            const int32_t key = pairs[2 * i], value = pairs[2 * i + 1];
            int j = i;
            while (j >= gap && pairs[2 * (j - gap)] > key) {
                pairs[2 * j] = pairs[2 * (j - gap)];
                pairs[2 * j + 1] = pairs[2 * (j - gap) + 1];
                j -= gap;
            }
            pairs[2 * j] = key;
            pairs[2 * j + 1] = value;
        }
    }
}

// Collects the candidates with their distance, sorts them, and picks by group and registry index.
// When current is the only candidate, the search wraps round to its own group and returns it
// again.
_mvsprite* findNextTarget(_mvsprite* current) {
    _mvsprite* role = mvsprite_role();
    _vector* list = registry_list();
    _gamerole* r = gamerole_of(mvsprite_object_or_null(role));
    if (!role || !list)
        return nullptr;
    const int radius = search_radius();
    std::vector<int32_t> pairs;
    int currentIndex = -1, currentGroup = -1;
    for (int i = 0; i < vector_size(list); ++i) {
        _mvsprite* m = mvsprite_of(vector_get_noref(list, i));
        if (!m)
            continue;
        const int type = type_of(m);
        // Type 0 covers the role itself. Unlike in findNearTarget, pets are left out whoever their
        // master is.
        if (type == 0 || type == kSpriteTypeExit || type == kSpriteTypePet || m->faction == 0)
            continue;
        const int d = distance_to(m, role);
        // Reaches twice as far as findNearTarget but excludes the limit: a radius of 80 admits
        // distances up to 159.
        if (d >= 2 * radius || !may_target(m))
            continue;
        // Faction 7 is tested first, so when the role itself has faction 7 its fellows land in
        // group 1 and group 0 stays empty.
        const int group = m->faction == 7 ? 1 : m->faction == role->faction ? 0 : 2;
        pairs.push_back(d);
        // Packs the group above the low 24 bits, which hold the registry index: index 5 in group 2
        // is 33554437. Indexes must stay below 1 << 24 or they would spill into the group.
        pairs.push_back(i + (group << 24));
        if (m == current) {
            currentIndex = i;
            currentGroup = group;
        }
    }
    const int count = static_cast<int>(pairs.size() / 2);
    shellSort(pairs.data(), count);
    // Relies on the pairs being sorted by distance: the first one of the group is its nearest.
    auto nearest_of = [&](int group) -> int {
        for (int k = 0; k < count; ++k)
            if ((pairs[2 * k + 1] >> 24) == group)
                return pairs[2 * k + 1] & 0xFFFFFF;
        return -1;
    };
    int pick = -1;
    // Without a usable current target (null, out of range or no longer targetable), or on request
    // through repick, cycling starts afresh with group 2, then 1, then 0.
    if (currentIndex < 0 || (r && r->repick)) {
        for (int group : {2, 1, 0})
            if ((pick = nearest_of(group)) >= 0)
                break;
    } else {
        // Takes the nearest member of the group whose registry index is above the current one. If
        // the indexes by distance are 5, 3, 9, 1 and current is 3, the picks are 5, then 9, and
        // then the next group's turn comes. The index rises with each step, so the walk through a
        // group ends.
        for (int k = 0; k < count && pick < 0; ++k) {
            const int v = pairs[2 * k + 1];
            if ((v >> 24) == currentGroup && (v & 0xFFFFFF) > currentIndex)
                pick = v & 0xFFFFFF;
        }
        // 2 -> 1 -> 0 -> 2, starting after the current group.
        for (int step = 1; step <= 3 && pick < 0; ++step)
            pick = nearest_of(((currentGroup - step) % 3 + 3) % 3);
    }
    // Cleared even when nothing was picked, so a request affects one search only.
    if (r)
        r->repick = 0;
    // The pick is a position in the registry list, so the list must not change between collecting
    // the pairs and this lookup.
    _mvsprite* m = pick >= 0 ? mvsprite_of(vector_get_noref(list, pick)) : nullptr;
    return m ? addref(m) : nullptr;
}

// Returns the first match in registry order, not the nearest, and doesn't ask may_target, so exits
// and unselectable sprites are found as well.
_mvsprite* GameViewEx_findConllsionTarget() {
    _mvsprite* role = mvsprite_role();
    _vector* list = registry_list();
    if (!role || !list)
        return nullptr;
    Ref<_intarr> mine(intarr_create(4));
    Ref<_intarr> other(intarr_create(4));
    if (!mine || !other)
        return nullptr;
    gamesprite_get_collision_box(&role->base, mine.get(), 1);
    // The margin widens the box at both ends of one axis: 100 to 110 with a margin of 5 becomes 95
    // to 115. Each other sprite's box is widened by its own margin, so the two margins add up.
    mine->data[1] -= role->collisionMargin;
    mine->data[3] += role->collisionMargin;
    for (int i = 0; i < vector_size(list); ++i) {
        _mvsprite* m = mvsprite_of(vector_get_noref(list, i));
        if (!m || m == role)
            continue;
        gamesprite_get_collision_box(&m->base, other.get(), 0);
        other->data[1] -= m->collisionMargin;
        other->data[3] += m->collisionMargin;
        if (GraphicUtils::rectIntersect(mine->data[0], mine->data[1], mine->data[2], mine->data[3], other->data[0],
                                        other->data[1], other->data[2], other->data[3]))
            return addref(m);
    }
    return nullptr;
}
