// The shared animation player record: creation defaults and the release of
// its counted fields.
#include "image/animateplayer.h"

#include "config/gameconfig.h"
#include "lib/keymaker.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"

// Numbers, fills and empties the player record for the kinds that begin with it.
// animateplayer_init_fields takes a reference to the name and draws a key, and
// animateplayer_destroy gives the counted references back without freeing the record.
int animateplayer_next_key() {
    if (!GAME_CONFIG || !GAME_CONFIG->handleKeyMaker)
        return 0;
    return keymaker_nextKey(GAME_CONFIG->handleKeyMaker);
}

void animateplayer_init_fields(_animateplayer* player, _wstring* name) {
    player->name = reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(name)));
    player->key = animateplayer_next_key();
    player->anchor = kAnimatePlayerAnchor;
    player->order = kAnimatePlayerOrder;
}

void animateplayer_destroy(_animateplayer* player) {
    if (!player)
        return;
    release_field(player->animateSet);
    release_field(player->name);
    release_field(player->callbackObject);
    // An equipment record whose count is no longer above 0 is not released again; its pointer is
    // just cleared.
    if (player->equipments && player->equipments->count > 0)
        release_field(player->equipments);
    player->equipments = nullptr;
    release_field(player->relateSource);
    release_field(player->attachedEffects);
}
