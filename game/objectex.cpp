// The game's object hooks.
#include "game/objectex.h"

#include "lib/string.h"

// Neither function frees anything: one answers with the remaining count, the other with a text;
// both take null.
int objectex_free(_object* object) {
    if (!object)
        return -1;
    if (object->count != 0)
        return object->count;
    return 0;
}

_wstring* objectex_to_string(_object* object) {
    if (!object)
        return string_create4("null");
    return string_concat3("unknown object: ", object->tag);
}
