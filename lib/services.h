// The runtime's seams: what the object model, the file reader and the
// ordered map need from the layers above them. The entry bridge fills the
// table at start-up and resets it at shutdown (tests through its fixture).
#pragma once

#include "lib/services_table.h"

struct _object;
struct _wstring;
struct _bytearr;

#define LIB_SERVICES_SLOTS(X)                                                        \
    /* The shared empty string, a new reference; null lets the runtime make one. */ \
    X(_wstring*, emptyString, ())                                                    \
    /* Frees an object of a tag that has no destructor registered; 0 when it did    \
       nothing. */                                                                   \
    X(int, freeUnknown, (_object * value))                                           \
    /* The text of an object of a tag the runtime does not know. */                 \
    X(_wstring*, toStringUnknown, (_object * value))                                 \
    /* The bytes of a file found in the application package, or null. */            \
    X(_bytearr*, readPackageFile, (_wstring * path))                                 \
    /* Enter and leave the engine-wide monitor of a key (re-entrant). */            \
    X(void, lock, (const void* key, const char* file, int line))                     \
    X(void, unlock, (const void* key, const char* file, int line))

struct LibServices {
    LIB_SERVICES_SLOTS(KAVRO_SERVICE_SLOT)
};

KAVRO_SERVICES_DECLARE(lib, LibServices);
