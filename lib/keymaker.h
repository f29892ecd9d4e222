// _keymaker: a counter that hands out keys 1, 2, 3 and so on. It numbers
// animation players, GUI client ids, particle-effect handles, loader keys,
// script-program keys and protocol request ids. Takes no lock.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _keymaker {
    _object head;
    int32_t counter;  // the last key handed out, 0 when made
};

_keymaker* keymaker_create();
// Adds 1 and returns the new value, so the first key is 1.
int keymaker_nextKey(_keymaker* maker);
// The destructor (object_free calls it at count 0).
void keymaker_free(_keymaker* maker);

// Registers how TAG_KEYMAKER records are freed (also done on first create).
void keymaker_register_kind();
