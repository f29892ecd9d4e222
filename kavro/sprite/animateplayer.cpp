// The animation player's operations over the shared player record.
#include "kavro/sprite/animateplayer.h"

#include <cstring>

#include "image/RukAnimateSet.h"
#include "image/RukParticleEffect.h"
#include "kavro/resource/animatecache.h"
#include "kavro/sprite/equipments.h"
#include "kavro/sprite/spriteservices.h"
#include "vm/uivm.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "particles/ParticleEffectPlayer.h"

namespace {

// Adapter that gives animateplayer_free the signature the object system's destructor table takes.
// It runs when the object layer disposes of a record, so it ignores the reference count.
void destroy_player(_object* o) { animateplayer_free(reinterpret_cast<_animateplayer*>(o)); }

_object* obj(void* p) { return static_cast<_object*>(p); }

// Casts through the object header and gives the typed pointer back, so a reference can be taken in
// the same expression that stores it.
template <typename T>
T* addref(T* p) {
    return reinterpret_cast<T*>(object_addref(reinterpret_cast<_object*>(p)));
}

// The new value gains its reference before the old one is released. Storing the object the field
// already holds therefore cannot free it in between, which animateplayer_set_animate_by_index
// relies on when it passes the player's own callback object.
template <typename T>
void replace(T*& field, T* value) {
    T* old = field;
    field = addref(value);
    release_field(old);
}

// The tag in the record head tells the three kinds apart. Test it before using the casts below,
// which check nothing themselves.
bool is_effect(_animateplayer* p) { return p->head.tag == TAG_RUKPARTICLEEFFECTPLAYER; }
bool is_handle(_animateplayer* p) { return p->head.tag == TAG_PARTICLEEFFECTPLAYER; }
_RukParticleEffectPlayer* as_effect(_animateplayer* p) { return reinterpret_cast<_RukParticleEffectPlayer*>(p); }
_ParticleEffectPlayer* as_handle(_animateplayer* p) { return reinterpret_cast<_ParticleEffectPlayer*>(p); }
_equipments* record_of(_animateplayer* p) { return reinterpret_cast<_equipments*>(p->equipments); }

// Length in ticks: an effect player reports its total frames, others ask the set for the current
// animate. With no set it is 0, so advance counts such a player as ended on its first step.
int length_of(_animateplayer* p) {
    if (is_effect(p))
        return RukParticleEffectPlayer_getTotalFrame(as_effect(p));
    return p->animateSet ? RukAnimateSet_getAnimateLength(p->animateSet, p->animateIndex) : 0;
}

// The animate and tick a player shows: a relate copy shows its source's.
void shown_position(_animateplayer* p, int* index, int* tick) {
    _animateplayer* source = p->relateSource ? p->relateSource : p;
    *index = source->animateIndex;
    *tick = source->tick;
}

// Box is {x, y, w, h}. Mirroring reflects it about x = 0: x 10 with w 30 covers 10 to 40 and
// becomes x -40, covering -40 to -10. The offset is added afterwards, so it is never reflected.
void mirror_and_offset(_animateplayer* p, _intarr* box) {
    if (p->mirror)
        box->data[0] = -(box->data[0] + box->data[2]);
    box->data[0] += p->offsetX;
    box->data[1] += p->offsetY;
}

}  // namespace

// ---------------------------------------------------------------- creation and lifetime

_animateplayer* animateplayer_create(_wstring* name) {
    // The destructor is registered before the first record exists, so no player can be released
    // without one.
    animateplayer_register_kind();
    auto* p = reinterpret_cast<_animateplayer*>(object_create(TAG_ANIMATEPLAYER, sizeof(_animateplayer)));
    if (!p)
        return nullptr;
    animateplayer_init_fields(p, name);
    return p;
}

void animateplayer_init(_animateplayer* p, _RukAnimateSet* set) {
    if (p)
        replace(p->animateSet, set);
}

// The copy takes the name, animate, tick, set and equipment. The equipment record is shared, not
// cloned, so equipping one player later also changes the other. Mirror, offset, play type,
// callback and attached effects keep their creation values.
_animateplayer* animateplayer_get_copy(_animateplayer* p) {
    if (!p)
        return nullptr;
    _animateplayer* copy = animateplayer_create(p->name);
    if (!copy)
        return nullptr;
    copy->animateIndex = p->animateIndex;
    copy->tick = p->tick;
    copy->animateSet = addref(p->animateSet);
    copy->equipments = addref(p->equipments);
    return copy;
}

