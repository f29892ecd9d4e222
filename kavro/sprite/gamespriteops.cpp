// The game sprite's table for the way points, the trail images and the
// registry.
#include "kavro/sprite/gamespriteops.h"

GameSpriteOps GAMESPRITE_OPS = {};

void gamesprite_ops_install(const GameSpriteOps& ops) { GAMESPRITE_OPS = ops; }
void gamesprite_ops_reset() { GAMESPRITE_OPS = {}; }
