// The game's object hooks: destruction and text form of the runtime values
// whose tags belong to the game.
#pragma once

#include "lib/object.h"

struct _wstring;

// -1 for null, the count while it is not 0; 0 otherwise. Game records whose
// destructors are not part of the build are released by nobody.
int objectex_free(_object* object);
// "null" for null, otherwise "unknown object: " and the tag in decimal.
_wstring* objectex_to_string(_object* object);