// The copy holds a reference to its source, which keeps the source alive as long as the copy
// points at it. animateplayer_cycle skips such a copy, and drawing reads the source's animate and
// tick instead.
_animateplayer* animateplayer_get_relate_copy(_animateplayer* p) {
    _animateplayer* copy = animateplayer_get_copy(p);
    if (copy)
        copy->relateSource = addref(p);
    return copy;
}

void animateplayer_free(_animateplayer* p) {
    if (!p)
        return;
    animateplayer_destroy(p);
    Memory_Free(p);
}

// ---------------------------------------------------------------- accessors

void animateplayer_set_mirror(_animateplayer* p, uint8_t mirror) { p->mirror = mirror; }
// These plain accessors have no null test, unlike the calls further down, so the caller must have
// a player in hand.
uint8_t animateplayer_is_mirror(_animateplayer* p) { return p->mirror; }
void animateplayer_set_anchor(_animateplayer* p, int anchor) { p->anchor = anchor; }
int animateplayer_get_anchor(_animateplayer* p) { return p->anchor; }
void animateplayer_set_order(_animateplayer* p, int order) { p->order = order; }
int animateplayer_get_order(_animateplayer* p) { return p->order; }
void animateplayer_set_layer(_animateplayer* p, int layer) { p->layer = layer; }
int animateplayer_get_layer(_animateplayer* p) { return p->layer; }
void animateplayer_set_offset(_animateplayer* p, int x, int y) {
    p->offsetX = x;
    p->offsetY = y;
}
void animateplayer_set_play_type(_animateplayer* p, int playType) { p->playType = playType; }
int animateplayer_get_play_type(_animateplayer* p) { return p->playType; }
// Moves the tick that animateplayer_play_end reports for a plain player; it does not change when
// advance ends the animate.
void animateplayer_set_filter_tick(_animateplayer* p, int filterTick) { p->filterTick = filterTick; }
// Selects the test advance uses for the early callback: at or past the point when set, exactly at
// the point when clear.
void animateplayer_set_last_check(_animateplayer* p, uint8_t lastCheck) { p->lastCheck = lastCheck; }
int animateplayer_get_key(_animateplayer* p) { return p->key; }
int animateplayer_get_animate_index(_animateplayer* p) { return p->animateIndex; }
uint8_t animateplayer_is_shown(_animateplayer* p) { return p->shown; }

int animateplayer_get_animate_count(_animateplayer* p) {
    return p && p->animateSet ? RukAnimateSet_getAnimateCount(p->animateSet) : 0;
}

int animateplayer_get_animate_length(_animateplayer* p) { return p ? length_of(p) : 0; }

_RukAnimateSet* animateplayer_get_animate(_animateplayer* p) { return p ? addref(p->animateSet) : nullptr; }
_wstring* animateplayer_get_animate_name(_animateplayer* p) { return p ? addref(p->name) : nullptr; }

void animateplayer_set_shown(_animateplayer* p, uint8_t shown) {
    if (!p)
        return;
    p->shown = shown;
    if (shown)
        p->startStamp = sprite_frame_counter();
}

// Equality is by name alone: two players on different animates or ticks are equal if their names
// are. Effect players and handles carry other tags, so they fail as the second argument.
uint8_t animateplayer_equals(_animateplayer* p, _object* other) {
    if (!p || !object_has_tag(other, TAG_ANIMATEPLAYER))
        return 0;
    return object_equals(obj(p->name), obj(reinterpret_cast<_animateplayer*>(other)->name)) ? 1 : 0;
}

// ---------------------------------------------------------------- switching

