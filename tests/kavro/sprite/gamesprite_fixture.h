// What tests with real game sprites share: the free hook the game layer
// would install for the sprites they make (tag TAG_GAMENPC), and a
// "GameCommand" function that records what a sprite sent its script.
#pragma once

#include "kavro/sprite/gamesprite.h"
#include "lib/memory.h"

namespace sprite_test {

// For GLOBAL->objectFreeFuncPtr: destroys and frees a test's game sprite.
inline int free_game_sprite(_object* o) {
    if (o->tag != TAG_GAMENPC)
        return 0;
    gamesprite_destroy(reinterpret_cast<_gamesprite*>(o));
    Memory_Free(o);
    return 1;
}

// Script statics 5, 6, 7: the sprite handle, the code and the data handle
// of the last "GameCommand"; static 0 counts the calls.
inline const char* const kGameCommandExport = R"(
export "GameCommand" @command
func command args 3 locals 0
  PUSH_LOCAL 0
  STORE_STATIC 5
  PUSH_LOCAL 1
  STORE_STATIC 6
  PUSH_LOCAL 2
  STORE_STATIC 7
  PUSH_STATIC 0
  PUSH_BYTE 1
  ADD
  STORE_STATIC 0
  PUSH_BYTE 0
  RETURN_VALUE
end
)";

}  // namespace sprite_test
