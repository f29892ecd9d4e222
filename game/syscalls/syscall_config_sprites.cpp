// The game's calls for configuration, role, map view, sprites and panel.
#include "game/syscalls/syscall_config_sprites.h"

#include <vector>

#include "game/base/gameconfigex.h"
#include "game/world/gamekinds.h"
#include "game/hud/gamepanel.h"
#include "game/world/gamerole.h"
#include "game/world/gameviewex.h"
#include "game/world/gameworldex.h"
#include "game/hud/minimap.h"
#include "game/syscalls/syscallargs.h"
#include "game/hud/ticker.h"
#include "image/RukAnimateSet.h"
#include "framework/gamemain.h"
#include "kavro/map/GameMap.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/spritescript.h"
#include "kavro/programs/gtlmanager.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "lib/keymaker.h"
#include "lib/ref.h"
#include "lib/saturate.h"
#include "lib/string.h"

namespace {

// Serves script system calls by number. syscall_config_sprites wraps the machine and its argument
// words in a Call, then routes the number to panel, map_view, sprites or config_and_role, each a
// switch of its own. A case added to one of those switches also has to be routed there at the end
// of the file, or it is never reached. Call turns argument words into objects and results into
// handles, either handing over a reference or lending the object. The number of arguments is not
// checked, so the array must hold as many words as the chosen case reads. A missing object mostly
// makes a call do nothing and answer 0.
struct Call {
    _uivm* vm;
    int32_t* a;

