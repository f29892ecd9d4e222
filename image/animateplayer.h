// The animation player record: the leading fields every player kind shares
// (animation players, 2D effect players and particle effect handles), so
// that one set of player operations can show, place, test and draw all of
// them. The player operations themselves live with the sprites; the 2D
// effects and the particle handles need only the record, its creation
// defaults and the release of its counted fields.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _vector;
struct _RukAnimateSet;
struct _GTL;

struct _animateplayer {
    _object head;                 // TAG_ANIMATEPLAYER, or the tag of the kind that begins with it
    _RukAnimateSet* animateSet;   // counted, or null
    int32_t animateIndex;
    int32_t startStamp;           // frame counter at the last show or switch
    int32_t tick;
    uint8_t shown;
    uint8_t ended;
    _wstring* name;               // counted
    int32_t callbackId;
    void* callbackData;           // not counted
    _object* callbackObject;      // counted, or null
    int32_t key;
    int32_t playType;
    _animateplayer* relateSource; // counted, or null
    int32_t anchor;
    int32_t order;
    int32_t layer;
    uint8_t mirror;
    _GTL* ownerProgram;           // not counted
    int32_t callbackTick;
    uint8_t lastCheck;
    int32_t filterTick;
    int32_t offsetX;
    int32_t offsetY;
    _object* equipments;          // counted, or null
    _vector* attachedEffects;     // counted, or null: pairs (hook name, particle handle)
};

// Defaults of a new player: anchor 192 (the sprite's feet), order 1.
constexpr int32_t kAnimatePlayerAnchor = 192;
constexpr int32_t kAnimatePlayerOrder = 1;

// The next key of the engine configuration's handle key maker, which numbers
// animation players and particle effect handles alike; 0 while there is no
// configuration.
int animateplayer_next_key();
// Fills the creation defaults into a zero-filled record: the name (a
// reference is taken), a fresh key, anchor and order.
void animateplayer_init_fields(_animateplayer* player, _wstring* name);
// Releases the counted fields (set, name, callback object, equipment record
// while its count is above 0, relate source, attached effects), clearing
// each; the record itself stays for its kind's destructor to free.
void animateplayer_destroy(_animateplayer* player);