void animateplayer_set_animate_by_tick(_animateplayer* p, int index, int playType, int callbackId,
                                       void* callbackData, _object* callbackObject, int callbackTick) {
    if (!p)
        return;
    // Asking for the current animate with a negative callback id leaves the tick alone, so a walk
    // at tick 7 runs on rather than jumping to its start. A callback id of 0 or more restarts it
    // even for the same index.
    if (!(callbackId < 0 && index == p->animateIndex)) {
        if (is_effect(p)) {
            const int count = RukParticleEffectPlayer_getAnimateCount(as_effect(p));
            // An effect starts at -1 so that its first advance lands on tick 0. Out-of-range
            // indexes wrap as described for plain players below.
            p->animateIndex = index < 0 ? count - 1 : index >= count ? 0 : index;
            p->tick = -1;
        } else if (is_handle(p)) {
            // A handle takes the index as given, with no range check or tick reset.
            p->animateIndex = index;
        } else {
            const int count = animateplayer_get_animate_count(p);
            // Below range goes to the last animate and above range to the first: with 5 animates,
            // -1 gives 4, while 5 or 9 gives 0.
            p->animateIndex = index < 0 ? count - 1 : index >= count ? 0 : index;
            p->tick = 0;
        }
    }
    // From here on everything is set even when the animate was kept. Clearing ended lets the end
    // callback fire again, and the stamp keeps animateplayer_cycle from advancing the player in
    // this same frame.
    p->ended = 0;
    p->startStamp = sprite_frame_counter();
    p->callbackTick = callbackTick;
    p->callbackId = callbackId;
    p->playType = playType;
    // A bare pointer, kept without a reference, so it must stay valid while it is stored; the
    // callback object is held.
    p->callbackData = callbackData;
    replace(p->callbackObject, callbackObject);
}

// A callback tick of 0 turns the early callback off, leaving only the one at the end.
void animateplayer_set_animate_ex(_animateplayer* p, int index, int playType, int callbackId, void* callbackData,
                                  _object* callbackObject) {
    animateplayer_set_animate_by_tick(p, index, playType, callbackId, callbackData, callbackObject, 0);
}

// Passing no object also drops the callback object of an earlier switch.
void animateplayer_set_animate(_animateplayer* p, int index, int playType, int callbackId, void* callbackData) {
    animateplayer_set_animate_ex(p, index, playType, callbackId, callbackData, nullptr);
}

// Keeps the play type and callback but clears the callback tick. With a stored callback id of 0 or
// more, choosing the current index restarts it.
void animateplayer_set_animate_by_index(_animateplayer* p, int index) {
    if (p)
        animateplayer_set_animate_ex(p, index, p->playType, p->callbackId, p->callbackData, p->callbackObject);
}

// ---------------------------------------------------------------- ticking and tests

void animateplayer_call_back(_animateplayer* p, int id, void* data, _object* object) {
    // A player owned by a program reports to that program's VM and nowhere else; each exit in this
    // branch returns before the sprite callback. Ids of 0 or less are dropped here, while the
    // sprite route below passes them on.
    if (p->ownerProgram) {
        if (id <= 0)
            return;
        // The VM comes with a reference that is given back below, on the path where the arguments
        // could not be created too.
        _uivm* vm = SPRITE_SERVICES.programVm ? SPRITE_SERVICES.programVm(p->ownerProgram) : nullptr;
        if (!vm)
            return;
        _intarr* args = intarr_create(2);
        if (args) {
            args->data[0] = p->key;
            // The script receives two integers, the player's key and a temporary handle for the
            // object, since the argument array cannot carry an object pointer.
            args->data[1] = uivm_makeTempObject(vm, object);
            uivm_callback_by_id(vm, id, args);
            object_free(obj(args));
        }
        object_free(obj(vm));
        return;
    }
    if (SPRITE_SERVICES.spriteCallback && data)
        SPRITE_SERVICES.spriteCallback(data, id, p->key, object);
}

namespace {

// The callback may switch the animate and so replace the callback object:
// the object is held for the call.
void deliver(_animateplayer* p) {
    _object* object = object_addref(p->callbackObject);
    animateplayer_call_back(p, p->callbackId, p->callbackData, object);
    object_free(object);
}

}  // namespace

