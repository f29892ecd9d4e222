// What the way points, the trail images and the sprite registry ask of a
// game sprite beyond its operation row (position, the process-action and
// set-animate-direction slots come from the row). The game sprite module
// fills the table; a null slot reads as 0 or does nothing.
#pragma once

#include <cstdint>

struct _gamesprite;

struct GameSpriteOps {
    void (*setPosition)(_gamesprite* sprite, int x, int y);
    int (*direction)(_gamesprite* sprite);
    // Stores the direction as the sprite model does (above 3 becomes 0).
    void (*setDirection)(_gamesprite* sprite, int direction);
    int (*fourWay)(_gamesprite* sprite);
    int (*speedAddOn)(_gamesprite* sprite);
    int (*dead)(_gamesprite* sprite);

    // The registry's removal: may the sprite go yet (nothing playing, no
    // flying text), let go of its leader and followers, give its layers
    // back, and does it carry a collision object the view keeps walkable.
    int (*canRemove)(_gamesprite* sprite);
    void (*detach)(_gamesprite* sprite);
    void (*clearAnimates)(_gamesprite* sprite);
    int (*hasCollisionObject)(_gamesprite* sprite);
};

extern GameSpriteOps GAMESPRITE_OPS;

void gamesprite_ops_install(const GameSpriteOps& ops);
void gamesprite_ops_reset();
