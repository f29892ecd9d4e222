// The game's object hooks: destruction and text form of the runtime values
// whose tags belong to the game. (The trail records are the sprite module's:
// it registers their destructors with the runtime, so they never reach here.)
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;

typedef void (*GameObjectDestructor)(_object* object);

// -1 for null; the count while it is not 0; otherwise 0, after destroying
// the object by the game's tag table (a tag outside it destroys nothing).
int objectex_free(_object* object);
// "null" for null, otherwise "unknown object: " and the tag in decimal.
_wstring* objectex_to_string(_object* object);

// The game's tag table: the destructor the hook runs for a tag, or null
// when the tag is reserved (nothing of it is ever made) or its kind is not
// built. The sprite kinds and the panel register theirs here when they
// start up, the game world and view when the first one is made.
GameObjectDestructor objectex_destructor(uint16_t tag);
void objectex_set_destructor(uint16_t tag, GameObjectDestructor destroy);
// 1 for a used tag of the table (0x5633-0x5654).
int objectex_is_game_tag(uint16_t tag);
