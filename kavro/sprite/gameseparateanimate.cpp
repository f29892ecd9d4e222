// The separate-animation table and the owners' going away.
#include "kavro/sprite/gameseparateanimate.h"

#include <vector>

#include "config/gameconfig.h"
#include "kavro/sprite/animateplayer.h"
#include "lib/hashtable.h"
#include "lib/vector.h"

namespace {

// Runs the players that animate on their own, outside any sprite, from a table in GAME_CONFIG
// keyed by each player's key. A play call sets a player up and then inserts it; the cycle and draw
// calls walk the table through for_each_player. The two forget calls cut the raw pointers that
// players in the table or the tick slots keep to a program or a sprite, so they belong before that
// program or sprite is released.
void destroy_table(_object* o) { gameseparateanimate_free(reinterpret_cast<_gameseparateanimate*>(o)); }

_object* obj(void* p) { return static_cast<_object*>(p); }

_hashtable* current_table() {
    return GAME_CONFIG && GAME_CONFIG->separateAnimates ? GAME_CONFIG->separateAnimates->table : nullptr;
}

// The players of the table in key enumeration order, held: a callback run
// by one of them may change the table.
template <typename F>
void for_each_player(F f) {
    _hashtable* table = current_table();
    if (!table)
        return;
    _vector* keys = hashtable_enumKeys(table);
    if (!keys)
        return;
    // A count of our own: if a callback makes the configuration let go of the table, the remaining
    // searches still run on a live one.
    object_addref(obj(table));
    for (int i = 0; i < vector_size(keys); ++i) {
        // Each key is searched afresh, so a player removed by an earlier callback is skipped, and
        // one added under a new key waits for the next walk. The search returns a counted
        // reference, released below.
        _object* player = hashtable_search(table, vector_get_noref(keys, i));
        if (player)
            f(reinterpret_cast<_animateplayer*>(player));
        object_free(player);
    }
    object_free(obj(table));
    object_free(obj(keys));
}

// Tick player slots may hold any object; only the player kinds carry owners.
_animateplayer* player_in(_objectarr* slots, int i) {
    // The tag is tested before the cast because ownerProgram and callbackData exist only in a
    // record with the player layout.
    _object* o = slots->data[i];
    if (object_has_tag(o, TAG_ANIMATEPLAYER) || object_has_tag(o, TAG_RUKPARTICLEEFFECTPLAYER) ||
        object_has_tag(o, TAG_PARTICLEEFFECTPLAYER))
        return reinterpret_cast<_animateplayer*>(o);
    return nullptr;
}

int insert(_animateplayer* player) {
    const int key = animateplayer_get_key(player);
    gameseparateanimate_add_animate(key, player);
    return key;
}

}  // namespace

_gameseparateanimate* gameseparateanimate_create() {
    // Registering before object_create means no table record can exist without its destructor.
    gameseparateanimate_register_kind();
    auto* t = reinterpret_cast<_gameseparateanimate*>(
        object_create(TAG_GAMESEPARATEANIMATE, sizeof(_gameseparateanimate)));
    if (!t)
        return nullptr;
    t->table = hashtable_create(10);
    return t;
}

void gameseparateanimate_free(_gameseparateanimate* t) {
    if (!t)
        return;
    object_free(obj(t->table));
    Memory_Free(t);
}

void gameseparateanimate_add_animate(int key, _animateplayer* player) {
    _hashtable* table = current_table();
    if (!table || !player)
        return;
    _integer* boxed = integer_create(key);
    if (!boxed)
        return;
    // The table takes its own references, so the boxed key is released here and the caller keeps
    // its own count on the player.
    hashtable_insert(table, obj(boxed), obj(player));
    object_free(obj(boxed));
}

void gameseparateanimate_cycle() {
    for_each_player([](_animateplayer* p) { animateplayer_cycle(p); });
}

void gameseparateanimate_draw_animate(_graphic* g) {
    for_each_player([g](_animateplayer* p) { animateplayer_draw_separate(p, g); });
}

int vm_play_separate_animate(_animateplayer* player, int x, int y, int playType, int filterTick,
                             uint8_t lastCheck) {
    if (!player)
        return 0;
    // Set up before the insertion, so that the first walk to meet the player finds it complete.
    animateplayer_set_shown(player, 1);
    animateplayer_set_offset(player, x, y);
    animateplayer_set_play_type(player, playType);
    animateplayer_set_filter_tick(player, filterTick);
    animateplayer_set_last_check(player, lastCheck);
    return insert(player);
}

int vm_play_separate_animate2(_animateplayer* player, int x, int y, int index, int playType, int callbackId,
                              void* callbackData, _object* callbackObject) {
    if (!player)
        return 0;
    animateplayer_set_shown(player, 1);
    animateplayer_set_offset(player, x, y);
    animateplayer_set_animate_ex(player, index, playType, callbackId, callbackData, callbackObject);
    return insert(player);
}

void animateplayer_forget_program(_GTL* program) {
    if (!program || !GAME_CONFIG)
        return;
    // Owners are cleared after both holders were searched: a player may sit
    // in both. Another holder (the script heap) may still advance it.
    std::vector<_animateplayer*> owned;
    if (_objectarr* slots = GAME_CONFIG->tickPlayers) {
        for (int i = 0; i < slots->length; ++i) {
            _animateplayer* p = player_in(slots, i);
            if (p && p->ownerProgram == program) {
                owned.push_back(p);
                // Counted before the slot is emptied, because the slot may hold the last reference
                // and ownerProgram is still written at the end.
                object_addref(obj(p));
                objectarr_set(slots, i, nullptr);
            }
        }
    }
    if (_hashtable* table = current_table()) {
        _vector* keys = hashtable_enumKeys(table);
        for (int i = 0; keys && i < vector_size(keys); ++i) {
            _object* key = vector_get_noref(keys, i);
            auto* p = reinterpret_cast<_animateplayer*>(hashtable_search(table, key));
            if (p && p->ownerProgram == program) {
                owned.push_back(p);
                object_addref(obj(p));
                // Removing while looping is possible because the loop runs over the enumerated key
                // list, not over the table itself.
                hashtable_remove(table, key);
            }
            // Balances the counted result of the search; the count taken for the owned list stays
            // until the last loop.
            object_free(obj(p));
        }
        object_free(obj(keys));
    }
    for (_animateplayer* p : owned) {
        p->ownerProgram = nullptr;
        object_free(obj(p));
    }
}

void animateplayer_forget_sprite(void* sprite) {
    if (!sprite || !GAME_CONFIG)
        return;
    // Unlike a closing program, a departing sprite leaves the players where they are: they go on
    // animating and only lose their callback target.
    for_each_player([sprite](_animateplayer* p) {
        if (p->callbackData == sprite)
            p->callbackData = nullptr;
    });
    if (_objectarr* slots = GAME_CONFIG->tickPlayers) {
        for (int i = 0; i < slots->length; ++i) {
            _animateplayer* p = player_in(slots, i);
            if (p && p->callbackData == sprite)
                p->callbackData = nullptr;
        }
    }
}

void gameseparateanimate_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_GAMESEPARATEANIMATE, destroy_table);
        return true;
    }();
    (void)done;
}