    // Applies no tag test, so a caller that needs one kind of object has to check it, or use
    // tagged() instead.
    _object* obj(int i) const { return syscallargs::object_of(vm, a[i]); }
    _object* tagged(int i, uint16_t tag) const { return syscallargs::arg<_object>(vm, a[i], tag); }
    _mvsprite* sprite(int i) const { return mvsprite_of(obj(i)); }
    _wstring* str(int i) const { return syscallargs::text(vm, a[i]); }
    _intarr* ints(int i) const { return syscallargs::ints(vm, a[i]); }
    GamePanelItem* item(int i) const { return GamePanelItem::fromObject(obj(i)); }
    // With owned set, the caller's reference passes to the machine and must not be freed
    // afterwards. Without it the object is lent and the caller's own reference stays the caller's
    // to manage.
    int give(_object* o, bool owned) const {
        return owned ? syscallargs::give(vm, o) : syscallargs::lend(vm, o);
    }
    int give(_mvsprite* m, bool owned) const { return give(mvsprite_object_or_null(m), owned); }
};

_GameWorld* world() { return WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr; }
_gamerole* role() { return gamerole_of(mvsprite_object_or_null(mvsprite_role())); }
_GameView* view() {
    _GameWorld* w = world();
    return w ? w->view : nullptr;
}

// Returns two ints to the script as a new array. The Ref frees the array on an early exit, and
// release() gives up that duty once give() takes over. Without memory the result is 0, the same as
// for a missing object.
int int_pair(const Call& c, int first, int second) {
    Ref<_intarr> pair(intarr_create(2));
    if (!pair)
        return 0;
    pair->data[0] = first;
    pair->data[1] = second;
    return c.give(&pair.release()->head, true);
}

// The configuration, keys, ticker and the role.
int config_and_role(const Call& c, int n) {
    const int32_t* a = c.a;
    _gamerole* r = role();
    switch (n) {
    case SC_SET_GAME_CONFIG:
        // GAME_CONFIG may be null or of another class; the cast yields null in both cases and the
        // call does nothing.
        if (auto* config = dynamic_cast<GameConfigEx*>(GAME_CONFIG))
            if (_intarr* values = c.ints(0))
                config->setCoinfg(values);
        return 0;
    case SC_NOTE_ROLE_POSITION:
        if (r) {
            _sprite* s = mvsprite_sprite(&r->base);
            tools_sendPosition(&r->report, s->direction, s->x, s->y);
        }
        return 0;
    case SC_SET_CONFIG_SPARE:
        if (GAME_CONFIG)
            GAME_CONFIG->reserved9 = a[0];
        return 0;
    case SC_SET_TICKER_LAYOUT:
        gamepanel_set_system_msg_layout(a[0], a[1], a[2], a[3]);
        return 0;
    case SC_ADD_TICKER_MESSAGE:
        if (_wstring* message = c.str(0))
            gamepanel_add_system_msg(message);
        return 0;
    case SC_BIND_WORLD_SCRIPT:
        // Exactly 1 turns it on: 2 counts as 0 here, whereas SC_SET_MAP_SCALABLE accepts any
        // nonzero value.
        if (_GameWorld* w = world())
            GameWorld_setGtl(w, a[0] == 1 ? 1 : 0);
        return 0;
    case SC_NEW_KEYMAKER:
        return c.give(reinterpret_cast<_object*>(keymaker_create()), true);
    case SC_KEYMAKER_NEXT: {
        _object* maker = c.tagged(0, TAG_KEYMAKER);
        return maker ? keymaker_nextKey(reinterpret_cast<_keymaker*>(maker)) : 0;
    }
    case SC_PLAYER_ANIMATION_SET: {
        _object* player = c.tagged(0, TAG_ANIMATEPLAYER);
        if (!player)
            return 0;
        return c.give(reinterpret_cast<_object*>(animateplayer_get_animate(reinterpret_cast<_animateplayer*>(player))),
                      true);
    }
    case SC_ANIMATION_SET_COUNT: {
        _object* set = c.tagged(0, TAG_RUKANIMATESET);
        return set ? RukAnimateSet_getAnimateCount(reinterpret_cast<_RukAnimateSet*>(set)) : 0;
    }
    case SC_NPC_QUEST_ID: {
        GameNpcTail* tail = gamenpc_tail(c.obj(0));
        return tail ? tail->questId : 0;
    }
    case SC_ROLE_TARGET:
        return r ? c.give(gamerole_vm_role_get_target(r), true) : 0;
    case SC_ROLE_TARGET_DISTANCE:
        return r ? gamerole_getTargetDistance(r) : 0;
    case SC_ROLE_SET_SKIP_COLLISION_TARGET:
        if (r)
            r->skipCollisionTarget = static_cast<uint8_t>(a[0]);
        return 0;
    case SC_ROLE_SET_MANUAL_TARGET: {
        // The choice changes only while the role has a target that is not its own pet.
        _mvsprite* target = r ? mvsprite_get_target(&r->base) : nullptr;
        // The sense is inverted: argument 0 sets autoSelect to 1, and any other value clears it.
        if (target && target != r->base.pet)
            r->autoSelect = a[0] == 0 ? 1 : 0;
        return 0;
    }
    case SC_CAMERA_POSITION: {
        _GameWorld* w = world();
        return w ? int_pair(c, w->cameraX, w->cameraY) : 0;
    }
    case SC_ROLE_CLEAR_TARGET:
        gamerole_clear_target(r);
        return 0;
    case SC_ROLE_SET_TARGET:
        gamerole_vm_game_role_set_target(r, a[0]);
        return 0;
    case SC_ROLE_NEXT_TARGET:
        gemerole_changeNextTarget(r);
        return 0;
    case SC_ROLE:
        // The role is lent, whereas SC_ROLE_TARGET passes its result on as an owned reference.
        return r ? c.give(&r->base, false) : 0;
    case SC_CREATE_ROLE: {
        _GameWorldEx* w = GameWorldEx_of(world());
        _wstring* name = c.str(1);
        _gamerole* made = name ? gamerole_create_role(a[0], name) : nullptr;
        if (!made)
            return 0;
        // The order matters from here on: the role is lent to the script, then the world takes its
        // own reference, and only then is the creating reference dropped. Dropping it first could
        // destroy the role before the world holds it.
        const int handle = c.give(&made->base, false);
        if (w) {
            // The world keeps one role, so the reference to the previous one is released before
            // the field is overwritten.
            release_field(w->role);
            w->role = object_addref(mvsprite_object(&made->base));
        }
        object_free(mvsprite_object(&made->base));
        return handle;
    }
    case SC_ROLE_SET_STILL_REPORT:
        if (r)
            r->stillReport = static_cast<uint8_t>(a[0]);
        return 0;
    default:
        return 0;
    }
}

// The map view, its scale, the camera path and the mini map.
int map_view(const Call& c, int n) {
    const int32_t* a = c.a;
    _GameWorld* w = world();
    switch (n) {
    case SC_SET_MAP_SCALABLE:
        if (w)
            GameWorld_setMapScalable(w, a[0] != 0 ? 1 : 0);
        return 0;
    case SC_GO_TO_MAP:
        GameWorld_recvGoMap(a[0], a[1], a[2], a[3]);
        return 0;
    case SC_MAP_KEY_TYPE:
        // No map answers -1 here, unlike the 0 that most calls use for a missing object.
        return w && w->map ? w->map->key : -1;
    case SC_IS_WORLD_SHOWN: {
        _GTLManager* manager = GameMain::getGTLManagerNR();
        return manager ? GTLM_isAllTransparent(manager, a[0] & 0xFF) : 0;
    }
    case SC_SET_MAP_SCALE:
        // The script passes the scale as a fraction, since its arguments are ints: 3 and 2 give
        // 1.5. The division is done in double so the fraction is not cut off, and a zero divisor
        // leaves the scale as it is.
        if (w && a[1] != 0)
            GameWorld_setMapScale(w, static_cast<float>(static_cast<double>(a[0]) / a[1]));
        return 0;
    case SC_MAP_SCALE:
        if (!w)
            return 0;
        // The scale goes back as a fraction over 1000000, so 1.5 becomes 1500000 and 1000000. The
        // pair can be passed straight to SC_SET_MAP_SCALE. Saturation keeps a huge scale from
        // overflowing the int.
        return int_pair(c, saturate_to_int(GameWorld_getMapScale(w) * 1000000.0), 1000000);
    case SC_MINIMAP_LAYOUT: {
        const int32_t* layout = MiniMap_getConfig(MiniMap_of_world());
        // The script gets a copy, so writing to its array does not alter the mini map's layout.
        // Without a layout the Ref stays null and the call answers 0.
        Ref<_intarr> copy(layout ? intarr_create(kMiniMapLayoutCount) : nullptr);
        if (!copy)
            return 0;
        for (int i = 0; i < kMiniMapLayoutCount; ++i)
            copy->data[i] = layout[i];
        return c.give(&copy.release()->head, true);
    }
    case SC_SET_MINIMAP_SHOWN:
        // Only the low byte is stored, so 256 hides the map just as 0 does.
        if (_MiniMap* mini = MiniMap_of_world())
            mini->shown = static_cast<uint8_t>(a[0]);
        return 0;
    case SC_MINIMAP_SHOWN: {
        _MiniMap* mini = MiniMap_of_world();
        return mini ? mini->shown : 0;
    }
    case SC_MAP_NAME:
        if (!w || !w->map || !w->map->name)
            return 0;
        // The name stays the map's own string and is lent, not copied.
        return c.give(&w->map->name->head, false);
    case SC_STOP_CAMERA_PATH:
        GameViewEx_stopPath(view());
        return 0;
    case SC_START_CAMERA_PATH: {
        _intarr* xs = c.ints(0);
        _intarr* ys = c.ints(1);
        _intarr* durations = c.ints(2);
        if (!view() || !xs || !ys || !durations)
            return 0;
        // The length is cut to a signed 16-bit value: 40000 points turn negative and are refused,
        // while 65537 becomes 1 and uses just the first point.
        const int count = static_cast<int16_t>(xs->length);
        // The x array sets the count. The other two may be longer but not shorter, even though the
        // last duration goes unused.
        if (count <= 0 || ys->length < count || durations->length < count)
            return 0;
        std::vector<GameCameraPoint> points(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            points[i].x = static_cast<int16_t>(xs->data[i]);
            points[i].y = static_cast<int16_t>(ys->data[i]);
            // The last point always gets 0: with three points, durations 500, 300, 900 become 500,
            // 300, 0. Coordinates and durations are also cut to 16 bits, so 40000 turns into
            // -25536.
            points[i].duration = i < count - 1 ? static_cast<int16_t>(durations->data[i]) : 0;
        }
        // The points live in a local vector that is gone once this case returns.
        GameViewEx_startPath(view(), points.data(), count, a[3]);
        return 0;
    }
    default:
        return 0;
    }
}

// Lists the kinds accepted as a mini map mark. The picture argument comes through obj(), which
// checks no tag, so this test is what keeps other objects out.
bool is_mark_picture(_object* o) {
    return o && (o->tag == TAG_IMAGESET || o->tag == TAG_ANIMATEPLAYER || o->tag == TAG_RUKIMAGE);
}

// The game sprites (argument 0 is the sprite unless the row says so).
int sprites(const Call& c, int n) {
    const int32_t* a = c.a;
    // Handled before the sprite lookup because argument 0 is an id here, not a sprite handle.
    if (n == SC_SPRITE_BY_ID)
        return c.give(mvsprite_find(a[0]), false);
    // From here on argument 0 has to be a sprite. Without one the call answers 0, which a script
    // cannot tell from a stored 0.
    _mvsprite* m = c.sprite(0);
    if (!m)
        return 0;
    // g and s are two views of the same sprite m, not separate objects, so a change through one
    // affects all three.
    _gamesprite* g = &m->base;
    _sprite* s = mvsprite_sprite(m);
    switch (n) {
    case SC_SPRITE_SET_LAYER:
        sprite_setLayerIndex(s, a[1]);
        return 0;
    case SC_SPRITE_LAYER:
        return sprite_getLayerIndex(s);
    case SC_SPRITE_SET_ACTION_FLAG:
        m->actionFlag = static_cast<uint8_t>(a[1]);
        return 0;
    case SC_SPRITE_ACTION_FLAG:
        return m->actionFlag;
    case SC_ADD_FOLLOWER:
    case SC_REMOVE_FOLLOWER: {
        _mvsprite* follower = c.sprite(1);
        if (!follower)
            return 0;
        if (n == SC_ADD_FOLLOWER)
            gamesprite_add_follower(g, &follower->base);
        else
            gamesprite_remove_follower(g, &follower->base);
        return 0;
    }
    case SC_LEAVE_LEADER:
        // Leaving is the same removal as SC_REMOVE_FOLLOWER, but started from the follower: the
        // leader is looked up, so the script need not know it.
        if (g->leader)
            gamesprite_remove_follower(g->leader, g);
        return 0;
    case SC_BOARD_CARRIER: {
        _gamecarrier* carrier = gamecarrier_of(mvsprite_object(m));
        _mvsprite* rider = c.sprite(1);
        _wstring* seat = c.str(2);
        // Argument 0 is the carrier and argument 1 the rider. The last test stops a carrier from
        // boarding itself.
        if (carrier && rider && seat && rider != m)
            gameCarrier_up(carrier, rider, seat, a[3]);
        return 0;
    }
    case SC_LEAVE_CARRIER:
        gameCarrier_down(m);
        return 0;
    case SC_HOOK_COUNT: {
        _wstring* layer = c.str(1);
        return layer ? sprite_get_hook_count(s, layer) : 0;
    }
    case SC_SET_MINIMAP_MARK:
        m->markStyle = static_cast<uint8_t>(a[1]);
        return 0;
    case SC_SET_MINIMAP_MARK_COLOURS:
        m->markColour1 = a[1];
        m->markColour2 = a[2];
        return 0;
    case SC_SET_MINIMAP_MARK_PICTURE: {
        _object* picture = c.obj(1);
        // An object of another kind is ignored and the mark keeps its present picture.
        if (is_mark_picture(picture))
            mvsprite_set_mark_picture(m, picture, a[2]);
        return 0;
    }
    case SC_SET_STANDING_EQUIPMENT:
        if (_object* list = c.tagged(1, TAG_OBJECTARR))
            mvsprite_set_standing(m, reinterpret_cast<_objectarr*>(list));
        return 0;
    case SC_SET_HEAD_STRINGS:
        if (_intarr* settings = c.ints(1)) {
            // The receiver gets six numbers whatever the script passes. A shorter array leaves
            // zeros, so 1, 2, 3, 4 becomes 1, 2, 3, 4, 0, 0, and anything after the sixth is
            // dropped.
            int32_t six[6] = {};
            for (int i = 0; i < 6 && i < settings->length; ++i)
                six[i] = settings->data[i];
            mvsprite_set_head_string_config(m, six);
        }
        return 0;
    case SC_CREATE_TRACK: {
        _object* set = c.obj(5);
        // The animation set is optional: a missing one is passed on as null, but an object of
        // another kind cancels the call. The tag has to be tested here because the cast below
        // checks nothing.
        if (set && set->tag != TAG_RUKANIMATESET)
            return 0;
        gametrack_create(m, a[1], a[2], a[3] == 1 ? 1 : 0, a[4], reinterpret_cast<_RukAnimateSet*>(set), a[6],
                         c.ints(7));
        return 0;
    }
    case SC_SPRITE_SET_STATE:
        mvsprite_setState(m, a[1]);
        return 0;
    case SC_SPRITE_STATE:
        return mvsprite_getState(m);
    case SC_SPRITE_SET_SCRIPT_WORD:
        m->scriptWord = a[1];
        return 0;
    case SC_SPRITE_SCRIPT_WORD:
        return m->scriptWord;
    case SC_SPRITE_FACTION:
        return mvsprite_getFaction(m);
    case SC_SPRITE_SET_FACTION:
        mvsprite_setFaction(m, a[1]);
        return 0;
    case SC_SPRITE_RESERVED_BYTE:
        return m->reservedSigned;
    case SC_SPRITE_PET:
        // Handed over as an owned reference, unlike the sprite from SC_SPRITE_BY_ID, which is
        // lent.
        return c.give(mvsprite_getPet(m), true);
    case SC_SPRITE_IS_DEAD:
        return g->dead ? 1 : 0;
    case SC_SPRITE_SET_DEAD:
        // Exactly 1 marks the sprite dead; any other value, 2 included, passes 0.
        vm_gamesprite_set_die(g, a[1] == 1 ? 1 : 0);
        return 0;
    case SC_SPRITE_REMOVE_LAYER:
        if (_wstring* layer = c.str(1))
            sprite_remove_animate(s, layer);
        return 0;
    case SC_SPRITE_SET_ANIMATION_PARAM:
        m->animateParam = a[1];
        return 0;
    case SC_SPRITE_ANIMATION_PARAM:
        return m->animateParam;
    case SC_SPRITE_SET_CARRIER_VALUE:
        m->carrierValue = a[1];
        return 0;
    case SC_SPRITE_CARRIER_VALUE:
        return m->carrierValue;
    case SC_SPRITE_SET_SPAWN_WORD:
        m->spawnWord = a[1];
        return 0;
    case SC_SPRITE_SPAWN_WORD:
        return m->spawnWord;
    case SC_SPRITE_SET_RANDOM_COMMAND_INTERVAL:
        m->randomInterval = a[1];
        return 0;
    default:
        return 0;
    }
}

// The HUD panel and its items.
int panel(const Call& c, int n) {
    const int32_t* a = c.a;
    GamePanel* p = gamepanel_of_world();
    switch (n) {
    case SC_PANEL_ADD_ITEM:
        if (GamePanelItem* item = c.item(0); item && p)
            p->addItem(item);
        return 0;
    case SC_PANEL_REMOVE_ITEM:
        if (GamePanelItem* item = c.item(0); item && p)
            p->removeItem(item);
        return 0;
    case SC_PANEL_ITEM: {
        GamePanelItem* item = p ? p->getItem(a[0]) : nullptr;
        return item ? c.give(item->asObject(), true) : 0;
    }
    case SC_PANEL_SET_CALLBACKS:
        // The three ids are static members, so they can be set before a panel exists and hold for
        // whichever panel comes later.
        GamePanel::keyFunctionId = a[0];
        GamePanel::touchFunctionId = a[1];
        GamePanel::callFunctionId = a[2];
        return 0;
    case SC_PANEL_CLEAR:
        if (p)
            p->clear();
        return 0;
    case SC_PANEL_NEW_ITEM: {
        // An item already in the panel under the same id is removed first. The new one is not
        // added here: the script gets the handle and has to pass it to SC_PANEL_ADD_ITEM.
        if (p)
            p->removeItem(a[0]);
        auto* item = new GamePanelItem(a[0], c.ints(1));
        // The reference from new goes to the script, so nothing is released here.
        return c.give(item->asObject(), true);
    }
    default:
        break;
    }
    // Reached through the default above. A number that neither switch knows ends in the second
    // default and answers 0.
    GamePanelItem* item = c.item(0);
    if (!item)
        return 0;
    switch (n) {
    case SC_PANEL_ITEM_SET:
        item->setPanelItem(a[1], a[2], a[3], a[4], a[5], a[6]);
        return 0;
    case SC_PANEL_ITEM_SET_SHOWN:
        item->shown = static_cast<uint8_t>(a[1]);
        return 0;
    case SC_PANEL_ITEM_ADD_DATA:
        // The object is passed on without a tag check, and argument 4 is cut to its low byte, so
        // 257 arrives as 1.
        item->addItemData(c.obj(1), a[2], a[3], a[4] & 0xFF, a[5]);
        return 0;
    case SC_PANEL_ITEM_SET_CD:
        item->setCd(a[1]);
        return 0;
    case SC_PANEL_ITEM_SET_DATA:
        item->setData(a[1], c.obj(2));
        return 0;
    case SC_PANEL_ITEM_SET_SUB_DATA:
        item->setSubData(a[1], a[2]);
        return 0;
    case SC_PANEL_ITEM_SET_DATA_POSITION:
        item->setDataPosition(a[1], a[2], a[3]);
        return 0;
    case SC_PANEL_ITEM_SET_MOVE:
        // An argument that is not a byte array becomes null, and the move is still set with that
        // null.
        item->setMove(a[1], a[2], reinterpret_cast<_bytearr*>(c.tagged(3, TAG_BYTEARR)));
        return 0;
    case SC_PANEL_ITEM_DATA_COUNT:
        return item->getItemDataCount();
    case SC_PANEL_ITEM_REMOVE_DATA:
        item->removeItemData(a[1]);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

// The entry point for this group of calls. Panel numbers are tested first, then the map view and
// sprite numbers listed one by one, then the sprite range, and what is left goes to
// config_and_role.
int syscall_config_sprites(_uivm* vm, int number, int32_t* arguments) {
    if (!arguments)
        return 0;
    const Call c{vm, arguments};
    // Only the low 16 bits choose the call, so 0x15203 is served as 0x5203.
    const int n = number & 0xFFFF;
    if (n >= 0x5101 && n <= 0x511A)
        return panel(c, n);
    switch (n) {
    case SC_SET_MAP_SCALABLE:
    case SC_GO_TO_MAP:
    case SC_MAP_KEY_TYPE:
    case SC_IS_WORLD_SHOWN:
    case SC_SET_MAP_SCALE:
    case SC_MAP_SCALE:
    case SC_MINIMAP_LAYOUT:
    case SC_SET_MINIMAP_SHOWN:
    case SC_MINIMAP_SHOWN:
    case SC_MAP_NAME:
    case SC_STOP_CAMERA_PATH:
    case SC_START_CAMERA_PATH:
        return map_view(c, n);
    case SC_SPRITE_SET_LAYER:
    case SC_SPRITE_LAYER:
    case SC_SPRITE_SET_ACTION_FLAG:
    case SC_SPRITE_ACTION_FLAG:
    case SC_SPRITE_BY_ID:
    case SC_ADD_FOLLOWER:
    case SC_REMOVE_FOLLOWER:
    case SC_LEAVE_LEADER:
    case SC_BOARD_CARRIER:
    case SC_LEAVE_CARRIER:
    case SC_HOOK_COUNT:
    case SC_SET_MINIMAP_MARK:
    case SC_SET_MINIMAP_MARK_COLOURS:
    case SC_SET_MINIMAP_MARK_PICTURE:
        return sprites(c, n);
    default:
        break;
    }
    // SC_ROLE_SET_STILL_REPORT is kept out of the range because it acts on the role and its
    // argument 0 is the new value. In sprites() that value would be taken for a sprite handle and
    // the call would be lost.
    if (n >= 0x5201 && n <= 0x5233 && n != SC_ROLE_SET_STILL_REPORT)
        return sprites(c, n);
    return config_and_role(c, n);
}