namespace {

// One step of the player's clock. It first tests the early callback, then the end of the animate,
// and delivers last, because a callback may switch the animate and rewrite the fields used here.
void advance(_animateplayer* p) {
    ++p->tick;
    const int length = length_of(p);
    if (p->callbackTick > 0) {
        const int remaining = length - p->tick;
        // With length 10 and callback tick 3, the exact test fires at tick 7, where 3 ticks
        // remain. Delivery returns at once, so the length worked out above is not applied to an
        // animate the callback may have chosen.
        if (p->lastCheck ? remaining <= p->callbackTick : remaining == p->callbackTick) {
            deliver(p);
            return;
        }
    }
    if (p->tick < length)
        return;
    // Type 0 starts over. Types 1 and 2 step back to the last tick, so with length 10 they stay at
    // 9, reaching 10 and returning on each later step.
    if (p->playType == 0) {
        if (is_effect(p)) {
            RukParticleEffectPlayer_reinit(as_effect(p));
            ++p->tick;
        } else {
            p->tick = 0;
        }
    } else if (p->playType == 1 || p->playType == 2) {
        --p->tick;
    }
    // The old flag is read before it is set, so the end callback fires once per switch, even for a
    // looping animate. Setting it before delivery matters: a switch inside the callback clears it,
    // and a later write would undo that.
    const bool hadEnded = p->ended != 0;
    p->ended = 1;
    if (p->callbackId > 0 && !hadEnded)
        deliver(p);
}

}  // namespace

void animateplayer_cycle(_animateplayer* p) {
    if (!p || is_handle(p))
        return;
    // No advance in the frame that showed or switched the player, none for a relate copy, whose
    // source keeps the time, and none while hidden.
    if (p->startStamp == sprite_frame_counter() || p->relateSource || !p->shown)
        return;
    // The callback may drop the holder's reference.
    object_addref(obj(p));
    advance(p);
    // The tag is read after the callback may have run, which the reference taken above makes
    // possible.
    if (is_effect(p))
        RukParticleEffectPlayer_cycle(as_effect(p));
    object_free(obj(p));
}

uint8_t animateplayer_play_end(_animateplayer* p) {
    if (!p)
        return 0;
    if (is_effect(p))
        return RukParticleEffectPlayer_play_end(as_effect(p));
    if (is_handle(p))
        return ParticleEffectPlayer_play_end(as_handle(p));
    // With length 10 and filter tick 2 this holds at tick 7 only. With filter tick 0 it holds at
    // tick 9, where play types 1 and 2 come to rest.
    return p->tick == length_of(p) - 1 - p->filterTick ? 1 : 0;
}

// True only while an end callback is still due from a shown player that does not loop; a looping
// animate never counts as playing.
uint8_t animateplayer_playing(_animateplayer* p) {
    return p && p->playType != 0 && p->callbackId > 0 && !p->ended && p->shown ? 1 : 0;
}

// ---------------------------------------------------------------- boxes

_intarr* animateplayer_get_animate_box(_animateplayer* p, int index) {
    // The caller owns the array and gets one even when there is no player or set; null means it
    // could not be created.
    _intarr* box = intarr_create(4);
    if (!box || !p || !p->animateSet)
        return box;
    const int count = RukAnimateSet_getAnimateCount(p->animateSet);
    // An index outside the set, such as -1, means the player's current animate.
    RukAnimateSet_getAnimateBox(p->animateSet, box, index >= 0 && index < count ? index : p->animateIndex);
    mirror_and_offset(p, box);
    return box;
}

void animateplayer_get_draw_area(_animateplayer* p, _intarr* box) {
    if (!box || box->length < 4)
        return;
    // Zeroed first, so a missing player or set yields an empty area rather than the caller's old
    // numbers.
    std::memset(box->data, 0, 4 * sizeof(int32_t));
    if (!p || !p->animateSet)
        return;
    RukAnimateSet_getAnimateSize(p->animateSet, p->animateIndex, box);
    mirror_and_offset(p, box);
}

// ---------------------------------------------------------------- drawing

namespace {

// An effect with its place worked out, kept until its turn to draw. The pointer carries no
// reference, so it is good only within one draw.
struct PlacedEffect {
    _ParticleEffectPlayer* effect;
    int x, y, angle;
};

// Position and rotation are set right before each draw. The hook angle is turned back by 90
// degrees, so a hook at 90 draws unrotated.
void draw_effect(const PlacedEffect& e, _graphic* g, int dx, int dy) {
    ParticleEffectPlayer_set_position(e.effect, e.x, e.y);
    ParticleEffectPlayer_set_rotation(e.effect, e.angle - 90);
    ParticleEffectPlayer_draw(e.effect, g, dx, dy);
}

}  // namespace

