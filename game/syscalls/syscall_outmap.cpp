// The game's calls for the skin painters, sprites, the role's chases and
// walks, net players, the outside map, the world's draw offset and the
// farm. Arguments are script handles checked here: a null or wrong-kind
// object gives the call's empty result and changes nothing.
//
// Sections: painter calls; sprites, chase and net players; outside map,
// draw offset and farm; dispatch.
#include "game/syscalls/syscall_outmap.h"

#include "game/world/gamekinds.h"
#include "game/world/gameworldex.h"
#include "game/world/mvsprite.h"
#include "game/outmap/outmap.h"
#include "game/widgets/skinpainter.h"
#include "game/syscalls/syscallargs.h"
#include "image/RukAnimateSet.h"
#include "image/RukAnimateSetExtension.h"
#include "image/animateplayer.h"
#include "image/imageset.h"
#include "framework/gamemain.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/sprite/sprite.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/spritemethods.h"
#include "lib/random.h"
#include "lib/ref.h"
#include "lib/vector.h"
#include "ui/ggui.h"
#include "ui/gwidget.h"

using namespace syscallargs;

namespace {

// ---------------------------------------------------------------- painter calls

_imageset* image_set(_uivm* vm, int handle) { return arg<_imageset>(vm, handle, TAG_IMAGESET); }

// The widget's composite painter, installed on first use; the setting is
// applied while the widget is held.
template <typename Apply>
int paint(_uivm* vm, int32_t* a, Apply apply) {
    // The lookup hands back a reference that this function owns, so every path after the null
    // check has to reach the free below. Return early from here on and the widget leaks.
    UI::GWidget* w = UI::GGui::getClientWidgetByVmAddr(program_of(vm), a[0]);
    if (!w)
        return 0;
    // A widget that yields no composite painter is skipped without an error. The script gets 0
    // either way, so it can't tell a setting that was applied from one that was dropped.
    if (UI::GMorvanthBackpaint* composite = UI::GMorvanthBackpaint::of(w))
        apply(composite);
    UI::GObject::free(w);
    return 0;
}

// In each case a[0] names the widget and the setting's own values start at a[1]. The lambdas
// resolve image, text and array handles only when paint() calls them, so nothing is looked up for
// a widget that does not exist. They capture by reference, which holds because paint() runs them
// before it returns.
int painter_call(_uivm* vm, int number, int32_t* a) {
    using P = UI::GMorvanthBackpaint;
    switch (number) {
    case SC_PAINTER_SET_TAB_WINDOW:
        return paint(vm, a, [&](P* p) {
            p->tabWindow()->setImage(image_set(vm, a[1]), a[2], a[3], ints(vm, a[4]), text(vm, a[5]), a[6], a[7],
                                     a[8], a[9], byte_of(a[10]));
        });
    case SC_PAINTER_SET_QUALITY_PICTURE:
        // The script's order differs from the painter's here: the byte comes first, in a[1], and
        // the image set second, in a[2], while setQualityBackPic takes the image set first.
        return paint(vm, a, [&](P* p) {
            p->backPic()->setQualityBackPic(image_set(vm, a[2]), byte_of(a[1]), a[3], a[4], a[5], a[6]);
        });
    case SC_PAINTER_SET_TAB_SELECTED:
        return paint(vm, a, [&](P* p) { p->tabWindow()->shownSelected = byte_of(a[1]); });
    case SC_PAINTER_SET_CLIP_PICTURE:
        return paint(vm, a, [&](P* p) { p->clipPic()->setClipPicPro(image_set(vm, a[1]), a[2], a[3], a[4]); });
    case SC_PAINTER_SET_CORNERS:
        return paint(vm, a, [&](P* p) { p->corner()->setCornerRes(image_set(vm, a[1]), a[2], a[3], a[4], a[5]); });
    case SC_PAINTER_SET_PICTURE_BORDER:
        return paint(vm, a, [&](P* p) {
            p->border()->setBorderInPic(image_set(vm, a[1]), a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
        });
    case SC_PAINTER_SET_LINE_BORDER:
        return paint(vm, a, [&](P* p) {
            p->border()->setBorderInLine(ints(vm, a[1]), ints(vm, a[2]), a[3], a[4], a[5], a[6], byte_of(a[7]));
        });
    case SC_PAINTER_SET_BORDER_SPARE_FLAG:
        return paint(vm, a, [&](P* p) { p->border()->spareFlag = byte_of(a[1]); });
    case SC_PAINTER_SET_PICTURE:
        return paint(vm, a, [&](P* p) { p->backPic()->setBackPic(image_set(vm, a[1]), a[2], a[3], a[4], a[5]); });
    case SC_PAINTER_SET_TWINKLE:
        return paint(vm, a, [&](P* p) {
            p->twinkle()->setTwinkleColor(byte_of(a[1]), ints(vm, a[2]), ints(vm, a[3]), a[4]);
        });
    case SC_PAINTER_SET_BACK_COLOUR:
        return paint(vm, a, [&](P* p) {
            p->backColor()->setBackColor(byte_of(a[1]), byte_of(a[2]), a[3], a[4], a[5], a[6]);
        });
    case SC_PAINTER_SET_MODE_COLOUR:
        return paint(vm, a, [&](P* p) { p->backColor()->setBackModeColor(byte_of(a[1]), a[2]); });
    case SC_PAINTER_SET_TEXT:
        return paint(vm, a, [&](P* p) {
            p->drawText()->setTextProperty(text(vm, a[1]), a[2], a[3], byte_of(a[4]), a[5], a[6], a[7], a[8]);
        });
    case SC_PAINTER_SET_IMAGE_NUMBER:
        return paint(vm, a,
                     [&](P* p) { p->imageNumber()->setImageNumber(image_set(vm, a[1]), a[2], a[3], a[4], a[5]); });
    case SC_PAINTER_SET_BORDER_LINES:
        return paint(vm, a, [&](P* p) {
            p->border()->setLinesPro(byte_of(a[1]), ints(vm, a[2]), ints(vm, a[3]), ints(vm, a[4]));
        });
    case SC_PAINTER_SET_PICTURE_SIZE:
        // Only the exact value 1 turns the last flag on; 2 or -1 count as off. The world calls
        // below differ, as they take any nonzero value as true.
        return paint(vm, a, [&](P* p) { p->backPic()->setBackPicScaleAndAlpha(a[1], a[2], a[3] == 1 ? 1 : 0); });
    default: return 0;
    }
}

// ---------------------------------------------------------------- sprites, chase and net players

_gamesprite* role() {
    // The role comes back as a borrowed pointer. Callers that keep it past the next step add their
    // own reference, as mover() does.
    GameMain* g = GameMain::getInstance();
    return g ? g->getRoleNR() : nullptr;
}

// The carrier the role rides, or the role (a new reference), or null.
_gamesprite* mover() {
    _gamesprite* r = role();
    if (!r)
        return nullptr;
    // This lookup returns a new reference. It goes to the caller when the owner is a carrier and
    // is released just below when it is something else.
    _gamesprite* owner = gamesprite_get_onHookSpriteOwner(r);
    if (owner && gamecarrier_of(reinterpret_cast<_object*>(owner)))
        return owner;
    if (owner)
        object_free(reinterpret_cast<_object*>(owner));
    // The role was borrowed, so a reference is added to match the carrier path. Callers can then
    // wrap either result in a Ref and release it the same way.
    object_addref(reinterpret_cast<_object*>(r));
    return r;
}

// A sprite without the NPC part also gives 0, so 0 alone does not prove that an NPC has quest 0.
// The search by quest id checks for the tail first for this reason.
int npc_quest_id(_object* sprite) {
    GameNpcTail* tail = gamenpc_tail(sprite);
    return tail ? tail->questId : 0;
}

// Edges included; plain ints, so positions past 16 bits test as they are.
bool in_box(const _intarr* box, int x, int y) {
    // The box is x, y, width, height; a shorter array counts as no box instead of being read past
    // its end.
    if (!box || box->length < 4)
        return false;
    // The corner is widened to 64 bits so that corner plus size cannot overflow. Box {10, 20, 30,
    // 40} takes x from 10 to 40 and y from 20 to 60, both ends included; a negative width or
    // height matches no point.
    const int64_t bx = box->data[0], by = box->data[1];
    return bx <= x && x <= bx + box->data[2] && by <= y && y <= by + box->data[3];
}

// Whether a sprite of the list lies under the map point, by its animation's
// edges when it has a current player, else by its box.
bool hit(_sprite* s, int bx, int by) {
    // The box is fetched even for sprites that are then tested by their edges, so a sprite with no
    // box cannot be hit at all.
    Ref<_intarr> box(sprite_get_animate_box(s));
    if (!box)
        return false;
    _spritemethods* m = sprite_methods(s);
    // The method slot may be empty for a kind of sprite. That case and a null player both fall
    // back to the plain box test.
    _animateplayer* player = m->currentAnimatePlayer ? m->currentAnimatePlayer(s) : nullptr;
    if (!player)
        return in_box(box.get(), bx, by);
    // The player arrives as a new reference. Holding it keeps its animation set reachable until
    // isArea has answered, and releases it on each return below.
    Ref<_object> held(&player->head);
    _RukAnimateSet* set = player->animateSet;
    // A set without edges is never hit.
    if (!set || !set->edgeExtension)
        return false;
    // The same map point as the box test, taken from the sprite's point.
    const int64_t ex = int64_t(bx) - s->x;
    // The edge test works in the sprite's own coordinates: map point (120, 80) on a sprite at
    // (100, 50) is tested as (20, 30).
    const int64_t ey = int64_t(by) - s->y;
    // The difference of two ints may not fit an int. Such a point is a miss; cutting it down in
    // the cast could turn it into a false hit.
    if (ex < INT32_MIN || ex > INT32_MAX || ey < INT32_MIN || ey > INT32_MAX)
        return false;
    return set->edgeExtension->isArea(static_cast<int>(ex), static_cast<int>(ey), 0) != 0;
}

int sprite_at_point(_uivm* vm, int x, int y) {
    _GameWorld* world = GameMain::getWorldNR();
    if (!world || !world->view)
        return 0;
    SpriteManager* registry = GameMain::getSpriteManagerNR();
    _vector* list = registry ? registry->spriteList() : nullptr;
    // The count is taken once, before any sprite is tested, so sprites appended while the scan
    // runs are not visited. A list that shrinks is covered by the check in the loop.
    const int n = list ? list->size : 0;
    const double v = GameView_getScale(world->view);
    // Written as a negated comparison so that NaN is refused along with zero and negative scales,
    // for which the inverse mapping below has no meaning.
    if (!(v > 0.0))
        return 0;
    // The map point under the screen point, by the inverse of the frame's
    // own drawing (the view's scale, camera, scroll and drag).
    int bx, by;
    // The script's point is first multiplied by the control scale, as a double so that a large
    // coordinate cannot overflow an int. With a control scale of 1.5, screen x 100 enters the
    // mapping as 150.
    GameWorld_screenToMap(world, outmap_clamp(static_cast<double>(x) * GameMain::GetControlScale()),
                          outmap_clamp(static_cast<double>(y) * GameMain::GetControlScale()), &bx, &by);
    // The role is tested before the list and by its box alone, so it wins over a sprite that
    // overlaps it, even at a point where its picture has no edge.
    if (_gamesprite* r = role()) {
        Ref<_intarr> box(sprite_get_animate_box(reinterpret_cast<_sprite*>(r)));
        if (in_box(box.get(), bx, by))
            return lend(vm, reinterpret_cast<_object*>(r));
    }
    // The scan runs from the end of the list, so the later of two overlapping sprites wins: with
    // hits at indexes 2 and 5, the one at 5 is returned.
    for (int i = n - 1; i >= 0; --i) {
        // A sprite's box or player may run script code: the list is read
        // again each time.
        if (!list || i >= list->size)
            continue;
        _object* o = list->items[i];
        if (!o || !is_game_sprite_tag(o->tag))
            continue;
        // Script code run by the hit test could remove this sprite from the world. The extra
        // reference keeps it alive until the test is done and lend has made the script's handle.
        Ref<_object> held(object_addref(o));
        if (hit(reinterpret_cast<_sprite*>(o), bx, by))
            return lend(vm, o);
    }
    return 0;
}

// This scan goes from the front, so when several NPCs share a quest id the first in the list is
// returned.
int find_npc_by_quest_id(_uivm* vm, int questId) {
    SpriteManager* registry = GameMain::getSpriteManagerNR();
    _vector* list = registry ? registry->spriteList() : nullptr;
    for (int i = 0; list && i < list->size; ++i) {
        _object* o = list->items[i];
        // The tail is tested as well as the id, since npc_quest_id gives 0 for other sprites and a
        // search for quest 0 would otherwise match the first of them.
        if (gamenpc_tail(o) && npc_quest_id(o) == questId)
            return lend(vm, o);
    }
    return 0;
}

int chase(int32_t* a, int number) {
    // The reference from mover() is held for the whole call and dropped on every return. A role on
    // a carrier makes the carrier walk, not the role itself.
    Ref<_object> m(reinterpret_cast<_object*>(mover()));
    auto* g = reinterpret_cast<_gamesprite*>(m.get());
    if (!g)
        return 0;
    switch (number) {
    case SC_ROLE_WALK_TO_SCREEN_POINT: {
        _GameWorld* world = GameMain::getWorldNR();
        if (!world)
            return 0;
        // The map point under the screen point, as a touch finds sprites.
        int x, y;
        GameWorld_screenToMap(world, a[0], a[1], &x, &y);
        // This is the same start function as SC_ROLE_CHASE_POSITION uses, but with fixed values
        // (0, -1, no object, 0) where that call lets the script choose.
        return vm_gamesprite_start_chase_position(g, 0, x, y, -1, nullptr, 0) ? 1 : 0;
    }
    default: return 0;
    }
}

int sprite_call(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    case SC_FIND_NPC_BY_QUEST_ID: return find_npc_by_quest_id(vm, a[0]);
    case SC_SPRITE_QUEST_ID: {
        _sprite* s = sprite(vm, a[0]);
        return s ? npc_quest_id(&s->head) : 0;
    }
    case SC_SPRITE_AT_POINT: return sprite_at_point(vm, a[0], a[1]);
    case SC_ROLE_WALK_TO_SCREEN_POINT: return chase(a, number);
    case SC_CREATE_NET_PLAYER: {
        _gamenetplayer* p = gamenetplayer_create_netplayer(a[1]);
        // The new player's creation reference passes to the script through give, unlike the
        // finders above, which lend a sprite that the world still holds. A failed creation gives
        // the null handle.
        return give(vm, p ? mvsprite_object(&p->base) : nullptr);
    }
    case SC_DESTROY_SPRITE: {
        _sprite* s = sprite(vm, a[0]);
        SpriteManager* registry = GameMain::getSpriteManagerNR();
        if (s && registry)
            registry->DoDestorySprite(reinterpret_cast<_gamesprite*>(s));
        return 0;
    }
    case SC_ROLE_CHASE_POSITION: {
        Ref<_object> m(reinterpret_cast<_object*>(mover()));
        if (!m)
            return 0;
        // Only a[5] equal to 1 sets the last flag. The result is normalised to 1 or 0, whatever
        // nonzero value the start function returns.
        return vm_gamesprite_start_chase_position(reinterpret_cast<_gamesprite*>(m.get()), a[0], a[1], a[2], a[3],
                                                  object_of(vm, a[4]), a[5] == 1 ? 1 : 0)
                   ? 1
                   : 0;
    }
    case SC_ROLE_CHASE_SPRITE: {
        Ref<_object> m(reinterpret_cast<_object*>(mover()));
        _sprite* target = sprite(vm, a[2]);
        // Without a mover or a valid target nothing is started. The Ref still releases the mover
        // on this return.
        if (!m || !target)
            return 0;
        return vm_gamesprite_start_chase_sprite(reinterpret_cast<_gamesprite*>(m.get()), a[0], a[1],
                                                reinterpret_cast<_gamesprite*>(target), object_of(vm, a[3]),
                                                a[4] == 1 ? 1 : 0)
                   ? 1
                   : 0;
    }
    default: return 0;
    }
}

// ---------------------------------------------------------------- outside map, draw offset and farm

_intarr* farm_info(int instanceId) {
    // The array is made before the lookup, so an id that is unknown or not a farm still gives the
    // script an array of five, with none of the farm's values written to it.
    _intarr* info = intarr_create(5);
    SpriteManager* registry = GameMain::getSpriteManagerNR();
    Ref<_object> s(registry ? reinterpret_cast<_object*>(registry->GetSprite(instanceId)) : nullptr);
    _gamefarm* farm = gamefarm_of(s.get());
    if (info && farm) {
        // The positions are what the script reads by: 0 the instance id, 1 the land kind, 2 the
        // crop type, 3 the crop byte, 4 the growth. New values belong after these.
        info->data[0] = farm->base.base.instanceId;
        info->data[1] = farm->landKind;
        info->data[2] = farm->cropType;
        info->data[3] = farm->cropByte;
        info->data[4] = farm->growth;
    }
    return info;
}

void set_building(_GameWorldEx* world, int position, int state, int value, int kind) {
    // The script names no farm here: the values go to the one GameWorldEx_lastFarm returns at that
    // moment, so the call depends on what was done with farms before it. A world of another kind
    // arrives as null and is ignored.
    _gamefarm* farm = gamefarm_of(world ? GameWorldEx_lastFarm(world) : nullptr);
    if (!farm)
        return;
    farm->landPosition = position;
    farm->buildingState = state;
    // This field holds 16 bits, so larger values wrap: 70000 is stored as 4464.
    farm->tail.imageValue = static_cast<int16_t>(value);
    farm->landKind = kind;
}

void create_outmap(_uivm* vm, _GameWorld* world, int32_t* a) {
    // The seed goes in as an unsigned word, so a script value of -1 becomes 4294967295 in the low
    // range and does not spread its sign into 64 bits.
    _RUKINT64 random = INT64Init(0, static_cast<uint32_t>(a[2]));
    Random_SetSeed(&random);
    // The new map is made before the old one is released, so a failed creation leaves the world
    // with the map it had.
    _OutMap* map = OutMap_create();
    if (!map)
        return;
    release_field(world->outMap);
    // The world takes over the creation reference, so no reference is added or dropped here. The
    // map is already in the world while OutMap_initMap runs.
    world->outMap = &map->head;
    // The seeded random state is a local of this function, so the map may use the pointer only
    // during this call.
    OutMap_initMap(map, a[0], a[1], &random, object_of(vm, a[3]), object_of(vm, a[4]), text(vm, a[5]), a[6], a[7],
                   a[8]);
}

int world_call(_uivm* vm, int number, int32_t* a) {
    _GameWorld* world = GameMain::getWorldNR();
    // Every call in this group needs a world, including the receive-event switch, which itself
    // touches only GameMain.
    if (!world)
        return 0;
    // This is null when the world is not of the extended kind. The cases that need it test it or
    // pass it to set_building, which does.
    _GameWorldEx* wx = GameWorldEx_of(world);
    switch (number) {
    case SC_OUTMAP_SHOW:
        OutMap_show(OutMap_of(world), a[0] != 0);
        return 0;
    case SC_OUTMAP_CREATE: create_outmap(vm, world, a); return 0;
    case SC_SET_DRAW_OFFSET:
        // The offset is kept in map units, before the view's scale: sprite_screen_position adds it
        // to a sprite's position and only then multiplies by the scale.
        world->scrollX = a[0];
        world->scrollY = a[1];
        return 0;
    case SC_DRAW_OFFSET: {
        // Each call makes a fresh array, so a script that writes to the result does not move the
        // world; SC_SET_DRAW_OFFSET does that.
        _intarr* offset = intarr_create(2);
        if (offset) {
            offset->data[0] = world->scrollX;
            offset->data[1] = world->scrollY;
        }
        return give(vm, reinterpret_cast<_object*>(offset));
    }
    case SC_SET_FARM_SHOWN:
        if (wx)
            GameWorldEx_setFarmShow(wx, a[0] != 0);
        return 0;
    case SC_SET_WORLD_CREATED:
        if (wx)
            GameWorldEx_isCreated(wx, a[0] != 0);
        return 0;
    case SC_FARM_INFO: return give(vm, reinterpret_cast<_object*>(farm_info(a[0])));
    case SC_SET_NEED_REC_EVENT:
        if (GameMain* g = GameMain::getInstance())
            g->setNeedRecEvent(a[0] != 0);
        return 0;
    case SC_SET_BUILDING: set_building(wx, a[0], a[1], a[2], a[3]); return 0;
    // Lent, not given, because the world keeps its own reference to the records.
    case SC_NPC_RECORDS: return wx ? lend(vm, reinterpret_cast<_object*>(wx->npcRecords)) : 0;
    default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------- dispatch

bool syscall_outmap_serves(int number) {
    // Only the low 16 bits count, so 0x15610 is served as 0x5610. Ranges are used where the
    // numbers are contiguous; the others are listed singly, because gaps such as 0x569B and 0x6006
    // must stay unserved.
    const int n = number & 0xFFFF;
    return (n >= SC_PAINTER_SET_TAB_WINDOW && n <= SC_PAINTER_SET_PICTURE_SIZE) || n == SC_FIND_NPC_BY_QUEST_ID ||
           n == SC_SPRITE_QUEST_ID || n == SC_SPRITE_AT_POINT || n == SC_ROLE_WALK_TO_SCREEN_POINT ||
           n == SC_CREATE_NET_PLAYER || n == SC_DESTROY_SPRITE || n == SC_ROLE_CHASE_POSITION ||
           n == SC_ROLE_CHASE_SPRITE || (n >= SC_OUTMAP_SHOW && n <= SC_SET_FARM_SHOWN) || n == SC_SET_WORLD_CREATED ||
           n == SC_FARM_INFO || n == SC_SET_NEED_REC_EVENT || n == SC_SET_BUILDING || n == SC_NPC_RECORDS;
}

int syscall_outmap(_uivm* vm, int number, int32_t* arguments) {
    const int n = number & 0xFFFF;
    // Once this check has passed, two comparisons are enough to pick the group: painters end at
    // 0x561F, sprite calls lie between 0x5677 and 0x569D, and world calls start at 0x6000. A new
    // number needs an entry in the check above and a case in the group its value falls into.
    if (!syscall_outmap_serves(n) || !arguments)
        return 0;
    if (n <= SC_PAINTER_SET_PICTURE_SIZE)
        return painter_call(vm, n, arguments);
    if (n < SC_OUTMAP_SHOW)
        return sprite_call(vm, n, arguments);
    return world_call(vm, n, arguments);
}
