// The sprite family (0x3000-0x309F): a script enters game sprites into the
// registry and asks for their removal, drives their animation players,
// attached players, equipment, head icon, flying and head texts, and reads
// and changes their state, movement, chases, forced way points, following,
// commands and game data.
//
// Sections: argument helpers; registry and players; attached players and
// direct player control; visibility, equipment, head icon, texts; identity,
// position and flags; facing, speed, chases, forced way points; following,
// commands and game data; the entry.
#include <optional>

#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/flyingstring.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/sprite/spritescript.h"
#include "kavro/ua/uasegment.h"
#include "syscalls/extapi.h"
#include "syscalls/syscall_libs.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "lib/hashtable.h"
#include "lib/ref.h"
#include "lib/string.h"

namespace {

// A family's answer, or nothing when the number is not one of its own.
using Answer = std::optional<int>;

// ---------------------------------------------------------------- argument helpers

_object* O(void* p) { return reinterpret_cast<_object*>(p); }
// Gives the embedded base record for the calls that take a plain sprite. It points into g, so it
// lives no longer than g and needs no release of its own.
_sprite* S(_gamesprite* g) { return &g->base; }

// Every sprite kind the game registers begins with the game sprite record;
// another kind of object would be read past its end, so it is refused.
_gamesprite* sprite(_uivm* vm, int32_t h) {
    return reinterpret_cast<_gamesprite*>(sc_need_family(vm, h, SyscallTagFamily::Sprite));
}
// Answers null for a handle that is not of the player family, so each caller tests the result
// before using it.
_animateplayer* player(_uivm* vm, int32_t h) {
    return reinterpret_cast<_animateplayer*>(sc_need_family(vm, h, SyscallTagFamily::Player));
}
// Accepts an object of whatever kind, without a tag check. A handle that leads nowhere gives null,
// which the callers either pass on or test themselves.
_object* any(_uivm* vm, int32_t h) { return uivm_followPointer(vm, h); }
// Script flags are true for exactly 1; 2 or -1 count as false.
bool on(int32_t v) { return v == 1; }

// A player's callback data is read as the sprite to call back; anything
// that is not a sprite kind goes as no data.
void* callback_sprite(_uivm* vm, int32_t h) { return sc_if_family(vm, h, SyscallTagFamily::Sprite); }

// Finds the player the sprite holds under a number. The table is keyed by objects, so the number
// is boxed for the search and the box is released on return. The player found carries a reference
// that the caller must release or pass on, as 0x3018 and 0x3040 do.
_animateplayer* attached(_gamesprite* g, int key) {
    Ref<_integer> k(integer_create(key));
    if (!k || !g->base.attached)
        return nullptr;
    return reinterpret_cast<_animateplayer*>(hashtable_search(g->base.attached, O(k.get())));
}

// A segment still being written is turned into one being read from just
// after its type, so that the reader of the game data can take its fields.
void readable(_object* value) {
    // Values of other kinds pass through unchanged, so callers need not test the tag first.
    if (!object_has_tag(value, TAG_UASEGMENT))
        return;
    auto* segment = reinterpret_cast<_UASegment*>(value);
    UASegment_flush(segment);
    UASegment_reset(segment);
}

// ---------------------------------------------------------------- registry and players

Answer registry_and_players(_uivm* vm, int number, int32_t* a, _gamesprite* g) {
    // In this and the other families 0 is a real answer. Only the nullopt of the default branch
    // makes the entry try the next family, so a new case must return a number even when it has
    // nothing to report.
    switch (number) {
    case 0x3000:
        extapi_sprite_add_to_world(g);
        return 0;
    case 0x3001:
        extapi_sprite_request_destroy(g);
        return 0;
    case 0x3002:
        gamesprite_clear_animates(g);
        return 0;
    case 0x3004:
    case 0x3005: {
        _wstring* name = sc_string(vm, a[1]);
        if (!name)
            return 0;
        // Both numbers read a[1] to a[4] alike. 0x3005 also passes the sprite itself, an object of
        // whatever kind from a[5] and the calling program; a null a[5] does not stop the call.
        if (number == 0x3004)
            vm_sprite_set_animate_index(S(g), name, a[2], a[3], a[4]);
        else
            sprite_set_animate_index_ex(S(g), name, a[2], a[3], a[4], g, 0, any(vm, a[5]), sc_program(vm));
        return 0;
    }
    case 0x3010:
    case 0x309A: {
        // A sprite kind may leave this entry of its method table empty; the answer is then 0
        // instead of a player.
        _spritemethods* m = sprite_methods(S(g));
        return m->currentAnimatePlayer ? sc_return(vm, m->currentAnimatePlayer(S(g))) : 0;
    }
    case 0x3011: {
        _wstring* name = sc_string(vm, a[1]);
        // The second string is read only if the first was good, so testing the resource alone
        // covers both.
        _wstring* resource = name ? sc_string(vm, a[2]) : nullptr;
        if (resource)
            vm_gamesprite_request_animates(g, name, resource);
        return 0;
    }
    case 0x3014:
    case 0x3042:
        if (_wstring* name = sc_string(vm, a[1]))
            vm_sprite_remove_animate(S(g), name);
        return 0;
    case 0x3015: {
        _animateplayer* p = player(vm, a[1]);
        if (!p)
            return 0;
        // An offset of 0, 0 leaves the player's own offset as it is. Otherwise the offset is
        // negated: a[2] = 5 and a[3] = -3 set -5, 3. It is set before the player is added to the
        // sprite.
        if (a[2] != 0 || a[3] != 0) {
            sprite_make_animate_box(S(g));
            animateplayer_set_offset(p, -a[2], -a[3]);
        }
        // Only the low byte of a[4] is passed on, so 256 arrives as 0.
        sprite_add_animate(S(g), p, static_cast<uint8_t>(a[4]));
        return 0;
    }
    case 0x3017:
        if (_wstring* name = sc_string(vm, a[1]))
            vm_sprite_set_animate_show(S(g), name, on(a[2]));
        return 0;
    case 0x3019: {
        // The list of names is optional: a null handle goes on as a null array, while an object of
        // another kind ends the call with 0.
        _object* names = nullptr;
        if (!sc_may(vm, a[1], TAG_OBJECTARR, &names))
            return 0;
        return vm_sprite_test_animate_ok(S(g), reinterpret_cast<_objectarr*>(names));
    }
    case 0x301A: {
        _wstring* name = sc_string(vm, a[1]);
        return name ? vm_sprite_has_animate(S(g), name) : 0;
    }
    case 0x3020:
        return sc_return(vm, vm_sprite_get_animate_box(S(g)));
    case 0x3058: {
        _wstring* name = sc_string(vm, a[1]);
        return name ? sc_return(vm, vm_sprite_get_animate_player(S(g), name)) : 0;
    }
    case 0x3083:
        if (_wstring* name = sc_string(vm, a[1]))
            vm_sprite_set_animate_layer(S(g), name, a[2]);
        return 0;
    case 0x3084:
        vm_sprite_regroup_animate(S(g));
        return 0;
    case 0x3089:
        return sc_return(vm, gamesprite_vm_get_animate_list(g));
    default:
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- attached players and direct player control

Answer attached_players(_uivm* vm, int number, int32_t* a, _gamesprite* g) {
    switch (number) {
    case 0x3039: {
        _animateplayer* p = player(vm, a[1]);
        return p ? vm_sprite_play_animate(S(g), p, a[2], a[3]) : 0;
    }
    case 0x3040:
        // The reference that attached hands over goes on to sc_return, so nothing is released
        // here.
        return sc_return(vm, attached(g, a[1]));
    case 0x3041:
        vm_sprite_stop_animate(S(g), a[1]);
        return 0;
    case 0x3018: {
        // The Ref gives back the found player's reference when the case ends. A key with no player
        // under it answers 1.
        Ref<_animateplayer> p(attached(g, a[1]));
        return p ? animateplayer_play_end(p.get()) : 1;
    }
    case 0x304A:
        gamesprite_remove_all_attach_animates(g);
        return 0;
    default:
        return std::nullopt;
    }
}

// Changes a player directly, without going through a sprite's tables. The player is a[1]; a[0] is
// only the sprite for the callback and may be missing, which is why the entry sends these two
// numbers here before it demands a sprite.
int player_control(_uivm* vm, int number, int32_t* a) {
    _animateplayer* p = player(vm, a[1]);
    if (!p)
        return 0;
    if (number == 0x3097) {
        animateplayer_set_animate(p, a[2], a[3], a[4], callback_sprite(vm, a[0]));
    } else {
        animateplayer_set_animate_by_tick(p, a[2], a[3], a[4], callback_sprite(vm, a[0]), any(vm, a[5]), a[6]);
        // Only 0x3098 records the calling program on the player; 0x3097 leaves the field as it
        // was.
        p->ownerProgram = sc_program(vm);
    }
    return 0;
}

// ---------------------------------------------------------------- visibility, equipment, head icon, texts

Answer looks_and_texts(_uivm* vm, int number, int32_t* a, _gamesprite* g) {
    // The table belongs to the sprite's kind. Its equip and unequip entries may be empty, so each
    // is tested before it is called.
    _spritemethods* m = sprite_methods(S(g));
    switch (number) {
    case 0x3012:
        vm_sprite_set_show(S(g), on(a[1]));
        return 0;
    case 0x3013:
        return sprite_get_show(S(g));
    case 0x3092: {
        _wstring* first = sc_string(vm, a[1]);
        _wstring* second = first ? sc_string(vm, a[2]) : nullptr;
        // The method takes the two strings in the opposite order to the script: a[2] first, then
        // a[1].
        if (second && m->equip)
            m->equip(S(g), second, first);
        return 0;
    }
    case 0x3093: {
        _wstring* name = sc_string(vm, a[1]);
        if (name && m->unequip)
            m->unequip(S(g), name);
        return 0;
    }
    case 0x3094: {
        _wstring* key = sc_string(vm, a[1]);
        return key ? vm_sprite_has_equip(S(g), key) : 0;
    }
    case 0x3095: {
        // The equipment is drawn as a sprite by the player's painter.
        _wstring* part = sc_string(vm, a[1]);
        // The sprite to hang is looked up only once the part name is good, so the single test
        // below covers both arguments.
        _gamesprite* hung = part ? sprite(vm, a[3]) : nullptr;
        if (hung)
            sprite_equip_sprite(S(g), part, a[2], S(hung));
        return 0;
    }
    case 0x309C:
        // The offsets are kept in 16 bits: a script value of 40000 is stored as -25536.
        g->headOffsetX = static_cast<int16_t>(a[1]);
        g->headOffsetY = static_cast<int16_t>(a[2]);
        return 0;
    case 0x3006:
    case 0x3007:
    case 0x300A:
    case 0x3008: {
        // The four flying text calls share this check. A null text is allowed and passed on; an
        // object of another kind ends the call before a text is added.
        _object* text = nullptr;
        if (!sc_may(vm, a[2], TAG_WSTRING, &text))
            return 0;
        auto* t = reinterpret_cast<_wstring*>(text);
        if (number == 0x3006)
            vm_sprite_add_fly_string(S(g), a[1], t, a[3], a[4], a[5], a[6], a[7], a[8]);
        else if (number == 0x3007)
            sprite_add_flying_string(S(g), static_cast<int8_t>(a[1]), t, a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                                     a[10], any(vm, a[11]), vm, nullptr, 0, 0);
        else if (number == 0x300A) {
            // 0x300A uses the same function as 0x3007 but brings an optional byte array in a[10].
            // Fixed 0 and 1 stand where 0x3007 passes a[6] and a[7], so the later arguments move
            // up: a[6] to a[8] fill the places of a[8] to a[10], and the object comes from a[9]
            // instead of a[11].
            _object* path = nullptr;
            if (!sc_may(vm, a[10], TAG_BYTEARR, &path))
                return 0;
            sprite_add_flying_string(S(g), static_cast<int8_t>(a[1]), t, a[3], a[4], a[5], 0, 1, a[6], a[7], a[8],
                                     any(vm, a[9]), vm, reinterpret_cast<_bytearr*>(path), a[11], a[12]);
        } else
            vm_sprite_add_across_fly_string(S(g), a[1], t, a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                                            a[12], a[13]);
        return 0;
    }
    case 0x3048:
        vm_sprite_set_head_string_config(S(g), a[1], a[2], a[3], a[4], a[5], a[6]);
        return 0;
    case 0x3049: {
        _wstring* text = sc_string(vm, a[1]);
        // Images and frames may both be null, but the text is required. If one argument is of the
        // wrong kind, no head text is added.
        _object *images = nullptr, *frames = nullptr;
        if (text && sc_may(vm, a[3], TAG_IMAGESET, &images) && sc_may(vm, a[4], TAG_INTARR, &frames))
            vm_sprite_add_head_string(S(g), text, a[2], reinterpret_cast<_imageset*>(images),
                                      reinterpret_cast<_intarr*>(frames));
        return 0;
    }
    case 0x3050:
        vm_sprite_clear_head_string(S(g));
        return 0;
    case 0x3051:
        vm_sprite_set_head_string_show(S(g), on(a[1]));
        return 0;
    default:
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- identity, position and flags

Answer identity_and_flags(_uivm* vm, int number, int32_t* a, _gamesprite* g) {
    switch (number) {
    case 0x3053:
        return vm_gamesprite_get_type(g);
    case 0x309B:
        // The type is cut to its low byte, so 0x102 is set as 2.
        gamesprite_set_type(g, static_cast<uint8_t>(a[1]));
        return 0;
    case 0x3021:
        return sc_return(vm, vm_gamesprite_get_name(g));
    case 0x3022:
        if (_wstring* name = sc_string(vm, a[1]))
            vm_gamesprite_set_name(g, name);
        return 0;
    case 0x3023:
        return vm_gamesprite_get_level(g);
    case 0x3024:
        vm_gamesprite_set_level(g, a[1]);
        return 0;
    case 0x3025:
        return vm_gamesprite_get_hp(g);
    case 0x3026:
        return vm_gamesprite_get_hp_max(g);
    case 0x3027:
        return vm_gamesprite_get_mp(g);
    case 0x3028:
        return vm_gamesprite_get_mp_max(g);
    case 0x3031:
        // This and the next three setters store the script's number as given and do not compare a
        // value with its maximum. Setting hpMax to 50 while hp is 80 leaves hp at 80.
        g->hp = a[1];
        return 0;
    case 0x3032:
        g->mp = a[1];
        return 0;
    case 0x3033:
        g->hpMax = a[1];
        return 0;
    case 0x3034:
        g->mpMax = a[1];
        return 0;
    case 0x3029:
        return sc_return(vm, vm_sprite_get_pos(S(g)));
    case 0x3030:
        vm_sprite_set_pos(S(g), a[1], a[2]);
        return 0;
    case 0x3035:
        // The two coordinates are answered as plain numbers straight from the record, while 0x3029
        // answers the position as an object.
        return g->base.x;
    case 0x3036:
        return g->base.y;
    case 0x3037:
        return vm_gamesprite_get_map_id(g);
    case 0x3038:
        return vm_gamesprite_get_map_instance_id(g);
    case 0x3090:
        gamesprite_set_mapid(g, a[1]);
        return 0;
    case 0x3091:
        gamesprite_set_map_instanceid(g, a[1]);
        return 0;
    case 0x3043:
        gamesprite_setCanAttack(S(g), on(a[1]));
        return 0;
    case 0x3044:
        return gamesprite_getCanAttack(g);
    case 0x3045:
        gamesprite_setCanSelect(g, on(a[1]));
        return 0;
    case 0x3046:
        return gamesprite_getCanSelect(g);
    case 0x3052:
        vm_gamesprite_set_collision(g, on(a[1]));
        return 0;
    case 0x3072:
        return vm_gamesprite_get_move(g);
    case 0x3073:
        // The low byte is passed on whole, so values other than 0 and 1 get through, unlike the
        // flags that go through on().
        gamesprite_set_move(g, static_cast<uint8_t>(a[1]));
        return 0;
    case 0x3078:
        g->fourWay = on(a[1]);
        return 0;
    case 0x3069:
        // Keeps the low byte rather than a yes or no: 2 stays 2, and 256 becomes 0.
        g->chaseMark = static_cast<uint8_t>(a[1]);
        return 0;
    case 0x3085:
        return vm_gamesprite_is_out_view(g);
    case 0x3087:
        return vm_gamesprite_is_team_state(g) ? 1 : 0;
    case 0x3088:
        vm_gamesprite_set_team_state(g, on(a[1]));
        return 0;
    default:
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- facing, speed, chases, forced way points

Answer movement(_uivm* vm, int number, int32_t* a, _gamesprite* g) {
    switch (number) {
    case 0x3056:
        return vm_sprite_get_dir(S(g));
    case 0x3057:
        vm_sprite_set_dir(S(g), a[1]);
        return 0;
    case 0x3070:
        return vm_sprite_get_animate_dir(S(g));
    case 0x3071:
        vm_sprite_set_animate_dir(S(g), a[1]);
        return 0;
    case 0x3063:
        // The short form of 0x306A, with the last argument fixed at 1.
        vm_gamesprite_adjust_animate_dir(g, a[1], on(a[2]), 1);
        return 0;
    case 0x306A:
        vm_gamesprite_adjust_animate_dir(g, a[1], on(a[2]), static_cast<uint8_t>(a[3]));
        return 0;
    case 0x3065:
        return vm_gamesprite_get_speed(g);
    case 0x3066:
        vm_gamesprite_set_speed(g, a[1]);
        return 0;
    case 0x3067:
        return vm_gamesprite_get_speed_addon(g);
    case 0x3068:
        vm_gamesprite_set_speed_addon(g, a[1]);
        return 0;
    case 0x3047:
        vm_gamesprite_set_waypoint_animate(g, a[1], a[2], a[3], a[4], a[5], a[6]);
        return 0;
    case 0x3060: {
        // The int array is required. Without it no chase is started and the answer is 0.
        auto* data = sc_need_as<_intarr>(vm, a[5], TAG_INTARR);
        return data ? vm_gamesprite_start_chase_position(g, a[1], a[2], a[3], a[4], O(data), on(a[6])) : 0;
    }
    case 0x3061: {
        _gamesprite* target = sprite(vm, a[3]);
        // The array is read only if the target is a sprite, so a null here means that one of the
        // two was refused, and no chase begins.
        auto* data = target ? sc_need_as<_intarr>(vm, a[4], TAG_INTARR) : nullptr;
        return data ? vm_gamesprite_start_chase_sprite(g, a[1], a[2], target, O(data), on(a[5])) : 0;
    }
    case 0x3062:
        vm_gamesprite_clear_chase(g);
        return 0;
    case 0x3080: {
        auto* points = sc_need_as<_intarr>(vm, a[5], TAG_INTARR);
        // The flag in a[1] is not looked at without an array, so a script must pass one even when
        // the flag is 0.
        if (points)
            vm_gamesprite_set_force_way_point(g, on(a[1]), a[2], a[3], a[4], points);
        return 0;
    }
    case 0x3081:
        vm_gamesprite_clear_force_way_point(g);
        return 0;
    default:
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- following, commands and game data

Answer following_and_data(_uivm* vm, int number, int32_t* a, _gamesprite* g) {
    switch (number) {
    case 0x3074:
        vm_gamesprite_set_following(g, on(a[1]));
        return 0;
    case 0x3075:
        return vm_gamesprite_get_following(g);
    case 0x3076:
        return sc_return(vm, vm_gamesprite_get_follow_owner(g));
    case 0x3059:
        // The object is optional and of whatever kind. A handle that cannot be followed goes on as
        // null and does not stop the command.
        vm_gamesprite_send_command(g, a[1], any(vm, a[2]));
        return 0;
    case 0x309D: {
        _wstring* key = sc_string(vm, a[1]);
        _object* value = key ? gamesprite_read_game_data(g, O(key)) : nullptr;
        // The value is made readable before it is handed to the script, so a segment that was
        // still being written can be read from its first field.
        readable(value);
        return sc_return(vm, value);
    }
    case 0x309E: {
        _wstring* key = sc_string(vm, a[1]);
        _object* value = key ? any(vm, a[2]) : nullptr;
        // A null value is refused and leaves the stored data alone, so this call cannot clear a
        // key; 0x309F removes one.
        if (!value)
            return 0;
        // Done before the save, so that a segment goes into the game data already set for reading.
        // The script's own handle leads to the same segment and sees the change too.
        readable(value);
        gamesprite_save_game_data(g, O(key), value);
        return 0;
    }
    case 0x309F:
        if (_wstring* key = sc_string(vm, a[1]))
            gamesprite_remove_game_data(g, O(key));
        return 0;
    default:
        return std::nullopt;
    }
}

}  // namespace

// ---------------------------------------------------------------- the entry

int syscall_sprite(_uivm* vm, int number, int32_t* a) {
    // Only the low 16 bits name the call. They are cut out once here, because the families compare
    // the number as they get it.
    number &= 0xFFFF;
    if (number == 0x3055) {
        // The one call that takes the null handle.
        _object* o = sc_if_family(vm, a[0], SyscallTagFamily::Sprite);
        // A null handle or an object that is not a sprite answers -1, whereas the other calls
        // answer 0 for a refused sprite.
        return o ? vm_gamesprite_get_instanceid(reinterpret_cast<_gamesprite*>(o)) : -1;
    }
    // These two must be caught before the common sprite check below, which would refuse them when
    // a[0] holds no sprite.
    if (number == 0x3097 || number == 0x3098)
        return player_control(vm, number, a);
    if (number == 0x3099) {
        // Here a[0] is the graphic and the sprite comes second, in a[1], so this call cannot use
        // the common check either. Each step runs only if the one before it succeeded, and a
        // sprite kind without a head icon method draws nothing.
        auto* g = reinterpret_cast<_graphic*>(sc_need_family(vm, a[0], SyscallTagFamily::Graphic));
        _gamesprite* s = g ? sprite(vm, a[1]) : nullptr;
        _spritemethods* m = s ? sprite_methods(S(s)) : nullptr;
        if (m && m->drawHeadIcon)
            m->drawHeadIcon(S(s), g, a[2], a[3], on(a[4]));
        return 0;
    }
    // All the families rely on this check: they use g without testing it again.
    _gamesprite* g = sprite(vm, a[0]);
    if (!g)
        return 0;
    // The families are asked in turn and the first one with an answer ends the search. Their
    // numbers do not overlap, so the order does not change a result; a number added to two of them
    // would be served by the earlier one.
    for (auto family : {registry_and_players, attached_players, looks_and_texts, identity_and_flags, movement,
                        following_and_data})
        if (Answer r = family(vm, number, a, g))
            return *r;
    // 0x3064 and 0x3079 only require the sprite.
    return 0;
}