void animateplayer_draw(_animateplayer* p, _graphic* g, int x, int y, int dx, int dy) {
    if (!p || !p->shown)
        return;
    if (is_effect(p)) {
        RukParticleEffectPlayer_draw(as_effect(p), g, x + p->offsetX + dx, y + p->offsetY + dy);
        return;
    }
    if (is_handle(p)) {
        // A handle keeps dx and dy apart from its position and passes them to its draw, whereas
        // the effect player above takes one summed point.
        ParticleEffectPlayer_set_position(as_handle(p), x + p->offsetX, y + p->offsetY);
        ParticleEffectPlayer_draw(as_handle(p), g, dx, dy);
        return;
    }
    if (!p->animateSet)
        return;
    _RukAnimateSet* set = p->animateSet;
    // The set is shared between players, so the mirror flag and hook painter left by the last one
    // must be replaced before each draw.
    RukAnimateSet_setMirror(set, p->mirror);
    // Mostly the painter is this player's already: no count to churn.
    if (set->hookPainter != p->equipments)
        RukAnimateSet_setHookPainter(set, p->equipments);
    int index, tick;
    shown_position(p, &index, &tick);

    // Fixed room, no allocation: effects past it are skipped this frame.
    PlacedEffect behind[kAnimatePlayerEffectRoom];
    PlacedEffect front[kAnimatePlayerEffectRoom];
    int behindCount = 0, frontCount = 0;
    if (p->attachedEffects) {
        // Held: a removal below may drop the last pair, and with it the vector.
        _vector* pairs = p->attachedEffects;
        object_addref(obj(pairs));
        // The vector holds pairs, hook name then effect, so i moves by 2. After a removal i stays,
        // because the next pair has slid into its place.
        for (int i = 0; i + 1 < vector_size(pairs);) {
            _wstring* hook = reinterpret_cast<_wstring*>(vector_get_noref(pairs, i));
            auto* effect = reinterpret_cast<_ParticleEffectPlayer*>(vector_get_noref(pairs, i + 1));
            if (!effect || ParticleEffectPlayer_play_end(effect)) {
                vector_remove_range(pairs, i, 2);
                continue;
            }
            // Stepping on before the tests below lets each continue skip a pair without looping on
            // it forever.
            i += 2;
            // Skips rather than stops, so finished effects beyond the room are still removed.
            if (behindCount + frontCount >= kAnimatePlayerEffectRoom)
                continue;
            int hx = 0, hy = 0, angle = 0;
            // A frame without this hook hides the effect for now; the pair stays attached.
            if (!RukAnimateSet_findParticleHookPoint(set, index, tick, hook, &hx, &hy, &angle))
                continue;
            // The hook angle also carries the depth: 1030 means in front of the body at 30
            // degrees, plain 30 means behind it.
            const bool inFront = angle >= 1000;
            if (inFront)
                angle -= 1000;
            if (p->mirror) {
                ParticleEffectPlayer_set_flip_h(effect, 1);
                hx = -hx;
                // Reflects the angle left to right and keeps it within a full turn: 30 becomes
                // 150, and 200 becomes 340.
                angle = angle > 180 ? 540 - angle : 180 - angle;
            } else {
                ParticleEffectPlayer_set_flip_h(effect, 0);
            }
            PlacedEffect placed{effect, x + p->offsetX + hx, y + p->offsetY + hy, angle};
            if (inFront)
                front[frontCount++] = placed;
            else
                behind[behindCount++] = placed;
        }
        // Read before the loop's reference is given back, as the vector may not outlive that.
        const bool empty = vector_size(pairs) == 0;
        object_free(obj(pairs));
        // Drops the player's own reference once no pair is left; the next attach makes a new
        // vector. The field is cleared before the release so it never points at a freed vector.
        if (empty && p->attachedEffects == pairs) {
            p->attachedEffects = nullptr;
            object_free(obj(pairs));
        }
    }
    // Painting order gives the depth: effects behind, then the body with its equipment, then
    // effects in front.
    for (int i = 0; i < behindCount; ++i)
        draw_effect(behind[i], g, dx, dy);
    RukAnimateSet_drawAnimateFrame(set, g, index, tick, static_cast<float>(x + p->offsetX + dx),
                                   static_cast<float>(y + p->offsetY + dy));
    for (int i = 0; i < frontCount; ++i)
        draw_effect(front[i], g, dx, dy);
}

