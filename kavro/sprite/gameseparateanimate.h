// The table of separate animations the engine configuration holds: players
// drawn on their own at their offset over the world, advanced and drawn by
// the world each tick, keyed by the player's key. Also where players held
// outside any sprite (this table, the configuration's tick players) let go
// of an owner program or a sprite that goes away.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _hashtable;
struct _graphic;
struct _animateplayer;
struct _GTL;

struct _gameseparateanimate {
    _object head;        // TAG_GAMESEPARATEANIMATE
    _hashtable* table;   // _integer key -> _animateplayer
};

// The configuration's maker.
_gameseparateanimate* gameseparateanimate_create();
void gameseparateanimate_free(_gameseparateanimate* table);

// The calls below use the configuration's table; without one they do nothing.
void gameseparateanimate_add_animate(int key, _animateplayer* player);
void gameseparateanimate_cycle();
void gameseparateanimate_draw_animate(_graphic* g);
int vm_play_separate_animate(_animateplayer* player, int x, int y, int playType, int filterTick, uint8_t lastCheck);
int vm_play_separate_animate2(_animateplayer* player, int x, int y, int index, int playType, int callbackId,
                              void* callbackData, _object* callbackObject);

// A program is closing: its separate animations leave the table and tick
// players it owns leave their slots, so no player keeps a pointer to it.
void animateplayer_forget_program(_GTL* program);
// A sprite is going: players outside it that would call it back forget it.
void animateplayer_forget_sprite(void* sprite);

// Registers how TAG_GAMESEPARATEANIMATE records are freed (also done on first create).
void gameseparateanimate_register_kind();