// With no position passed in, the player's offset alone places it.
void animateplayer_draw_separate(_animateplayer* p, _graphic* g) { animateplayer_draw(p, g, 0, 0, 0, 0); }

// Draws a frame by its number in the set, regardless of animate and tick. The player's offset and
// attached effects are not applied, but mirror and equipment are.
void animateplayer_draw_single_frame(_animateplayer* p, _graphic* g, int frame, int x, int y) {
    if (!p || !p->shown || !p->animateSet || is_effect(p) || is_handle(p))
        return;
    RukAnimateSet_setMirror(p->animateSet, p->mirror);
    RukAnimateSet_setHookPainter(p->animateSet, p->equipments);
    RukAnimateSet_drawFrame(p->animateSet, g, frame, static_cast<float>(x), static_cast<float>(y), 0, 100, 100, -1);
}

// ---------------------------------------------------------------- equipment

namespace {

// The equipment record is made on first use and needs the set, so a player without one cannot be
// equipped and the callers return null.
_equipments* ensure_record(_animateplayer* p) {
    if (!p->equipments && p->animateSet) {
        _equipments* record = equipments_create(p->animateSet);
        p->equipments = obj(record);
    }
    return record_of(p);
}

}  // namespace

_equipmentset* animateplayer_equip(_animateplayer* p, _wstring* key, _equipmentset* set) {
    if (!p || is_effect(p) || is_handle(p))
        return nullptr;
    _equipments* record = ensure_record(p);
    return record ? equipments_equip(record, key, set) : nullptr;
}

_equipmentset* animateplayer_equip_sprite(_animateplayer* p, _wstring* key, int hookId, _object* sprite) {
    if (!p || is_effect(p) || is_handle(p))
        return nullptr;
    _equipments* record = ensure_record(p);
    return record ? equipments_equip_sprite(record, key, hookId, sprite) : nullptr;
}

// Removing and asking never create a record: with none, nothing is worn.
_equipmentset* animateplayer_unequip(_animateplayer* p, _wstring* key) {
    return p && p->equipments ? equipments_unequip(record_of(p), key) : nullptr;
}

uint8_t animateplayer_is_equiped(_animateplayer* p, _wstring* key) {
    return p && p->equipments ? equipments_is_equiped(record_of(p), key) : 0;
}

_wstring* animateplayer_getPartName(_animateplayer* p, _wstring* setName) {
    return p && p->equipments ? equipments_getKeyName(record_of(p), setName) : nullptr;
}

void animateplayer_release(_animateplayer* p, _object* owner) {
    if (!p || is_effect(p) || is_handle(p))
        return;
    // Equipment is given back before the body, both under the same owner. The player's own fields
    // stay set, so this does not replace freeing it.
    if (p->equipments)
        equipments_release(record_of(p), owner);
    if (p->animateSet)
        animatecache_release_animate(owner, p->animateSet->bodyName, 0);
}

// ---------------------------------------------------------------- attached effects

void animateplayer_attach_particle_effect(_animateplayer* p, _wstring* hookName, _animateplayer* effect) {
    // Only a particle effect handle may be attached, since drawing casts the stored object to one
    // without testing.
    if (!p || !hookName || !object_has_tag(obj(effect), TAG_PARTICLEEFFECTPLAYER))
        return;
    if (!p->attachedEffects)
        p->attachedEffects = vector_create();
    if (!p->attachedEffects)
        return;
    // Name first, effect second: drawing reads them as neighbours, so nothing may come between
    // these two calls. Attaching to a hook already in use adds another pair and replaces nothing.
    vector_add(p->attachedEffects, obj(hookName));
    vector_add(p->attachedEffects, obj(effect));
}

void animateplayer_register_kind() {
    // The static's initialiser runs on the first call only, so repeated calls from
    // animateplayer_create register nothing again.
    static const bool done = [] {
        object_set_destructor(TAG_ANIMATEPLAYER, destroy_player);
        return true;
    }();
    (void)done;
}
